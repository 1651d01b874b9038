import { describe, expect, it } from 'vitest';
import {
  cardTimes,
  cardView,
  colourState,
  RingGlide,
  scheduledEnd,
  scheduledEndText,
  type CardInputs,
  type ColourState,
} from './timerView';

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

describe('the scheduled end', () => {
  const at = (h: number, m: number, s = 0) => new Date(2026, 8, 6, h, m, s).getTime();
  const running = (startedAt: number | null) => ({ startedAt, pausedRemaining: null });
  it.each([
    ['running: the minute it will end', true, running(at(14, 10)), 1500, at(14, 20), '終了予定 14:35'],
    [
      'running, seconds into the minute: that minute',
      true,
      running(at(14, 10, 40)),
      1500,
      at(14, 20),
      '終了予定 14:35',
    ],
    ['at the end: ended, at that minute', true, running(at(14, 10)), 1500, at(14, 35), '終了 14:35'],
    ['in overtime: still the minute it ended', true, running(at(14, 10)), 1500, at(14, 52), '終了 14:35'],
    ['past midnight', true, running(at(23, 50)), 1500, at(23, 55), '終了予定 00:15'],
    ['paused: nothing', false, { startedAt: null, pausedRemaining: 300 }, 1500, at(14, 20), ''],
    ['not started: nothing', false, { startedAt: null, pausedRemaining: null }, 1500, at(14, 20), ''],
  ])('%s', (_name, isRunning, entry, base, now, expected) => {
    expect(scheduledEndText(scheduledEnd(isRunning, entry, base), now)).toBe(expected);
  });
});
