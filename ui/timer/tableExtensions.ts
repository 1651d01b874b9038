// Time extensions given at tables in the current round: which tables, how many minutes, and each
// one's countdown once the round's own time is up. Pure; the store (tableExtensionStore.svelte.ts)
// applies these functions and the alert controller fires their ends.
import type { AlertPrefs, Delivery } from './alerts';
import { alertTitle } from './alerts';
import { type TimerEntry, type TimerMap, mainTimerKey, roundSecondsLeft } from './timerModel';
import { clockText } from './timerView';

export const maxTableNumber = 9999;
/** Longer than any extension a judge gives; a larger stored number is damage, not a ruling. */
export const maxExtensionMinutes = 60;
/** What a judge gives most often; the forms start from it. */
export const defaultExtensionMinutes = 3;

export interface TableExtension {
  table: number;
  minutes: number;
  /** The ruling entry that gave it, so a correction of that entry replaces it; null when added by hand. */
  source: string | null;
  /** Its end was announced, or passed without needing it: never again in this round. */
  notified: boolean;
}

/** The persisted shape: the list belongs to one round. */
export interface ExtensionState {
  round: number;
  /**
   * Overtime (ms) run up before a stop. The main countdown starts its overtime again from 0 after
   * a stop and a start; the extensions must go on from where they were paused.
   */
  carriedMs: number;
  extensions: TableExtension[];
}

export function freshExtensionState(round: number): ExtensionState {
  return { round, carriedMs: 0, extensions: [] };
}

/** A whole number in 1 … max from a number or a field's text (full-width digits, as a Japanese input
 *  method types them, read as ASCII); null for anything else. */
function wholeNumber(value: unknown, max: number): number | null {
  let n = NaN;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string') {
    const text = value.normalize('NFKC').trim();
    if (/^\d+$/.test(text)) n = Number(text);
  }
  return Number.isInteger(n) && n >= 1 && n <= max ? n : null;
}

/** A table number: a whole number 1 … maxTableNumber, else null. */
export function parseTableNumber(value: unknown): number | null {
  return wholeNumber(value, maxTableNumber);
}

