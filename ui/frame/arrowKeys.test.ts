import { describe, expect, it } from 'vitest';
import { arrowTarget } from './arrowKeys';

describe('arrowTarget', () => {
  it.each([
    // key, from, count, orientation, to
    ['ArrowDown', 0, 6, 'vertical', 1],
    ['ArrowDown', 5, 6, 'vertical', 0],
    ['ArrowUp', 0, 6, 'vertical', 5],
    ['ArrowUp', 3, 6, 'vertical', 2],
    ['ArrowRight', 2, 6, 'horizontal', 3],
    ['ArrowRight', 5, 6, 'horizontal', 0],
    ['ArrowLeft', 0, 6, 'horizontal', 5],
    ['Home', 4, 6, 'vertical', 0],
    ['End', 1, 6, 'horizontal', 5],
    ['ArrowDown', 0, 1, 'vertical', 0],
  ] as const)('%s from %i of %i (%s) goes to %i', (key, from, count, orientation, to) => {
    expect(arrowTarget(key, from, count, orientation)).toBe(to);
  });

  it.each([
    ['ArrowLeft', 1, 6, 'vertical'],
    ['ArrowDown', 1, 6, 'horizontal'],
    ['Enter', 1, 6, 'vertical'],
    ['Tab', 1, 6, 'horizontal'],
    ['ArrowDown', 0, 0, 'vertical'],
    ['ArrowDown', -1, 6, 'vertical'],
  ] as const)('%s from %i of %i (%s) does not move', (key, from, count, orientation) => {
    expect(arrowTarget(key, from, count, orientation)).toBeNull();
  });
});
