import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TimerStore } from '../timer/timerStore.svelte';
import { freshTimerState } from '../timer/timerModel';
import { breakStorage } from '../frame/testing/browser';
import { NavStatus } from './navStatus.svelte';

const logKey = 'varnel:ruling-log';
let stops: (() => void)[] = [];

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ now: new Date(2026, 11, 15, 10, 0, 0) });
});
afterEach(() => {
  stops.forEach((s) => s());
  stops = [];
  vi.useRealTimers();
});

function started(timer = new TimerStore(freshTimerState())) {
  const status = new NavStatus(timer);
  stops.push(status.start());
  flushSync();
  return { status, timer };
}

describe('ruling count', () => {
  it.each([
    ['absent', null, 0],
    ['empty', '', 0],
    ['not JSON', '[1,', 0],
    ['an object', '{"length":4}', 0],
    ['a list', '[{},{},3]', 3],
  ])('%s log counts %i', (_name, stored, count) => {
    if (stored !== null) localStorage.setItem(logKey, stored);
    expect(started().status.rulingLogCount).toBe(count);
  });

  it('catches up with a change within 3 s, not before the next poll', () => {
    const { status } = started();
    localStorage.setItem(logKey, '[{},{}]');
    vi.advanceTimersByTime(2999);
    expect(status.rulingLogCount).toBe(0);
    vi.advanceTimersByTime(1);
    expect(status.rulingLogCount).toBe(2);
    localStorage.removeItem(logKey);
    vi.advanceTimersByTime(3000);
    expect(status.rulingLogCount).toBe(0);
  });

  it('keeps polling through unreadable storage', () => {
    const { status } = started();
    const restore = breakStorage('read');
    vi.advanceTimersByTime(3000);
    expect(status.rulingLogCount).toBe(0);
    restore();
    localStorage.setItem(logKey, '[1]');
    vi.advanceTimersByTime(3000);
    expect(status.rulingLogCount).toBe(1);
  });

  it('starts one poll however often it is started, and stops', () => {
    const status = new NavStatus(new TimerStore(freshTimerState()));
    const stop = status.start();
    status.start();
    expect(vi.getTimerCount()).toBe(1);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    localStorage.setItem(logKey, '[1]');
    vi.advanceTimersByTime(9000);
    expect(status.rulingLogCount).toBe(0);
  });
});

describe('remaining time', () => {
  it.each([
    [1500, '25', '00'],
    [59, '00', '59'],
    [5400, '90', '00'],
    [0, '00', '00'],
    [6001, '100', '01'],
  ])('%i s reads %s:%s', (seconds, mm, ss) => {
    const timer = new TimerStore({ ...freshTimerState(), baseSeconds: seconds });
    const { status } = started(timer);
    expect([status.remaining, status.mm, status.ss]).toEqual([seconds, mm, ss]);
  });

  it('ticks every second while the round runs and follows changes while it does not', () => {
    const { status, timer } = started();
    expect(status.remaining).toBe(1500);
    timer.start();
    flushSync();
    vi.advanceTimersByTime(1000);
    expect(status.remaining).toBe(1499);
    vi.advanceTimersByTime(60_000);
    expect([status.mm, status.ss]).toEqual(['23', '59']);
    timer.stop();
    flushSync();
    const stopped = status.remaining;
    vi.advanceTimersByTime(5000);
    expect(status.remaining).toBe(stopped);
    timer.setBase(600);
    flushSync();
    expect(status.remaining).toBe(600);
  });
});
