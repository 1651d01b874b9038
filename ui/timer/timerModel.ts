// The round timer's arithmetic: four countdowns measured from wall-clock timestamps, never ticked.
// Everything here is pure; the observable store (timerStore.svelte.ts) applies these functions.

export const timerKeys = ['メインタイマー', '残り10分まで', '残り5分まで', '残り3分まで'] as const;
export type TimerKey = (typeof timerKeys)[number];
export const mainTimerKey: TimerKey = 'メインタイマー';

/** Seconds of the limit left when a remaining-time countdown ends; the main countdown has none. */
export const alertOffsets: Readonly<Partial<Record<TimerKey, number>>> = {
  残り10分まで: 600,
  残り5分まで: 300,
  残り3分まで: 180,
};

export const defaultBaseSeconds = 1500;
export const maxBaseSeconds = 5400;

export type AlertKind = 'warning' | 'expire';

export interface TimerEntry {
  /** Virtual start (ms since the epoch): when the countdown would have started had it never paused. */
  startedAt: number | null;
  /** Whole seconds left when paused. */
  pausedRemaining: number | null;
}

export type TimerMap = Record<TimerKey, TimerEntry>;

/** The persisted shape; also the store's state. */
export interface TimerState {
  running: boolean;
  baseSeconds: number;
  round: number;
  timers: TimerMap;
  notified: Record<string, number>;
  roundStartedAt: number | null;
}

export function freshEntry(): TimerEntry {
  return { startedAt: null, pausedRemaining: null };
}

/** All four entries fresh, in key order. */
export function resetTimers(): TimerMap {
  return Object.fromEntries(timerKeys.map((k) => [k, freshEntry()])) as TimerMap;
}

export function freshTimerState(): TimerState {
  return {
    running: false,
    baseSeconds: defaultBaseSeconds,
    round: 1,
    timers: resetTimers(),
    notified: {},
    roundStartedAt: null,
  };
}

export function isTimerKey(key: string): key is TimerKey {
  return (timerKeys as readonly string[]).includes(key);
}

export function durationFor(key: TimerKey, baseSeconds: number): number {
  const offset = alertOffsets[key];
  return offset === undefined ? baseSeconds : Math.max(0, baseSeconds - offset);
}

export function isDisabled(key: TimerKey, baseSeconds: number): boolean {
  const offset = alertOffsets[key];
  return offset !== undefined && baseSeconds <= offset;
}

/** Whole seconds left on a countdown of `duration` at `now`; 0 exactly at startedAt + duration. */
export function remainingSeconds(entry: TimerEntry, duration: number, now: number = Date.now()): number {
  if (entry.startedAt === null) return entry.pausedRemaining ?? duration;
  const elapsed = (now - entry.startedAt) / 1000;
  return Math.max(0, Math.ceil(duration - elapsed));
}

/** Rounds (halves upward) and clamps a limit to 0 … maxBaseSeconds; non-numbers give 0. */
export function clampBaseSeconds(seconds: number): number {
  if (!Number.isFinite(seconds)) return seconds > 0 ? maxBaseSeconds : 0;
  return Math.min(maxBaseSeconds, Math.max(0, Math.floor(seconds + 0.5)));
}

/** The timers after `start` at `now`: paused ones resume, fresh ones start, running ones stay. */
export function startedTimers(timers: TimerMap, baseSeconds: number, now: number): TimerMap {
  const next = { ...timers };
  for (const key of timerKeys) {
    if (isDisabled(key, baseSeconds)) continue;
    const entry = next[key] ?? freshEntry();
    if (entry.pausedRemaining !== null && entry.startedAt === null) {
      const elapsed = durationFor(key, baseSeconds) - entry.pausedRemaining;
      next[key] = { startedAt: now - elapsed * 1000, pausedRemaining: null };
    } else if (entry.startedAt === null) {
      next[key] = { startedAt: now, pausedRemaining: null };
    } else {
      next[key] = entry;
    }
  }
  return next;
}

/** The timers after `stop` at `now`: every running countdown keeps its whole seconds left. */
export function stoppedTimers(timers: TimerMap, baseSeconds: number, now: number): TimerMap {
  const next = { ...timers };
  for (const key of timerKeys) {
    if (isDisabled(key, baseSeconds)) continue;
    const entry = next[key];
    if (!entry || entry.startedAt === null) continue;
    next[key] = { startedAt: null, pausedRemaining: remainingSeconds(entry, durationFor(key, baseSeconds), now) };
  }
  return next;
}

/** Some enabled countdown has a start. */
export function hasStartedTimer(timers: Partial<TimerMap>, baseSeconds: number): boolean {
  return timerKeys.some((key) => !isDisabled(key, baseSeconds) && typeof timers[key]?.startedAt === 'number');
}

