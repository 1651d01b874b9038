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

describe('moving the end of a started round', () => {
  /** Seconds left on each countdown, in key order, at `now`. */
  const left = (store: TimerStore, now: number) =>
    timerKeys.map((k) => remainingSeconds(store.timers[k], store.durationFor(k), now));
  /** A round of `base` s started at T0, then at `at` s into it running or paused. */
  function roundAt(base: number, at: number, paused: boolean) {
    const store = storeWith(base);
    store.start(T0);
    const now = T0 + at * 1000;
    if (paused) store.stop(now);
    return { store, now };
  }

  it.each([
    // base, seconds into the round, paused, move, seconds left after (main, 10, 5, 3 minutes)
    ['running, one minute more', 1500, 300, false, 60, [1260, 660, 960, 1080]],
    ['running, one minute less', 1500, 300, false, -60, [1140, 540, 840, 960]],
    ['paused, one minute more', 1500, 300, true, 60, [1260, 660, 960, 1080]],
    ['paused, one minute less', 1500, 300, true, -60, [1140, 540, 840, 960]],
    ['30 s left, one minute less: 0:00, not below', 1500, 1470, false, -60, [0, 0, 0, 0]],
    ['30 s left and paused, one minute less', 1500, 1470, true, -60, [0, 0, 0, 0]],
    ['30 s into overtime, one minute more', 1500, 1530, false, 60, [30, 0, 0, 0]],
    ['the 10-minute countdown ended, one minute more brings it back', 1500, 960, false, 60, [600, 0, 300, 420]],
    ['limit 0: one minute more', 0, 0, false, 60, [60, 0, 0, 0]],
    ['limit 5400 at its start: no more than 5400', 5400, 0, false, 60, [5400, 4800, 5100, 5220]],
    ['limit 5400, 30 s in: up to 5400', 5400, 30, false, 60, [5400, 4800, 5100, 5220]],
  ])('%s', (_name, base, at, paused, move, expected) => {
    const { store, now } = roundAt(base, at, paused);
    const round = store.round;
    const startedAt = store.roundStartedAt;
    store.adjust(move, 0, now);
    expect(left(store, now)).toEqual(expected);
    expect([store.round, store.roundStartedAt, store.baseSeconds, store.running]).toEqual([
      round,
      startedAt,
      base,
      !paused,
    ]);
    // An older build reads the same time from the stored fields.
    const reread = new TimerStore(JSON.parse(JSON.stringify(store.snapshot())));
    expect(left(reread, now)).toEqual(expected);
  });

  it('overtime, one minute less: stays where it is', () => {
    const { store, now } = roundAt(1500, 1530, false);
    const before = store.timers;
    store.adjust(-60, 0, now);
    expect(store.timers).toBe(before);
    expect(store.getMainRemaining(now)).toBe(0);
  });

  it('a round not yet started has no end to move', () => {
    const store = storeWith(1500);
    expect(store.canAdjust).toBe(false);
    store.adjust(60, 0, T0);
    store.setRemaining(90, 0, T0);
    expect(store.getMainRemaining(T0)).toBe(1500);
    expect(store.timers[main]).toEqual({ startedAt: null, pausedRemaining: null });
  });

  it('running, the countdowns keep their fraction of a second and go on counting', () => {
    const { store } = roundAt(1500, 0, false);
    const now = T0 + 100_400;
    store.adjust(60, 0, now);
    expect(store.timers[main].startedAt).toBe(T0 + 60_000);
    expect(store.getMainRemaining(now)).toBe(1460);
    expect(store.getMainRemaining(now + 600)).toBe(1459);
  });

  it.each([
    ['running', false, 125, 125],
    ['paused', true, 125, 125],
    ['running, above the longest limit', false, 9999, 5400],
    ['paused, below 0', true, -5, 0],
    ['running, a fraction', false, 59.6, 60],
  ])('set remaining, %s', (_name, paused, seconds, expected) => {
    const { store, now } = roundAt(1500, 300, paused);
    store.setRemaining(seconds, 0, now);
    expect(store.getMainRemaining(now)).toBe(expected);
    expect(store.getMainRemaining(now + 1000)).toBe(paused ? expected : Math.max(0, expected - 1));
  });

  describe('alerts', () => {
    const given = (store: TimerStore) =>
      Object.keys(store.notified)
        .filter((k) => store.notified[k] === store.roundToken)
        .sort();

    it.each([
      // seconds into the round, move, advance notice, alerts marked as given without firing
      ['the 10-minute end moved past', 870, -60, 0, ['残り10分まで:expire']],
      ['the 10-minute end moved to exactly now still fires', 900, -60, 0, []],
      ['0:30 left, minus a minute: the end is now and still fires', 1470, -60, 60, []],
      ['0:50 left, minus a minute, notice 30 s before', 1450, -60, 30, ['メインタイマー:warning']],
      [
        '20:00 left, minus 18 minutes: every small countdown',
        300,
        -1080,
        0,
        ['残り10分まで:expire', '残り3分まで:expire', '残り5分まで:expire'],
      ],
      ['one minute more passes nothing', 870, 60, 30, []],
    ])('%s', (_name, at, move, secondsBefore, expected) => {
      const { store, now } = roundAt(1500, at, false);
      store.adjust(move, secondsBefore, now);
      expect(given(store)).toEqual(expected);
    });

    it('paused: a countdown moved past is given, and does not fire on resume', () => {
      const { store, now } = roundAt(1500, 870, true);
      store.adjust(-60, 0, now);
      expect(given(store)).toEqual(['残り10分まで:expire']);
    });

    it('an alert given before the move is not given again after moving back', () => {
      const { store, now } = roundAt(1500, 910, false);
      store.markNotified('残り10分まで', 'expire');
      store.adjust(60, 0, now);
      expect(store.hasNotified('残り10分まで', 'expire')).toBe(true);
      expect(remainingSeconds(store.timers['残り10分まで'], store.durationFor('残り10分まで'), now)).toBe(50);
    });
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
