// The one module that talks to the native host. Nothing else touches the bridge.
// The command names come from commands.json at the top of the tree, the table the host builds its
// capability set from: a new command is one line there ("name": "group"), then a helper below.
import commandTable from '../../commands.json';

export type HostCommand = keyof typeof commandTable;
const commands: ReadonlySet<string> = new Set(Object.keys(commandTable));

export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __VARNEL__?: HostBridge;
  }
}

export function hostBridge(): HostBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.__VARNEL__;
  return bridge && typeof bridge.invoke === 'function' ? bridge : undefined;
}

export function isDesktop(): boolean {
  return hostBridge() !== undefined;
}

/** Calls a host command; rejects when there is no host or the host refuses. */
export function invoke<T = unknown>(command: HostCommand, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(new Error('no desktop host'));
  // The host refuses these too; refusing here keeps an untyped caller from a round trip.
  if (!commands.has(command)) return Promise.reject(new Error(`command not allowed: ${command}`));
  return bridge.invoke(command, args) as Promise<T>;
}

/** What the system's save and open dialogs offer; the host adds the name's extension. */
export type FileKind = 'csv' | 'json' | 'text';
export type SaveAnswer = { status: 'saved'; name: string } | { status: 'cancelled' };
export type OpenAnswer = { status: 'opened'; name: string; text: string } | { status: 'cancelled' };

export const host = {
  openUrl: (url: string) => invoke<null>('opener.open_url', { url }),
  notificationGranted: () => invoke<boolean>('notification.is_permission_granted'),
  requestNotificationPermission: () => invoke<string>('notification.request_permission'),
  notify: (title: string, body: string, sound?: 'default') =>
    invoke<null>('notification.notify', sound ? { title, body, sound } : { title, body }),
  // Idle inhibition held by the host while the page keeps the display awake (idempotent both ways).
  acquireWakeLock: () => invoke<null>('wake_lock.acquire'),
  releaseWakeLock: () => invoke<null>('wake_lock.release'),
  // The window full screen for the timer's projector view; the host never saves it as the window's state.
  setFullscreen: (on: boolean) => invoke<null>('window_state.set_fullscreen', { fullscreen: on }),
  // The second window with the round clock (the projector's); in it, `setFullscreen` is its own.
  openHall: () => invoke<null>('hall.open'),
  closeHall: () => invoke<null>('hall.close'),
  // The system's own dialogs: the user picks the place, the page only ever learns the file's name.
  saveFile: (name: string, kind: FileKind, text: string) => invoke<SaveAnswer>('file.save', { name, type: kind, text }),
  openFile: (kind: FileKind) => invoke<OpenAnswer>('file.open', { type: kind }),
  restart: () => invoke<null>('process.restart'),
  exit: (code = 0) => invoke<null>('process.exit', { code }),
  emit: (event: string, payload?: unknown) => invoke<null>('event.emit', { event, payload: payload ?? null }),
};
