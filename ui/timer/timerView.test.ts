import { describe, expect, it } from 'vitest';
import { RingGlide } from './timerView';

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
