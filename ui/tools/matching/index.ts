import ArrowLeftRightIcon from '@lucide/svelte/icons/arrow-left-right';
import { lazyPage } from '../../frame/lazy.svelte';
import type { ToolDescription } from '../../frame/tool';

export const matchingTool: ToolDescription = {
  id: 'matching',
  icon: ArrowLeftRightIcon,
  sidebar: { label: 'マッチング', order: 5 },
  tab: { label: 'マッチ', order: 6 },
  tutorial: { label: 'マッチング', description: '対戦表にクイックアクセス', shareable: true },
  page: lazyPage(() => import('./MatchingPage.svelte')),
};
