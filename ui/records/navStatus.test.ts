import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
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

function started() {
  const status = new NavStatus();
  stops.push(status.start());
  return { status };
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
    const status = new NavStatus();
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
