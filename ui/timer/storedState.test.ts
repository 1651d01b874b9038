// Stored values of every wrong shape load as defaults field by field, without an error.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { breakStorage } from '../frame/testing/browser';
import { freshTimerState, parseTimerState, timerKeys } from './timerModel';
import { loadTimerState, timerStateKey } from './timerState';
import { TimerStore } from './timerStore.svelte';
import { defaultNotificationPrefs, loadNotificationPrefs, parseNotificationPrefs } from './notificationPrefs';
import { persistOnChange } from './persistOnChange.svelte';

const T = Date.UTC(2026, 8, 6, 5, 0, 0);
const fresh = freshTimerState();
const started = { startedAt: T, pausedRemaining: null };

describe('timer state', () => {
  it.each([
    ['nothing', undefined, {}],
    ['not JSON', '{running:', {}],
    ['a number', '42', {}],
    ['an array', '[1,2]', {}],
    ['null', 'null', {}],
    ['text in number fields', { baseSeconds: '1200', round: 'three', roundStartedAt: 'x' }, {}],
    ['null maps', { timers: null, notified: null, baseSeconds: 900 }, { baseSeconds: 900 }],
    ['negative limit', { baseSeconds: -60 }, { baseSeconds: 0 }],
    ['huge limit', { baseSeconds: 1e12 }, { baseSeconds: 5400 }],
    ['infinite-looking round', { round: 1e308 }, { round: 1e308 }],
    ['running with nothing started', { running: true, roundStartedAt: T }, { roundStartedAt: T }],
    [
      'running as text',
      { running: 'true', timers: { メインタイマー: started } },
      { timers: { ...fresh.timers, メインタイマー: started } },
    ],
    [
      'running with only a disabled countdown started',
      { running: true, baseSeconds: 600, timers: { 残り10分まで: started } },
      { baseSeconds: 600, timers: { ...fresh.timers, 残り10分まで: started } },
    ],
    ['unknown fields', { colour: 'red', round: 3, timers: { other: started } }, { round: 3 }],
    [
      'text in entries',
      { timers: { メインタイマー: { startedAt: '123', pausedRemaining: 'soon' }, 残り5分まで: 'x' } },
      {},
    ],
    [
      'non-number marks',
      { notified: { 'メインタイマー:expire': '5', 'メインタイマー:warning': 7 } },
      { notified: { 'メインタイマー:warning': 7 } },
    ],
  ])('%s', (_name, stored, expected) => {
    if (stored !== undefined)
      localStorage.setItem(timerStateKey, typeof stored === 'string' ? stored : JSON.stringify(stored));
    else localStorage.removeItem(timerStateKey);
    const state = loadTimerState();
    expect(state).toEqual({ ...freshTimerState(), ...expected });
    expect(Object.keys(state.timers)).toEqual([...timerKeys]);
  });

  it('a running round loads running', () => {
    const state = parseTimerState({ running: true, roundStartedAt: T, timers: { メインタイマー: started } });
    expect(state.running).toBe(true);
  });
});

describe('notification prefs', () => {
  it.each([
    ['nothing', null, {}],
    ['text', 'hello', {}],
    ['wrong types', { version: 2, enabled: 'no', secondsBefore: '60', muted: 0, haptics: null }, {}],
    ['negative notice', { version: 2, secondsBefore: -30 }, {}],
    ['notice not a choice', { version: 2, secondsBefore: 45 }, { secondsBefore: 45 }],
    ['current version, disabled', { version: 2, enabled: false, muted: false }, { enabled: false, muted: false }],
    ['old version, disabled', { version: 1, enabled: false }, {}],
    ['no version', { enabled: false, secondsBefore: 0 }, { secondsBefore: 0 }],
    ['unknown fields', { version: 2, volume: 11 }, {}],
  ])('%s', (_name, stored, expected) => {
    expect(parseNotificationPrefs(stored)).toEqual({ ...defaultNotificationPrefs, ...expected });
  });
});

describe('storage that throws on every call', () => {
  let restore: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T);
    restore = breakStorage('all');
  });
  afterEach(() => {
    restore();
    vi.useRealTimers();
  });

  it('still gives a working timer for the run', () => {
    expect(loadNotificationPrefs()).toEqual(defaultNotificationPrefs);
    const store = new TimerStore();
    const stop = persistOnChange(store);
    store.start(T);
    flushSync();
    expect(store.running).toBe(true);
    expect(store.getMainRemaining(T + 61_000)).toBe(1439);
    store.reset();
    flushSync();
    expect(store.round).toBe(2);
    stop();
  });
});
