import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { TimerStore } from './timerStore.svelte';
import { freshTimerState, remainingSeconds, timerKeys, type TimerKey } from './timerModel';
import { loadTimerState, timerStateKey } from './timerState';
import { persistOnChange } from './persistOnChange.svelte';

const T0 = Date.UTC(2026, 8, 6, 5, 0, 0);
const main: TimerKey = 'メインタイマー';

function storeWith(baseSeconds = 1500): TimerStore {
  return new TimerStore({ ...freshTimerState(), baseSeconds });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe('durations and the disabled rule', () => {
  it.each([
    [600, [600, 0, 300, 420], [false, true, false, false]],
    [601, [601, 1, 301, 421], [false, false, false, false]],
    [180, [180, 0, 0, 0], [false, true, true, true]],
    [0, [0, 0, 0, 0], [false, true, true, true]],
    [1500, [1500, 900, 1200, 1320], [false, false, false, false]],
  ])('limit %i', (base, durations, disabled) => {
    const store = storeWith(base);
    expect(timerKeys.map((k) => store.durationFor(k))).toEqual(durations);
    expect(timerKeys.map((k) => store.isDisabled(k))).toEqual(disabled);
  });

  it('a disabled countdown is never started', () => {
    const store = storeWith(600);
    store.start(T0);
    expect(store.timers['残り10分まで']).toEqual({ startedAt: null, pausedRemaining: null });
    expect(store.timers['残り5分まで'].startedAt).toBe(T0);
  });

  it('a limit of 0 runs the main countdown at 0 at once', () => {
    const store = storeWith(0);
    store.start(T0);
    expect(store.running).toBe(true);
    expect(store.getMainRemaining(T0)).toBe(0);
  });
});

describe('setBase', () => {
  it.each([
    [5459, 5400],
    [-3, 0],
    [1500.5, 1501],
    [59.49, 59],
  ])('%f stores %i and resets the countdowns', (input, stored) => {
    const store = storeWith(1200);
    store.start(T0);
    store.markNotified(main, 'warning');
    store.setBase(input);
    expect(store.baseSeconds).toBe(stored);
    expect(store.running).toBe(false);
    expect(store.roundStartedAt).toBe(T0);
    expect(store.notified).toEqual({});
    expect(Object.values(store.timers).every((e) => e.startedAt === null && e.pausedRemaining === null)).toBe(true);
  });

  it('the value already set leaves a running round and its marks alone', () => {
    const store = storeWith(1500);
    store.start(T0);
    store.markNotified(main, 'warning');
    store.setBase(1500.2);
    expect(store.running).toBe(true);
    expect(store.hasNotified(main, 'warning')).toBe(true);
  });

  it('a limit change mid-round keeps the round, and the next reset still advances it', () => {
    const store = storeWith(1500);
    store.start(T0);
    store.setBase(1200);
    expect(store.round).toBe(1);
    store.start(T0 + 5000);
    expect(store.roundStartedAt).toBe(T0);
    expect(store.timers[main].startedAt).toBe(T0 + 5000);
    store.reset();
    expect(store.round).toBe(2);
  });
});

describe('pause and resume', () => {
  it('stopping with 1234.3 s left stores 1235, and the display holds 20:35 for a full second after start', () => {
    const store = storeWith(1500);
    store.start(T0);
    const stopAt = T0 + (1500 - 1234.3) * 1000;
    store.stop(stopAt);
    expect(store.timers[main]).toEqual({ startedAt: null, pausedRemaining: 1235 });
    expect(store.getMainRemaining(stopAt + 60_000)).toBe(1235);
    const resume = stopAt + 60_000;
    store.start(resume);
    expect(store.getMainRemaining(resume)).toBe(1235);
    expect(store.getMainRemaining(resume + 999)).toBe(1235);
    expect(store.getMainRemaining(resume + 1000)).toBe(1234);
    expect(store.roundStartedAt).toBe(T0);
  });

  it('start while running changes nothing', () => {
    const store = storeWith(1500);
    store.start(T0);
    const before = JSON.stringify(store.snapshot());
    store.start(T0 + 10_000);
    expect(JSON.stringify(store.snapshot())).toBe(before);
  });

  it('a countdown reaches 0 exactly at its end and stays there', () => {
    const entry = { startedAt: T0, pausedRemaining: null };
    expect(remainingSeconds(entry, 10, T0)).toBe(10);
    expect(remainingSeconds(entry, 10, T0 + 9_001)).toBe(1);
    expect(remainingSeconds(entry, 10, T0 + 10_000)).toBe(0);
    expect(remainingSeconds(entry, 10, T0 + 99_000)).toBe(0);
  });

  it('restart after the end keeps counting into overtime until stop', () => {
    const store = storeWith(60);
    store.start(T0);
    expect(store.getMainRemaining(T0 + 70_000)).toBe(0);
    expect(store.running).toBe(true);
    store.stop(T0 + 70_000);
    expect(store.timers[main].pausedRemaining).toBe(0);
    store.start(T0 + 80_000);
    expect(store.timers[main].startedAt).toBe(T0 + 20_000);
    expect(store.getMainRemaining(T0 + 80_000)).toBe(0);
  });
});

describe('reset and round numbers', () => {
  it.each([
    ['never started', (_s: TimerStore) => {}, 1],
    ['running', (s: TimerStore) => s.start(T0), 2],
    ['started then stopped', (s: TimerStore) => (s.start(T0), s.stop(T0 + 1000)), 2],
  ])('reset when %s gives round %i', (_name, act, round) => {
    const store = storeWith(1500);
    act(store);
    store.markNotified(main, 'expire');
    store.reset();
    expect(store.round).toBe(round);
    expect(store.running).toBe(false);
    expect(store.roundStartedAt).toBeNull();
    expect(store.notified).toEqual({});
  });

  it('marks of another round do not count', () => {
    const store = storeWith(1500);
    store.start(T0);
    store.markNotified(main, 'expire');
    expect(store.notified).toEqual({ 'メインタイマー:expire': T0 });
    store.notified = { 'メインタイマー:expire': T0 - 1 };
    expect(store.hasNotified(main, 'expire')).toBe(false);
  });
});

describe('persistence', () => {
  it('writes the six fields in order, once per operation', () => {
    const store = storeWith(1500);
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const stop = persistOnChange(store);
    setItem.mockClear();
    store.start(T0);
    flushSync();
    expect(setItem).toHaveBeenCalledTimes(1);
    const text = setItem.mock.calls[0][1];
    expect(setItem.mock.calls[0][0]).toBe(timerStateKey);
    expect(Object.keys(JSON.parse(text))).toEqual([
      'running',
      'baseSeconds',
      'round',
      'timers',
      'notified',
      'roundStartedAt',
    ]);
    expect(Object.keys(JSON.parse(text).timers)).toEqual([...timerKeys]);
    store.round = 4;
    flushSync();
    expect(setItem).toHaveBeenCalledTimes(2);
    stop();
    setItem.mockRestore();
  });

  it('a running round comes back after a restart, counting the time it was closed', () => {
    const store = storeWith(1500);
    store.start(T0);
    store.stop(T0 + 60_000);
    store.start(T0 + 60_000);
    store.persist();
    vi.setSystemTime(T0 + 60_000 + 4 * 60_000);
    const again = new TimerStore(loadTimerState());
    expect(again.running).toBe(true);
    expect(again.getMainRemaining()).toBe(1500 - 5 * 60);
    vi.setSystemTime(T0 + 30 * 60_000);
    expect(again.getMainRemaining()).toBe(0);
  });
});