/** Extension minutes: a whole number 1 … maxExtensionMinutes, else null. */
export function parseExtensionMinutes(value: unknown): number | null {
  return wholeNumber(value, maxExtensionMinutes);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function parseExtension(value: unknown): TableExtension | null {
  if (!isPlainObject(value)) return null;
  // Stored numbers only: a text "12" was never written by this program.
  const table = typeof value.table === 'number' ? parseTableNumber(value.table) : null;
  const minutes = typeof value.minutes === 'number' ? parseExtensionMinutes(value.minutes) : null;
  if (table === null || minutes === null) return null;
  return {
    table,
    minutes,
    source: typeof value.source === 'string' && value.source !== '' ? value.source : null,
    notified: value.notified === true,
  };
}

/**
 * The stored list for `round`: a list of another round, or anything unreadable, is an empty one;
 * a bad entry is dropped alone, and a table listed twice keeps its first entry.
 */
export function parseExtensionState(raw: unknown, round: number): ExtensionState {
  const state = freshExtensionState(round);
  if (!isPlainObject(raw) || raw.round !== round || !Array.isArray(raw.extensions)) return state;
  const carried = raw.carriedMs;
  // A day of overtime is no real round.
  if (typeof carried === 'number' && Number.isFinite(carried) && carried > 0 && carried <= 86_400_000)
    state.carriedMs = carried;
  const seen = new Set<number>();
  for (const value of raw.extensions) {
    const extension = parseExtension(value);
    if (!extension || seen.has(extension.table)) continue;
    seen.add(extension.table);
    state.extensions.push(extension);
  }
  return state;
}

/** The extensions of `round`; those of another round are gone with it. */
export function extensionsFor(state: ExtensionState, round: number): TableExtension[] {
  return state.round === round ? state.extensions : [];
}

function stateFor(state: ExtensionState, round: number): ExtensionState {
  return state.round === round ? state : freshExtensionState(round);
}

// ---- The clock ------------------------------------------------------------------------------------

/** What the extensions' countdowns are measured from: the main countdown and the carried overtime. */
export interface RoundClock {
  timers: TimerMap;
  baseSeconds: number;
  carriedMs: number;
}

/**
 * Milliseconds of extension time used up at `now`: the main countdown's overtime (negative while it
 * still has time) plus the overtime carried over stops. Null before the round has started.
 */
export function extensionElapsedMs(clock: RoundClock, now: number): number | null {
  const left = roundSecondsLeft(clock.timers, clock.baseSeconds, now);
  return left === null ? null : clock.carriedMs - left * 1000;
}

/** Whether the round's own time is up (running into overtime, or stopped at 0:00). */
export function roundTimeUp(clock: Pick<RoundClock, 'timers' | 'baseSeconds'>, now: number): boolean {
  const left = roundSecondsLeft(clock.timers, clock.baseSeconds, now);
  return left !== null && left <= 0;
}

export type ExtensionPhase = 'given' | 'running' | 'ended';

export interface ExtensionView {
  table: number;
  minutes: number;
  phase: ExtensionPhase;
  /** Whole seconds left (the whole extension before the round's end). */
  remaining: number;
  /** "卓12 +3分" */
  label: string;
  /** "卓12 +3分", "卓12 +3分 残り02:41" or "卓12 +3分 終了" */
  text: string;
}

export function extensionLabel(extension: Pick<TableExtension, 'table' | 'minutes'>): string {
  return `卓${extension.table} +${extension.minutes}分`;
}

/** One extension at `now`: only listed until the round's time is up, then counting down to its end. */
export function extensionView(extension: TableExtension, clock: RoundClock, now: number): ExtensionView {
  const label = extensionLabel(extension);
  const total = extension.minutes * 60;
  const elapsed = extensionElapsedMs(clock, now);
  if (elapsed === null || !roundTimeUp(clock, now))
    return { table: extension.table, minutes: extension.minutes, phase: 'given', remaining: total, label, text: label };
  const remaining = Math.max(0, Math.ceil(total - elapsed / 1000));
  const phase = remaining > 0 ? 'running' : 'ended';
  const text = phase === 'running' ? `${label} 残り${clockText(remaining)}` : `${label} 終了`;
  return { table: extension.table, minutes: extension.minutes, phase, remaining, label, text };
}

/** Every extension at `now`, by table number. */
export function extensionViews(extensions: readonly TableExtension[], clock: RoundClock, now: number): ExtensionView[] {
  return extensions.map((e) => extensionView(e, clock, now)).sort((a, b) => a.table - b.table);
}

/** When the extension ends by the clock (epoch ms); null unless the round is running. */
export function extensionEndAt(extension: Pick<TableExtension, 'minutes'>, clock: RoundClock): number | null {
  const startedAt = clock.timers[mainTimerKey]?.startedAt;
  if (typeof startedAt !== 'number') return null;
  return startedAt + clock.baseSeconds * 1000 + extension.minutes * 60_000 - clock.carriedMs;
}

/** Whether the extension ended before `now`; one ending exactly now is still announced. */
function endedBefore(extension: Pick<TableExtension, 'minutes'>, clock: RoundClock, now: number): boolean {
  const elapsed = extensionElapsedMs(clock, now);
  return elapsed !== null && roundTimeUp(clock, now) && elapsed > extension.minutes * 60_000;
}

// ---- Changes ----------------------------------------------------------------------------------------

/**
 * The list with `table` given `minutes`. A table has one extension: a later save replaces the
 * earlier one rather than adding to it, so a ruling saved again after a correction never doubles
 * its time, and the figure shown is the one the judge gave last. One that has already run out when
 * given is marked as announced: it is news to nobody, and announcing it would be a late alert.
 */
export function withExtension(
  state: ExtensionState,
  round: number,
  given: { table: number; minutes: number; source: string | null },
  clock: RoundClock,
  now: number,
): ExtensionState {
  const base = stateFor(state, round);
  const extension: TableExtension = { ...given, notified: false };
  extension.notified = endedBefore(extension, { ...clock, carriedMs: base.carriedMs }, now);
  // What the same ruling gave before goes too: a corrected table number must not leave the old one.
  const others = base.extensions.filter(
    (e) => e.table !== given.table && (given.source === null || e.source !== given.source),
  );
  return { ...base, extensions: [...others, extension] };
}

/** The list without the extension of `table`. */
export function withoutTable(state: ExtensionState, round: number, table: number): ExtensionState {
  const base = stateFor(state, round);
  return { ...base, extensions: base.extensions.filter((e) => e.table !== table) };
}

/** The list without what the ruling entry `source` gave (a correction took it back). */
export function withoutSource(state: ExtensionState, round: number, source: string): ExtensionState {
  const base = stateFor(state, round);
  return { ...base, extensions: base.extensions.filter((e) => e.source !== source) };
}

export function withNotified(state: ExtensionState, table: number): ExtensionState {
  return { ...state, extensions: state.extensions.map((e) => (e.table === table ? { ...e, notified: true } : e)) };
}

/** The main countdown as the extensions follow it: its entry and the limit it ran against. */
export interface MainSnapshot {
  entry: TimerEntry | undefined;
  baseSeconds: number;
}

/**
 * The state after the main countdown changed from `before` to `after` at `now`. A stop in overtime
 * leaves the main countdown at 0:00 and forgets how far past the end it was, so that overtime is
 * carried; a countdown set back to its start (a new limit) starts the extensions' clock and their
 * announcements over, as it does the round's own.
 */
export function followMain(
  state: ExtensionState,
  before: MainSnapshot,
  after: MainSnapshot,
  now: number,
): ExtensionState {
  const entry = after.entry;
  if (!entry || (entry.startedAt === null && entry.pausedRemaining === null)) {
    if (state.carriedMs === 0 && state.extensions.every((e) => !e.notified)) return state;
    return { ...state, carriedMs: 0, extensions: state.extensions.map((e) => ({ ...e, notified: false })) };
  }
  const wasRunning = typeof before.entry?.startedAt === 'number';
  if (!wasRunning || entry.startedAt !== null || entry.pausedRemaining !== 0) return state;
  const over = now - (before.entry!.startedAt! + before.baseSeconds * 1000);
  return over > 0 ? { ...state, carriedMs: state.carriedMs + over } : state;
}

// ---- Announcements ----------------------------------------------------------------------------------

export interface ExtensionAlert extends Delivery {
  table: number;
}

/** One id per table, clear of the round's own alerts (1000 …). */
export function extensionAlertId(table: number): number {
  return 10_000 + table;
}

export function extensionAlertBody(table: number): string {
  return `卓${table} 延長終了`;
}

/** The end of every extension not yet announced while the round runs, past ones included. */
export function collectExtensionAlerts(
  extensions: readonly TableExtension[],
  clock: RoundClock,
  prefs: Pick<AlertPrefs, 'muted'>,
): ExtensionAlert[] {
  const alerts: ExtensionAlert[] = [];
  for (const extension of extensions) {
    if (extension.notified) continue;
    const at = extensionEndAt(extension, clock);
    if (at === null) continue;
    alerts.push({
      id: extensionAlertId(extension.table),
      table: extension.table,
      at: Math.round(at),
      title: alertTitle,
      body: extensionAlertBody(extension.table),
      sound: !prefs.muted,
    });
  }
  return alerts;
}

/** The ends still to come. */
export function pendingExtensionAlerts(
  extensions: readonly TableExtension[],
  clock: RoundClock,
  prefs: Pick<AlertPrefs, 'muted'>,
  now: number,
): ExtensionAlert[] {
  return collectExtensionAlerts(extensions, clock, prefs).filter((a) => a.at > now);
}

// ---- The big screen ---------------------------------------------------------------------------------

/** How many extensions the full-screen view shows; the rest are counted. */
export const hallExtensionLimit = 6;

/**
 * What the full-screen view shows: before the round's end the tables and their minutes, after it
 * the running extensions soonest first, then the ended ones; `hidden` counts those left off. The
 * row is there all along, so the digits do not shrink at the very moment the round ends.
 */
export function hallExtensionViews(views: readonly ExtensionView[]): { shown: ExtensionView[]; hidden: number } {
  const rank: Record<ExtensionPhase, number> = { running: 0, given: 1, ended: 2 };
  const ordered = [...views].sort(
    (a, b) =>
      rank[a.phase] - rank[b.phase] || (a.phase === 'running' ? a.remaining - b.remaining : 0) || a.table - b.table,
  );
  return { shown: ordered.slice(0, hallExtensionLimit), hidden: Math.max(0, ordered.length - hallExtensionLimit) };
}
