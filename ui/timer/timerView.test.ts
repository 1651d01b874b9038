import { describe, expect, it } from 'vitest';
import { cardTimes, cardView, colourState, RingGlide, type CardInputs, type ColourState } from './timerView';

describe('RingGlide', () => {
  // Fractions in order, and whether the ring glides after each.
  it.each([
    ['first drawing is placed at once', [1], [false]],
    ['a 25-minute round ticking a second at a time', [1, 1499 / 1500, 1498 / 1500], [false, false, false]],
    ['a one-minute round ticks 6 degrees a second', [1, 59 / 60, 58 / 60], [false, true, true]],
    ['start after a pause, then ticking', [0.5, 1, 1499 / 1500], [false, true, false]],
    ['reset jumps back to full', [1, 0.2, 1], [false, true, true]],
    ['a glide holds while the fraction stays', [1, 0.5, 0.5, 0.5], [false, true, true, true]],
  ])('%s', (_name, fractions, expected) => {
    const glide = new RingGlide();
    expect(fractions.map((f) => glide.next(f))).toEqual(expected);
  });
});

describe('colourState', () => {
  const t0 = 1_700_000_000_000;
  const view = (running: boolean, entry: CardInputs['timerState'], now: number, overtime = true) => {
    const inputs: CardInputs = { duration: 600, running, timerState: entry, warningAt: 30, overtime };
    return cardView(inputs, cardTimes(inputs, now));
  };
  const started = { startedAt: t0, pausedRemaining: null };
  it.each<[string, boolean, CardInputs['timerState'], number, boolean, ColourState | null]>([
    ['running, plain colour', true, started, t0 + 60_000, true, null],
    ['into the warning', true, started, t0 + 570_000, true, 'warning'],
    ['paused in the warning', false, { startedAt: null, pausedRemaining: 12 }, t0, true, 'warning'],
    ['the second of the end', true, started, t0 + 600_000, true, 'ended'],
    ['running past the end', true, started, t0 + 601_000, true, 'overtime'],
    ['past the end without overtime', true, started, t0 + 700_000, false, 'ended'],
    ['stopped after the end', false, { startedAt: null, pausedRemaining: 0 }, t0, true, 'ended'],
  ])('%s', (_name, running, entry, now, overtime, expected) => {
    expect(colourState(view(running, entry, now, overtime), running)).toBe(expected);
  });
});
