// The desktop update flow as the page sees it: ask the host, keep the last answer, install it.
import { invoke } from '../frame/host';
import { platformName } from '../frame/platform';

/** What the build writes in place of the page updater key when it is given none. */
export const updaterKeyPlaceholderPrefix = 'varnel-updater-key-unset';

export const updateNoticeDelayMs = 5000;

export interface UpdateInfo {
  version: string;
  notes: string;
  date: string;
}

export type UpdateCheckResult =
  | { status: 'unsupported' }
  | { status: 'available'; update: UpdateInfo }
  | { status: 'up-to-date' }
  | { status: 'error'; message: string };

/** The host's answer to a check that found an update. */
export interface HostUpdate {
  version: string;
  body: string;
  date: string;
}

export function isUpdaterKeyConfigured(key: string): boolean {
  return key !== '' && !key.startsWith(updaterKeyPlaceholderPrefix);
}

export function isDesktopUpdaterEnabled(key: string = __VARNEL_SETTINGS__.pageUpdaterKey): boolean {
  return platformName() === 'desktop' && isUpdaterKeyConfigured(key);
}

let pendingUpdate: HostUpdate | null = null;

export function getPendingUpdate(): HostUpdate | null {
  return pendingUpdate;
}

/** Forgets the last answer (tests start afresh with this). */
export function resetPendingUpdate(): void {
  pendingUpdate = null;
}

function readHostUpdate(answer: unknown): HostUpdate | null {
  if (answer === null || answer === undefined || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  if (typeof a.version !== 'string' || a.version === '') return null;
  return {
    version: a.version,
    body: typeof a.body === 'string' ? a.body : '',
    date: typeof a.date === 'string' ? a.date : '',
  };
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

export async function checkForUpdate(enabled: boolean = isDesktopUpdaterEnabled()): Promise<UpdateCheckResult> {
  if (!enabled) return { status: 'unsupported' };
  pendingUpdate = null;
  try {
    const answer = await invoke('updater.check');
    pendingUpdate = readHostUpdate(answer);
    if (!pendingUpdate) return { status: 'up-to-date' };
    return {
      status: 'available',
      update: { version: pendingUpdate.version, notes: pendingUpdate.body, date: pendingUpdate.date },
    };
  } catch (error) {
    return { status: 'error', message: messageOf(error) };
  }
}

/** Downloads, verifies and installs the last update found, then restarts; false on any failure. */
export async function installUpdate(): Promise<boolean> {
  const update = pendingUpdate;
  if (!update) return false;
  try {
    await invoke('updater.download_and_install', { version: update.version });
    await invoke('process.restart');
    return true;
  } catch (error) {
    console.error('[updater] install failed', error);
    return false;
  }
}
