// Notification permission as the controller sees it. On the desktop the host answers; a plain
// browser (the development server) uses the page's own notification API.
import { host, isDesktop } from '../frame/host';
import type { NotificationSender } from './notifier';

export type PermissionState = 'granted' | 'denied' | 'default' | 'unsupported';

export interface PermissionPlatform {
  query(): Promise<PermissionState>;
  ask(): Promise<PermissionState>;
  /** Whether this context may ask for notifications at all (always on the desktop). */
  canNotifyHere(): boolean;
}

export const desktopPermissions: PermissionPlatform = {
  query: async () => ((await host.notificationGranted()) ? 'granted' : 'default'),
  ask: async () => {
    if (await host.notificationGranted()) return 'granted';
    return (await host.requestNotificationPermission()) === 'granted' ? 'granted' : 'denied';
  },
  canNotifyHere: () => true,
};

function pageNotification(): typeof Notification | undefined {
  return typeof window !== 'undefined' && 'Notification' in window ? window.Notification : undefined;
}

function fromPage(state: string | undefined): PermissionState {
  return state === 'granted' || state === 'denied' || state === 'default' ? state : 'unsupported';
}

export const browserPermissions: PermissionPlatform = {
  query: async () => fromPage(pageNotification()?.permission),
  ask: async () => {
    const api = pageNotification();
    return api ? fromPage(await api.requestPermission()) : 'unsupported';
  },
  canNotifyHere: () => typeof window !== 'undefined' && window.isSecureContext !== false,
};

export const browserSender: NotificationSender = {
  isPermissionGranted: async () => pageNotification()?.permission === 'granted',
  requestPermission: async () => (await pageNotification()?.requestPermission()) ?? 'denied',
  send: async (title, body) => {
    const Api = pageNotification();
    if (Api) new Api(title, { body });
  },
};

export function platformPermissions(): PermissionPlatform {
  return isDesktop() ? desktopPermissions : browserPermissions;
}
