import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FRAME_LOAD_TIMEOUT_MS, FrameLoad, type FrameStatus } from './frame-load.svelte';

let online = true;
const watch = () => new FrameLoad(FRAME_LOAD_TIMEOUT_MS, () => online);

beforeEach(() => {
  vi.useFakeTimers();
  online = true;
});
afterEach(() => vi.useRealTimers());

describe('a frame watch', () => {
  // Each step acts on the watch; the status after it is checked.
  type Step = [string, (load: FrameLoad) => void, FrameStatus];
  const wait = (ms: number) => () => void vi.advanceTimersByTime(ms);
  const begin = (load: FrameLoad) => void load.begin();
  const offline = (load: FrameLoad) => {
    online = false;
    load.wentOffline();
  };
  const backOnline = (load: FrameLoad) => {
    online = true;
    load.cameOnline();
  };

  it.each<[string, Step[]]>([
    [
      'loads before the time runs out',
      [
        ['begin', begin, 'loading'],
        ['just before the time-out', wait(FRAME_LOAD_TIMEOUT_MS - 1), 'loading'],
        ['load', (l) => l.loaded(), 'loaded'],
        ['long after', wait(FRAME_LOAD_TIMEOUT_MS * 2), 'loaded'],
      ],
    ],
    [
      'times out, then a late load replaces the message',
      [
        ['begin', begin, 'loading'],
        ['time-out', wait(FRAME_LOAD_TIMEOUT_MS), 'timeout'],
        ['late load', (l) => l.loaded(), 'loaded'],
      ],
    ],
    [
      'a new address is watched afresh',
      [
        ['begin', begin, 'loading'],
        ['load', (l) => l.loaded(), 'loaded'],
        ['new address', begin, 'loading'],
        ['time-out', wait(FRAME_LOAD_TIMEOUT_MS), 'timeout'],
      ],
    ],
    [
      'offline at the start says so at once, and the engine error page does not count as a load',
      [
        ['offline', offline, 'offline'],
        ['begin', begin, 'offline'],
        ['error page load', (l) => l.loaded(), 'offline'],
        ['back online', backOnline, 'loading'],
        ['load', (l) => l.loaded(), 'loaded'],
      ],
    ],
    [
      'going offline while loading, then online, retries',
      [
        ['begin', begin, 'loading'],
        ['offline', offline, 'offline'],
        ['the old time-out passes', wait(FRAME_LOAD_TIMEOUT_MS), 'offline'],
        ['back online', backOnline, 'loading'],
      ],
    ],
    [
      'a page already shown stays when the network goes',
      [
        ['begin', begin, 'loading'],
        ['load', (l) => l.loaded(), 'loaded'],
        ['offline', offline, 'loaded'],
        ['back online', backOnline, 'loaded'],
      ],
    ],
    [
      'a time-out retries by itself when the network comes back',
      [
        ['begin', begin, 'loading'],
        ['time-out', wait(FRAME_LOAD_TIMEOUT_MS), 'timeout'],
        ['online event', backOnline, 'loading'],
      ],
    ],
  ])('%s', (_name, steps) => {
    const load = watch();
    for (const [what, act, status] of steps) {
      act(load);
      expect(load.status, what).toBe(status);
    }
  });

  it('a retry builds the frame again, however often it is pressed', () => {
    const load = watch();
    load.begin();
    vi.advanceTimersByTime(FRAME_LOAD_TIMEOUT_MS);
    for (let i = 0; i < 50; i++) load.retry();
    expect(load.attempt).toBe(50);
    expect(load.status).toBe('loading');
    // Only the new frame's own watch times out, once.
    load.begin();
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersByTime(FRAME_LOAD_TIMEOUT_MS);
    expect(load.status).toBe('timeout');
  });

  it("the old frame's end does not cancel the watch of the frame that replaced it", () => {
    const load = watch();
    const endOld = load.begin();
    const endNew = load.begin();
    endOld();
    vi.advanceTimersByTime(FRAME_LOAD_TIMEOUT_MS);
    expect(load.status).toBe('timeout');
    endNew();
    expect(vi.getTimerCount()).toBe(0);
  });
});
