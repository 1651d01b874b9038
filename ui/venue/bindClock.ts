// The round timer and the session's clock document, both ways. This laptop's changes go into the
// document as anchors in the host's clock; the document's changes from the network become this
// laptop's timer through its offset. Nothing is sent twice: a change is written only when it
// differs from what the document already says, and a change laid over the timer from the network
// is no operation of this laptop's.
import type * as Y from 'yjs';
import { type AlertPrefs, collectAlerts, dueBeforeListening } from '../timer/alerts';
import { type TimerState } from '../timer/timerModel';
import type { TimerStore } from '../timer/timerStore.svelte';
import { readClock, seedClock, writeClock } from './sync/docs';
import { alertsPassedByChange, carriedNotified, type SharedClock, toLocal, toShared } from './venueClock';

/** Same round, same limit, same state and the same end to within `slackMs` (ms rounding). */
export function sameClock(a: SharedClock | null, b: SharedClock | null, slackMs = 2): boolean {
  if (a === null || b === null) return a === b;
  if (a.limitSeconds !== b.limitSeconds || a.round !== b.round || a.running !== b.running) return false;
  if ((a.roundStartedHostMs === null) !== (b.roundStartedHostMs === null)) return false;
  if (a.roundStartedHostMs !== null && Math.abs(a.roundStartedHostMs - b.roundStartedHostMs!) > slackMs) return false;
  if ((a.remainingSeconds === null) !== (b.remainingSeconds === null)) return false;
  if (a.remainingSeconds === null) return true;
  if (!a.running) return a.remainingSeconds === b.remainingSeconds;
  const endA = a.anchorHostMs! + a.remainingSeconds * 1000;
  const endB = b.anchorHostMs! + b.remainingSeconds! * 1000;
  return Math.abs(endA - endB) <= slackMs;
}

/**
 * The session's round as this laptop's timer, keeping the alert marks this laptop already gave
 * for the same round, marking those a remote adjustment moved past, and those due before this
 * laptop was listening (a join in the middle of a round announces nothing old).
 */
export function adoptSharedClock(
  store: TimerStore,
  before: SharedClock | null,
  shared: SharedClock,
  offsetMs: number,
  prefs: AlertPrefs,
  listeningSince: number,
  now: number,
): void {
  const next: TimerState = toLocal(shared, offsetMs);
  const sameRound = store.round === next.round && store.baseSeconds === next.baseSeconds;
  next.notified = sameRound ? carriedNotified(store.notified, store.roundToken, next.roundStartedAt ?? 0) : {};
  store.load(next);
  if (before) {
    for (const { key, kind } of alertsPassedByChange(before, shared, offsetMs, prefs, now))
      store.markNotified(key, kind);
  }
  if (!next.running) return;
  for (const alert of collectAlerts(store, prefs)) {
    if (dueBeforeListening(alert.at, listeningSince) && !store.hasNotified(alert.key, alert.kind))
      store.markNotified(alert.key, alert.kind);
  }
}

export interface ClockBindingOptions {
  store: TimerStore;
  doc: Y.Doc;
  /** The hosting laptop's round seeds the session; a joining laptop's follows it. */
  hosting: boolean;
  offsetMs: () => number;
  prefs: () => AlertPrefs;
  /** Whether this laptop may change the session's round. */
  mayWrite: () => boolean;
  /** Is the origin of a transaction one from the network? */
  isRemote: (origin: unknown) => boolean;
  /**
   * Whether the offset is known: until then the session's round is not laid over the timer, which
   * would show it wrong by the clocks' difference (call `reapply` once it is).
   */
  offsetKnown?: () => boolean;
  now?: () => number;
}

export interface ClockBinding {
  /** Lays the document's round over the timer again (after a new offset). */
  reapply(): void;
  stop(): void;
}

export function bindClock(options: ClockBindingOptions): ClockBinding {
  const { store, doc, hosting } = options;
  const now = options.now ?? Date.now;
  const listeningSince = now();
  let last: SharedClock | null = readClock(doc);
  // A joining laptop writes nothing until it has taken up the session's round: its own must not
  // overwrite the one everybody else counts on.
  let heard = hosting;

  if (hosting) {
    seedClock(doc, toShared(store.snapshot(), 0, now()));
    last = readClock(doc);
  }

  const apply = () => {
    const shared = readClock(doc);
    if (shared === null || !(options.offsetKnown?.() ?? true)) return;
    const local = toShared(store.snapshot(), options.offsetMs(), now());
    if (!sameClock(local, shared)) {
      adoptSharedClock(store, last, shared, options.offsetMs(), options.prefs(), listeningSince, now());
    }
    last = shared;
    heard = true;
  };

  const onUpdate = (_update: Uint8Array, origin: unknown) => {
    if (options.isRemote(origin)) apply();
  };
  doc.on('update', onUpdate);
  if (last !== null && !hosting) apply();

  // Straight from the operation, before the page draws it: every laptop then draws it together.
  const stopOperations = store.onOperation(() => {
    if (!heard || !options.mayWrite()) return;
    const shared = toShared(store.snapshot(), options.offsetMs(), now());
    if (sameClock(shared, readClock(doc))) return;
    writeClock(doc, shared);
    last = shared;
  });

  return {
    reapply: apply,
    stop: () => {
      stopOperations();
      doc.off('update', onUpdate);
    },
  };
}
