// The notification settings, stored whole under one key and migrated to the current version on load.
import { readJson, writeJson } from '../frame/storage';

export const notificationPrefsKey = 'varnel:notification-prefs';
export const notificationPrefsVersion = 2;

export interface NotificationPrefs {
  version: number;
  enabled: boolean;
  /** Advance notice before the main countdown ends, in seconds; 0 means none. */
  secondsBefore: number;
  muted: boolean;
  /** Vibration on phones; never shown on the desktop but kept with the rest. */
  haptics: boolean;
}

export const defaultNotificationPrefs: Readonly<NotificationPrefs> = {
  version: notificationPrefsVersion,
  enabled: true,
  secondsBefore: 30,
  muted: true,
  haptics: true,
};

export const advanceNoticeChoices: readonly { value: number; label: string }[] = [
  { value: 30, label: '30秒' },
  { value: 60, label: '1分' },
  { value: 180, label: '3分' },
  { value: 300, label: '5分' },
];

/** The choice's label, or the number of seconds followed by "秒" when it is no choice. */
export function advanceNoticeLabel(seconds: number): string {
  return advanceNoticeChoices.find((c) => c.value === seconds)?.label ?? `${seconds}秒`;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Stored fields laid over the defaults; a field of the wrong type keeps its default. Any version
 * other than the current one becomes the current one with notifications enabled.
 */
export function parseNotificationPrefs(raw: unknown): NotificationPrefs {
  const prefs: NotificationPrefs = { ...defaultNotificationPrefs };
  if (!isPlainObject(raw)) return prefs;
  if (typeof raw.enabled === 'boolean') prefs.enabled = raw.enabled;
  if (typeof raw.secondsBefore === 'number' && Number.isFinite(raw.secondsBefore) && raw.secondsBefore >= 0) {
    prefs.secondsBefore = raw.secondsBefore;
  }
  if (typeof raw.muted === 'boolean') prefs.muted = raw.muted;
  if (typeof raw.haptics === 'boolean') prefs.haptics = raw.haptics;
  if (raw.version !== notificationPrefsVersion) prefs.enabled = true;
  return prefs;
}

export function loadNotificationPrefs(): NotificationPrefs {
  return parseNotificationPrefs(readJson(notificationPrefsKey, null));
}

/** Written whole, fields in their fixed order; a failed write is dropped. */
export function saveNotificationPrefs(prefs: NotificationPrefs): void {
  writeJson(notificationPrefsKey, {
    version: prefs.version,
    enabled: prefs.enabled,
    secondsBefore: prefs.secondsBefore,
    muted: prefs.muted,
    haptics: prefs.haptics,
  });
}
