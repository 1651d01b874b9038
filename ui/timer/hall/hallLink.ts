// How the main window and the hall window share one timer. The main window owns the round: it
// alone changes the store, stores it, fires the alerts and beeps (it is there for the whole run,
// while the hall window may close mid-round). The hall window draws what the main window sends
// and sends its keys' actions back, so presses in both windows are applied one after another, in
// one place, and none is lost or doubled. Pure: the channel is passed in.
import { parseTimerState, type TimerState } from '../timerModel';

/** One channel of the origin: both windows' pages share the web process and its storage. */
export const hallChannelName = 'varnel:hall-window';

export const hallActions = ['toggle-run', 'reset', 'prev-round', 'next-round', 'minus-minute', 'plus-minute'] as const;
export type HallAction = (typeof hallActions)[number];

export type HallMessage =
  /** A hall window asks for the current state (it has just opened). */
  | { type: 'hello' }
  /** The main window's timer after a change, and the advance notice for the warning colour. */
  | { type: 'state'; state: TimerState; secondsBefore: number }
  /** A key pressed in a hall window, for the main window to apply. */
  | { type: 'action'; action: HallAction };

/** A message off the channel, or null for anything else (never throws). */
export function parseHallMessage(raw: unknown): HallMessage | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const m = raw as Record<string, unknown>;
  switch (m.type) {
    case 'hello':
      return { type: 'hello' };
    case 'state':
      if (typeof m.state !== 'object' || m.state === null) return null;
      return {
        type: 'state',
        state: parseTimerState(m.state),
        secondsBefore:
          typeof m.secondsBefore === 'number' && Number.isFinite(m.secondsBefore) && m.secondsBefore >= 0
            ? m.secondsBefore
            : 0,
      };
    case 'action':
      return typeof m.action === 'string' && (hallActions as readonly string[]).includes(m.action)
        ? { type: 'action', action: m.action as HallAction }
        : null;
    default:
      return null;
  }
}

/** What the main window's store offers an action. */
export interface ActionTarget {
  running: boolean;
  round: number;
  start(now?: number): void;
  stop(now?: number): void;
  reset(): void;
  adjust(deltaSeconds: number, secondsBefore?: number, now?: number): void;
  stepRound(delta: 1 | -1): void;
}

/** Applies one action to the store, as the timer page's own keys would (the hall asked before a reset). */
export function applyHallAction(store: ActionTarget, action: HallAction, secondsBefore: number, now = Date.now()) {
  switch (action) {
    case 'toggle-run':
      if (store.running) store.stop(now);
      else store.start(now);
      return;
    case 'reset':
      store.reset();
      return;
    case 'prev-round':
      store.stepRound(-1);
      return;
    case 'next-round':
      store.stepRound(1);
      return;
    case 'minus-minute':
      store.adjust(-60, secondsBefore, now);
      return;
    case 'plus-minute':
      store.adjust(60, secondsBefore, now);
      return;
  }
}

/** The part of a BroadcastChannel the link uses. */
export interface LinkChannel {
  postMessage(message: unknown): void;
  addEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
  removeEventListener(type: 'message', listener: (event: MessageEvent) => void): void;
  close(): void;
}

export function openChannel(): LinkChannel | null {
  return typeof BroadcastChannel === 'function' ? new BroadcastChannel(hallChannelName) : null;
}
