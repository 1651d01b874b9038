import ClipboardListIcon from '@lucide/svelte/icons/clipboard-list';
import OctagonAlertIcon from '@lucide/svelte/icons/octagon-alert';
import type { ToolDescription } from '../frame/tool';

export const matchLogTool: ToolDescription = {
  id: 'match-log',
  icon: ClipboardListIcon,
  sidebar: { label: '卓付きログ', order: 3 },
  tab: { label: '卓ログ', order: 2 },
  tutorial: { label: '卓付きログ', description: '対戦状況を記録', shareable: false },
};

export const rulingReportTool: ToolDescription = {
  id: 'ruling-report',
  icon: OctagonAlertIcon,
  sidebar: { label: '裁定記録', order: 4 },
  tab: { label: '裁定', order: 5 },
  tutorial: { label: '裁定記録', description: 'イベントでの裁定を記録', shareable: true },
};
