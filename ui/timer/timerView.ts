// What a countdown display shows, computed from its inputs and the clock. Pure; the card component
// only draws it.
import type { TimerEntry } from './timerModel';

export interface CardInputs {
  duration: number;
  running: boolean;
  timerState: TimerEntry | undefined;
  warningAt?: number;
  overtime?: boolean;
  label?: string;
  disabled?: boolean;
}

export interface CardTimes {
  /** Whole seconds left. */
  remaining: number;
  /** Whole seconds past the end (overtime displays only). */
  over: number;
}

export type StateColour = 'muted' | 'destructive' | 'warning' | 'timer';

export interface CardView extends CardTimes {
  ended: boolean;
  warning: boolean;
  text: string;
  accessibleText: string;
  colour: StateColour;
  /** Share of the duration left, 0 … 1. */
  fraction: number;
}

/** Whether the display changes with the clock (and so needs refreshing). */
export function isTicking(inputs: CardInputs): boolean {
  return !inputs.disabled && inputs.running && typeof inputs.timerState?.startedAt === 'number';
}

export function cardTimes(inputs: CardInputs, now: number): CardTimes {
  const { duration } = inputs;
  const entry = inputs.timerState;
  let times: CardTimes;
  if (inputs.disabled) times = { remaining: duration, over: 0 };
  else if (!inputs.running) times = { remaining: entry?.pausedRemaining ?? duration, over: 0 };
  else if (typeof entry?.startedAt !== 'number') times = { remaining: duration, over: 0 };
  else {
    const x = duration - (now - entry.startedAt) / 1000;
    times = { remaining: Math.max(0, Math.ceil(x)), over: inputs.overtime && x < 0 ? Math.floor(-x) : 0 };
  }
  if (times.remaining === duration) times.over = 0;
  return times;
}

const two = (n: number) => String(Math.max(0, Math.floor(n))).padStart(2, '0');

/** "mm:ss" of whole seconds. */
export function clockText(seconds: number): string {
  return `${two(seconds / 60)}:${two(seconds % 60)}`;
}

export function cardView(inputs: CardInputs, times: CardTimes): CardView {
  const { duration, warningAt, overtime = false, disabled = false } = inputs;
  const { remaining, over } = times;
  const ended = remaining === 0 && duration > 0;
  const warning = warningAt !== undefined && remaining > 0 && remaining <= warningAt;
  const name = inputs.label ?? 'タイマー';
  let text: string;
  let accessibleText: string;
  if (disabled) {
    text = '--:--';
    accessibleText = `${name}: 無効`;
  } else if (ended && overtime) {
    text = `-${clockText(over)}`;
    accessibleText = `${name}: ${two(over / 60)}分${two(over % 60)}秒経過`;
  } else {
    text = clockText(remaining);
    accessibleText = `${name}: ${two(remaining / 60)}分${two(remaining % 60)}秒`;
  }
  const colour: StateColour = disabled ? 'muted' : ended ? 'destructive' : warning ? 'warning' : 'timer';
  const fraction = duration > 0 ? Math.min(1, Math.max(0, remaining / duration)) : 0;
  return { remaining, over, ended, warning, text, accessibleText, colour, fraction };
}

/** What the colour of a countdown says, besides the plain running colour. */
export type ColourState = 'warning' | 'ended' | 'overtime';

/** The words for those states, shown beside the colour wherever a countdown is drawn in it. */
export const colourStateWords: Record<ColourState, string> = {
  warning: '残りわずか',
  ended: '終了',
  overtime: '時間超過',
};

/** The word for a round under way that is stopped. */
export const pausedWord = '一時停止中';

/**
 * The state the countdown's colour shows: ended wins; past the end and still running it is
 * overtime; null in the plain colour.
 */
export function colourState(view: CardView, running: boolean): ColourState | null {
  if (view.ended) return running && view.over > 0 ? 'overtime' : 'ended';
  return view.warning ? 'warning' : null;
}

/** The live region's text from the two latches. */
export function announcement(name: string, endedLatch: boolean, warnedLatch: boolean): string {
  if (endedLatch) return `${name}が終了しました`;
  if (warnedLatch) return `${name}の残り時間がわずかです`;
  return '';
}

/** "14:05": the local wall-clock time of `at`, to the minute. */
function hourMinute(at: number): string {
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

/** "R3 14:05 スタート" from the round and its local start time; empty without a start. */
export function startText(round: number, roundStartedAt: number | null): string {
  if (roundStartedAt === null) return '';
  return `R${round} ${hourMinute(roundStartedAt)} スタート`;
}

/** When the running round ends by the clock, in epoch ms; null while paused or before a start. */
export function scheduledEnd(running: boolean, main: TimerEntry | undefined, baseSeconds: number): number | null {
  if (!running || typeof main?.startedAt !== 'number') return null;
  return main.startedAt + baseSeconds * 1000;
}

/**
 * "終了予定 14:35" while the running round has time left, "終了 14:35" once it has ended (the
 * minute it ended); empty while paused or before a start.
 */
export function scheduledEndText(end: number | null, now: number): string {
  if (end === null) return '';
  return `${now < end ? '終了予定' : '終了'} ${hourMinute(end)}`;
}

/**
 * A limit field's value after an edit: the integer the text begins with, clamped to 0 … max, or
 * null when the text does not begin with one.
 */
export function clampField(text: string, max: number): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return null;
  return Math.min(max, Math.max(0, Number(match[1])));
}

/** Smallest step of the ring, in degrees, that glides; smaller steps are drawn at once. */
export const glideMinDegrees = 1;

/**
 * Whether the ring glides to its new fraction. A running round moves the ring by well under a
 * pixel a second; gliding that repaints the drawing for most of every second for nothing, so only
 * visible jumps (start, reset, a new limit, short rounds) glide. The answer holds until the
 * fraction changes again, so a glide under way is never cut short.
 */
export class RingGlide {
  private last: number | null = null;
  private gliding = false;

  next(fraction: number): boolean {
    if (fraction !== this.last) {
      this.gliding = this.last !== null && Math.abs(fraction - this.last) * 360 >= glideMinDegrees;
      this.last = fraction;
    }
    return this.gliding;
  }
}
