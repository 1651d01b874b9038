import TimerIcon from '@lucide/svelte/icons/timer';
import type { ToolDescription } from '../frame/tool';

export const timerTool: ToolDescription = {
  id: 'timer',
  icon: TimerIcon,
  sidebar: { label: 'タイマー', order: 1 },
  tab: { label: 'タイマー', order: 3 },
  tutorial: { label: 'タイマー', description: '通知機能付き・自由に設定可能', shareable: true },
};
