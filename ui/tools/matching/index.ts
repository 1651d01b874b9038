import ArrowLeftRightIcon from '@lucide/svelte/icons/arrow-left-right';
import type { ToolDescription } from '../../frame/tool';
import MatchingPage from './MatchingPage.svelte';

export const matchingTool: ToolDescription = {
  id: 'matching',
  icon: ArrowLeftRightIcon,
  sidebar: { label: 'マッチング', order: 5 },
  tab: { label: 'マッチ', order: 6 },
  tutorial: { label: 'マッチング', description: '対戦表にクイックアクセス', shareable: true },
  page: MatchingPage,
};
