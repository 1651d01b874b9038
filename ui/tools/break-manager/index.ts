import CoffeeIcon from '@lucide/svelte/icons/coffee';
import { lazyPage } from '../../frame/lazy.svelte';
import type { ToolDescription } from '../../frame/tool';

export const breakManagerTool: ToolDescription = {
  id: 'break-manager',
  icon: CoffeeIcon,
  sidebar: { label: '休憩管理', order: 6 },
  tab: { label: '休憩', order: 1 },
  tutorial: { label: '休憩管理', description: 'スタッフの休憩割り当てを自動化', shareable: true },
  page: lazyPage(() => import('./BreakManagerPage.svelte')),
  rehearse: true,
};
