import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTickDelay, Ticker } from './ticker.svelte';

describe('nextTickDelay', () => {
  // Origin 1 000 000: ticks fall at 1 000 200, 1 000 400, ...
  it.each([
    [1_000_000, 200],
    [1_000_001, 199],
    [1_000_199, 1],
    [999_990, 10],
    [1_060_050, 150],
  ])('at %i the next tick is %i ms away', (now, delay) => {
    expect(nextTickDelay(now, 1_000_000)).toBe(delay);
  });
});

describe('Ticker', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_100);
  });
  afterEach(() => vi.useRealTimers());

  function readers(ticker: Ticker) {
    const seen: [string, number][] = [];
    const stop = $effect.root(() => {
      $effect(() => void seen.push(['a', ticker.now()]));
      $effect(() => void seen.push(['b', ticker.now()]));
    });
    flushSync();
    seen.length = 0;
    return { seen, stop };
  }

  it('wakes every reader on the same tick, in step with the origin, and stops when nobody reads it', async () => {
    const { seen, stop } = readers(new Ticker(() => 1_000_000));
    vi.advanceTimersByTime(99);
    flushSync();
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    flushSync();
    expect(seen).toEqual([
      ['a', 1_000_200],
      ['b', 1_000_200],
    ]);
    stop();
    await Promise.resolve();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('without an origin it ticks every 200 ms from the first read', () => {
    const { seen, stop } = readers(new Ticker(() => null));
    for (let i = 0; i < 2; i++) {
      vi.advanceTimersByTime(200);
      flushSync();
    }
    expect(seen.map(([, at]) => at)).toEqual([1_000_300, 1_000_300, 1_000_500, 1_000_500]);
    stop();
  });
});
