// The process-wide round timer. It never ticks: remaining times are computed from timestamps on
// demand. Every field is observable; the alert controller subscribes and persists after each change.
import { alertsPassedByMove } from './alerts';
import {
  type AlertKind,
  adjustedTimers,
  clampBaseSeconds,
  durationFor,
  type TimerKey,
  type TimerMap,
  type TimerState,
  isDisabled,
  mainTimerKey,
  notifiedKey,
  remainingSeconds,
  resetTimers,
  roundSecondsLeft,
  startedTimers,
  stoppedTimers,
  timersWithRemaining,
} from './timerModel';
import { loadTimerState, saveTimerState } from './timerState';

export class TimerStore {
  running = $state(false);
  baseSeconds = $state(0);
  round = $state(1);
  timers = $state<TimerMap>(resetTimers());
  notified = $state<Record<string, number>>({});
  roundStartedAt = $state<number | null>(null);
  /**
   * Why this laptop may not change the round now (it follows another laptop's clock), or null.
   * While set, every change is ignored; `load` and the alert marks still work.
   */
  controlLock = $state<string | null>(null);
  // Not state: listeners are called, never drawn.
  // eslint-disable-next-line svelte/prefer-svelte-reactivity
  private readonly operationListeners = new Set<() => void>();

  constructor(initial: TimerState = loadTimerState()) {
    this.load(initial);
  }

  /** Replaces the whole state (the hall window takes the main window's this way). */
  load(state: TimerState): void {
    this.running = state.running;
    this.baseSeconds = state.baseSeconds;
    this.round = state.round;
    this.timers = state.timers;
    this.notified = state.notified;
    this.roundStartedAt = state.roundStartedAt;
  }

  /**
   * Hears, at once, each change made through this store's own operations (not `load`): a laptop
   * that shares its round sends the change before the page has drawn it. Answers a stop.
   */
  onOperation(listener: () => void): () => void {
    this.operationListeners.add(listener);
    return () => this.operationListeners.delete(listener);
  }

  private operated(): void {
    for (const listener of this.operationListeners) listener();
  }

  get roundToken(): number {
    return this.roundStartedAt ?? 0;
  }

  durationFor(key: TimerKey): number {
    return durationFor(key, this.baseSeconds);
  }

  isDisabled(key: TimerKey): boolean {
    return isDisabled(key, this.baseSeconds);
  }

  getMainRemaining(now: number = Date.now()): number {
    const entry = this.timers[mainTimerKey];
    return entry ? remainingSeconds(entry, this.baseSeconds, now) : this.baseSeconds;
  }

  start(now: number = Date.now()): void {
    if (this.controlLock !== null) return;
    this.timers = startedTimers(this.timers, this.baseSeconds, now);
    if (this.roundStartedAt === null) this.roundStartedAt = now;
    this.running = true;
    this.operated();
  }

  stop(now: number = Date.now()): void {
    if (this.controlLock !== null) return;
    this.timers = stoppedTimers(this.timers, this.baseSeconds, now);
    this.running = false;
    this.operated();
  }

  reset(): void {
    if (this.controlLock !== null) return;
    if (this.roundStartedAt !== null) this.round += 1;
    this.running = false;
    this.roundStartedAt = null;
    this.resetTimers();
    this.operated();
  }

  /** The round number one up or down (never below 1); nothing else changes. */
  stepRound(delta: 1 | -1): void {
    if (this.controlLock !== null) return;
    this.round = Math.max(1, this.round + delta);
    this.operated();
  }

  setBase(seconds: number): void {
    if (this.controlLock !== null) return;
    const t = clampBaseSeconds(seconds);
    if (t === this.baseSeconds) return;
    this.baseSeconds = t;
    this.running = false;
    this.resetTimers();
    this.operated();
  }

  /** Whether the round has started (running or paused): only then can its end move. */
  get canAdjust(): boolean {
    return roundSecondsLeft(this.timers, this.baseSeconds, Date.now()) !== null;
  }

  /**
   * Moves the round's end by `deltaSeconds`, running or paused; the round number, its start and the
   * limit stay. `secondsBefore` is the advance notice, whose alert may also be moved past.
   */
  adjust(deltaSeconds: number, secondsBefore = 0, now: number = Date.now()): void {
    if (this.controlLock !== null) return;
    this.moveEnd(adjustedTimers(this.timers, this.baseSeconds, deltaSeconds, now), secondsBefore, now);
    this.operated();
  }

  /** Leaves exactly `seconds` in the round (0 … the longest limit), as `adjust`. */
  setRemaining(seconds: number, secondsBefore = 0, now: number = Date.now()): void {
    if (this.controlLock !== null) return;
    this.moveEnd(timersWithRemaining(this.timers, this.baseSeconds, seconds, now), secondsBefore, now);
    this.operated();
  }

  markNotified(key: TimerKey, kind: AlertKind): void {
    this.notified = { ...this.notified, [notifiedKey(key, kind)]: this.roundToken };
  }

  hasNotified(key: TimerKey, kind: AlertKind): boolean {
    return this.notified[notifiedKey(key, kind)] === this.roundToken;
  }

  /** Plain copy of the state, in the persisted shape; reading it subscribes to every field. */
  snapshot(): TimerState {
    return $state.snapshot({
      running: this.running,
      baseSeconds: this.baseSeconds,
      round: this.round,
      timers: this.timers,
      notified: this.notified,
      roundStartedAt: this.roundStartedAt,
    }) as TimerState;
  }

  persist(): void {
    saveTimerState(this.snapshot());
  }

  private moveEnd(next: TimerMap, secondsBefore: number, now: number): void {
    if (next === this.timers) return;
    const before = roundSecondsLeft(this.timers, this.baseSeconds, now);
    const after = roundSecondsLeft(next, this.baseSeconds, now);
    this.timers = next;
    if (before === null || after === null) return;
    for (const { key, kind } of alertsPassedByMove(this.baseSeconds, before, after, { secondsBefore }))
      this.markNotified(key, kind);
  }

  private resetTimers(): void {
    this.timers = resetTimers();
    this.notified = {};
  }
}

/** The one timer of the program, created when the application page loads. */
export const timerStore = new TimerStore();
