import CoffeeIcon from '@lucide/svelte/icons/coffee';
import type { ToolDescription } from '../../frame/tool';
import BreakManagerPage from './BreakManagerPage.svelte';

export const breakManagerTool: ToolDescription = {
  id: 'break-manager',
  icon: CoffeeIcon,
  sidebar: { label: '休憩管理', order: 6 },
  tab: { label: '休憩', order: 1 },
  tutorial: { label: '休憩管理', description: 'スタッフの休憩割り当てを自動化', shareable: true },
  page: BreakManagerPage,
};
