import ClipboardListIcon from '@lucide/svelte/icons/clipboard-list';
import OctagonAlertIcon from '@lucide/svelte/icons/octagon-alert';
import { lazyPage } from '../frame/lazy.svelte';
import type { ToolDescription } from '../frame/tool';
import { navStatus } from './navStatus.svelte';

export { NavStatus, navStatus } from './navStatus.svelte';

export const matchLogTool: ToolDescription = {
  id: 'match-log',
  icon: ClipboardListIcon,
  sidebar: { label: '卓付きログ', order: 3 },
  tab: { label: '卓ログ', order: 2 },
  tutorial: { label: '卓付きログ', description: '対戦状況を記録', shareable: false },
  page: lazyPage(() => import('./match-log/MatchLogPage.svelte')),
  rehearse: true,
};

export const rulingReportTool: ToolDescription = {
  id: 'ruling-report',
  icon: OctagonAlertIcon,
  sidebar: { label: '裁定記録', order: 4 },
  tab: { label: '裁定', order: 5 },
  tutorial: { label: '裁定記録', description: 'イベントでの裁定を記録', shareable: true },
  page: lazyPage(() => import('./ruling/RulingReportPage.svelte')),
  rehearse: true,
  readout: () => {
    const count = navStatus.rulingLogCount;
    return count > 0 ? { open: String(count), collapsed: { kind: 'dot' }, tab: { kind: 'dot' } } : null;
  },
  // The ruling count polls for the whole run.
  start: () => navStatus.start(),
};
