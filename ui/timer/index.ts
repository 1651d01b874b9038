import TimerIcon from '@lucide/svelte/icons/timer';
import { lazy } from '../frame/lazy.svelte';
import type { ToolDescription } from '../frame/tool';
import { alertController } from './alertController.svelte';
import { serveHallWindows } from './hall/hallLink.svelte';
import { trackFocusOrigin } from './keyboard';
import { ReadoutClock } from './readout.svelte';
import { timerTicker } from './ticker.svelte';
import TimerPage from './TimerPage.svelte';
import { timerStore } from './timerStore.svelte';

// The timer's public surface for other tools: the process-wide store (its `round` is read by the
// ruling record), the stored-state reader, and the named wake-lock holders ("qr-scan" for the QR reader).
export { TimerStore, timerStore } from './timerStore.svelte';
export { loadTimerState, saveTimerState, timerStateKey } from './timerState';
export {
  type TimerKey,
  type TimerEntry,
  type TimerState,
  timerKeys,
  alertOffsets,
  defaultBaseSeconds,
  maxBaseSeconds,
  remainingSeconds,
} from './timerModel';
export { acquireWakeLock, releaseWakeLock } from './wakeLock';
export { TableExtensionStore, tableExtensions } from './tableExtensionStore.svelte';
export { loadTableExtensions, tableExtensionsKey } from './tableExtensionState';
export { AlertController, alertController } from './alertController.svelte';
export { type NotificationPrefs, advanceNoticeChoices } from './notificationPrefs';
export { type TimerAlert, collectAlerts, pendingAlerts, deliveryKey } from './alerts';
export { DesktopNotifier, type Notifier } from './notifier';

const readoutClock = new ReadoutClock(timerStore, timerTicker);

export const timerTool: ToolDescription = {
  id: 'timer',
  icon: TimerIcon,
  sidebar: { label: 'タイマー', order: 1 },
  tab: { label: 'タイマー', order: 3 },
  tutorial: { label: 'タイマー', description: '通知機能付き・自由に設定可能', shareable: true },
  page: TimerPage,
  readout: (context) => readoutClock.readout(context),
  // The controller lives for the whole run; how the focus moved is followed from the first click,
  // which may come before this page is shown.
  start: () => {
    alertController.init();
    const stopHall = serveHallWindows(timerStore, () => alertController.prefs.secondsBefore);
    const stopFocus = trackFocusOrigin();
    return () => {
      stopHall();
      stopFocus();
    };
  },
  window: { path: 'hall', view: lazy(() => import('./hall/HallWindowPage.svelte')) },
};