export function notifiedKey(key: TimerKey, kind: AlertKind): string {
  return `${key}:${kind}`;
}

function finiteOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** Keeps a stored entry's fields only where they are finite numbers. */
export function sanitizeTimerEntry(value: unknown): TimerEntry {
  if (typeof value !== 'object' || value === null) return freshEntry();
  const v = value as Record<string, unknown>;
  return { startedAt: finiteOrNull(v.startedAt), pausedRemaining: finiteOrNull(v.pausedRemaining) };
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * A stored value laid over the fresh state. `round` is taken as it comes when it is a number; the
 * limit is brought into 0 … maxBaseSeconds so a damaged value cannot give negative durations. Other
 * shapes give the fresh value.
 */
export function parseTimerState(raw: unknown): TimerState {
  const state = freshTimerState();
  if (!isPlainObject(raw)) return state;
  if (typeof raw.baseSeconds === 'number' && !Number.isNaN(raw.baseSeconds))
    state.baseSeconds = clampBaseSeconds(raw.baseSeconds);
  if (typeof raw.round === 'number' && Number.isFinite(raw.round)) state.round = raw.round;
  if (isPlainObject(raw.notified)) {
    for (const [name, token] of Object.entries(raw.notified)) {
      if (typeof token === 'number' && Number.isFinite(token)) state.notified[name] = token;
    }
  }
  state.roundStartedAt = finiteOrNull(raw.roundStartedAt);
  const stored = isPlainObject(raw.timers) ? raw.timers : {};
  for (const key of timerKeys) state.timers[key] = sanitizeTimerEntry(stored[key]);
  state.running = raw.running === true && hasStartedTimer(state.timers, state.baseSeconds);
  return state;
}

/** The persisted value: six fields, timers in key order. */
export function serializeTimerState(state: TimerState): TimerState {
  const timers = {} as TimerMap;
  for (const key of timerKeys) {
    const entry = state.timers[key] ?? freshEntry();
    timers[key] = { startedAt: entry.startedAt, pausedRemaining: entry.pausedRemaining };
  }
  return {
    running: state.running,
    baseSeconds: state.baseSeconds,
    round: state.round,
    timers,
    notified: { ...state.notified },
    roundStartedAt: state.roundStartedAt,
  };
}

/** Seconds (not rounded) the round has left at `now`; negative past its end. Null before a start. */
export function roundSecondsLeft(timers: TimerMap, baseSeconds: number, now: number): number | null {
  const main = timers[mainTimerKey];
  if (!main) return null;
  if (main.startedAt !== null) return (main.startedAt + baseSeconds * 1000 - now) / 1000;
  return main.pausedRemaining;
}

/** The timers with the round's end moved so that `target` seconds are left at `now`. */
function timersLeaving(timers: TimerMap, baseSeconds: number, target: number, now: number): TimerMap {
  const running = timers[mainTimerKey].startedAt !== null;
  const next = { ...timers };
  for (const key of timerKeys) {
    if (isDisabled(key, baseSeconds)) continue;
    // Each countdown started with the main one: the same virtual start, ending `offset` earlier.
    next[key] = running
      ? { startedAt: now + (target - baseSeconds) * 1000, pausedRemaining: null }
      : { startedAt: null, pausedRemaining: Math.max(0, Math.round(target) - (alertOffsets[key] ?? 0)) };
  }
  return next;
}

/**
 * The timers after moving the round's end by `deltaSeconds` at `now`, running or paused. The round
 * never goes below 0:00 by an adjustment (one already past it stays where it is) nor above the
 * longest limit. Only the stored fields change: virtual starts while running, seconds left while
 * paused. A round not yet started, or a move that changes nothing, gives the timers unchanged.
 */
export function adjustedTimers(timers: TimerMap, baseSeconds: number, deltaSeconds: number, now: number): TimerMap {
  const left = roundSecondsLeft(timers, baseSeconds, now);
  if (left === null || !Number.isFinite(deltaSeconds)) return timers;
  const target = Math.min(Math.max(left + deltaSeconds, Math.min(0, left)), Math.max(left, maxBaseSeconds));
  return target === left ? timers : timersLeaving(timers, baseSeconds, target, now);
}

/** The timers with exactly `seconds` (0 … the longest limit) left in the round at `now`. */
export function timersWithRemaining(timers: TimerMap, baseSeconds: number, seconds: number, now: number): TimerMap {
  if (roundSecondsLeft(timers, baseSeconds, now) === null || !Number.isFinite(seconds)) return timers;
  const target = Math.min(Math.max(Math.round(seconds), 0), maxBaseSeconds);
  return timersLeaving(timers, baseSeconds, target, now);
}
