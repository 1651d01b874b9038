// What the full-screen clock says besides its digits: the state in words (never by colour
// alone), the parts of the display text, and the colours it is drawn in. Pure.
import type { Theme } from '../../frame/contrast';
import { colourState, colourStateWords, pausedWord, type CardView, type StateColour } from '../timerView';

export type HallState = 'idle' | 'running' | 'paused' | 'warning' | 'ended' | 'overtime';

export const hallStateWords: Record<HallState, string> = {
  idle: '待機中',
  running: '進行中',
  paused: pausedWord,
  ...colourStateWords,
};

export interface HallStatus {
  state: HallState;
  /** The words shown, first the state, then what the colour says beside it (paused in the warning phase). */
  words: string[];
  colour: StateColour;
}

/**
 * The state of the main countdown in words. Ended wins over everything; a paused round says so
 * (and, in the warning phase, says that too, since the colour still shows it).
 */
export function hallStatus(view: CardView, running: boolean, inProgress: boolean): HallStatus {
  let state: HallState;
  const shown = colourState(view, running);
  if (shown === 'ended' || shown === 'overtime') state = shown;
  else if (!inProgress) state = 'idle';
  else if (!running) state = 'paused';
  else if (view.warning) state = 'warning';
  else state = 'running';
  const words = [hallStateWords[state]];
  if (state === 'paused' && view.warning) words.push(hallStateWords.warning);
  return { state, words, colour: view.colour };
}

export interface ClockParts {
  sign: string;
  minutes: string;
  seconds: string;
}

/** "-01:07" → sign, minutes and seconds, drawn apart so the sign and colon can be narrower than a digit. */
export function clockParts(text: string): ClockParts {
  const m = /^(-?)(\d+|--):(\d+|--)$/.exec(text);
  if (!m) return { sign: '', minutes: text, seconds: '' };
  return { sign: m[1], minutes: m[2], seconds: m[3] };
}

/** "R3" */
export function roundText(round: number): string {
  return `R${round}`;
}

/**
 * The full-screen clock's colours, as OKLCH text: the colour set's timer colours, except where
 * they fall short of 4.5 : 1 on the page or a card (the state words are drawn in them too): the
 * light theme's warning and ended colours are deepened, the dark theme's ended colour lightened.
 */
export const hallColours: Record<Theme, Record<StateColour, string>> = {
  light: {
    timer: 'oklch(52% 0.11 195)',
    warning: 'oklch(55% 0.13 70)',
    destructive: 'oklch(56% 0.2 27)',
    muted: 'oklch(52% 0.02 200)',
  },
  dark: {
    timer: 'oklch(65% 0.13 195)',
    warning: 'oklch(78% 0.16 70)',
    destructive: 'oklch(66% 0.2 27)',
    muted: 'oklch(65% 0.015 200)',
  },
};
