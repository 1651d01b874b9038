import { describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { TimerStore } from '../timerStore.svelte';
import { freshTimerState } from '../timerModel';
import { applyHallAction, hallActions, parseHallMessage, type LinkChannel } from './hallLink';
import { followMainWindow, serveHallWindows } from './hallLink.svelte';

describe('parseHallMessage', () => {
  it.each([
    ['not an object', 'hello'],
    ['null', null],
    ['an unknown type', { type: 'state-all' }],
    ['a state without one', { type: 'state' }],
    ['an unknown action', { type: 'action', action: 'exit' }],
    ['an action that is not text', { type: 'action', action: 1 }],
  ])('refuses %s', (_, raw) => {
    expect(parseHallMessage(raw)).toBeNull();
  });

  it('takes every action the hall sends', () => {
    for (const action of hallActions)
      expect(parseHallMessage({ type: 'action', action })).toEqual({ type: 'action', action });
  });

  it('reads a broken state as the stored state would be read, and a bad notice as none', () => {
    const m = parseHallMessage({ type: 'state', state: { baseSeconds: 'x', round: 3 }, secondsBefore: -5 });
    expect(m).toEqual({ type: 'state', state: { ...freshTimerState(), round: 3 }, secondsBefore: 0 });
  });
});

describe('applyHallAction', () => {
  const now = 1_000_000;
  const running = () => {
    const store = new TimerStore(freshTimerState());
    store.setBase(1500);
    store.start(now - 60_000);
    return store;
  };

  it.each([
    ['toggle-run stops a running round', 'toggle-run', (s: TimerStore) => expect(s.running).toBe(false)],
    ['minus-minute takes a minute off', 'minus-minute', (s: TimerStore) => expect(s.getMainRemaining(now)).toBe(1380)],
    ['plus-minute adds one', 'plus-minute', (s: TimerStore) => expect(s.getMainRemaining(now)).toBe(1500)],
    ['next-round counts on', 'next-round', (s: TimerStore) => expect(s.round).toBe(2)],
    ['prev-round never goes below round 1', 'prev-round', (s: TimerStore) => expect(s.round).toBe(1)],
    ['reset starts the next round', 'reset', (s: TimerStore) => expect([s.round, s.running]).toEqual([2, false])],
  ] as const)('%s', (_, action, check) => {
    const store = running();
    applyHallAction(store, action, 0, now);
    check(store);
  });

  it('toggle-run starts a stopped round', () => {
    const store = new TimerStore(freshTimerState());
    applyHallAction(store, 'toggle-run', 0, now);
    expect(store.running).toBe(true);
  });
});

// Two ends joined by an in-memory channel pair, delivering as a BroadcastChannel does: later, in order.
function channelPair(): [LinkChannel, LinkChannel] {
  const make = (): LinkChannel & { peer?: LinkChannel; listeners: Set<(e: MessageEvent) => void> } => ({
    listeners: new Set(),
    postMessage(message) {
      const peer = this.peer as unknown as { listeners: Set<(e: MessageEvent) => void> };
      const data = structuredClone(message);
      queueMicrotask(() => peer.listeners.forEach((l) => l({ data } as MessageEvent)));
    },
    addEventListener(_type, listener) {
      this.listeners.add(listener);
    },
    removeEventListener(_type, listener) {
      this.listeners.delete(listener);
    },
    close() {
      this.listeners.clear();
    },
  });
  const a = make();
  const b = make();
  a.peer = b;
  b.peer = a;
  return [a, b];
}

describe('the link between the windows', () => {
  it('mirrors the main store in the hall and applies the hall’s actions in the main window only', async () => {
    const [mainEnd, hallEnd] = channelPair();
    const main = new TimerStore(freshTimerState());
    main.setBase(1500);
    const hall = new TimerStore(freshTimerState());
    const notice = vi.fn();
    const stopServe = serveHallWindows(main, () => 30, mainEnd);
    const link = followMainWindow(hall, notice, hallEnd);
    await vi.waitFor(() => expect(hall.baseSeconds).toBe(1500));
    expect(notice).toHaveBeenCalledWith(30);

    // Two presses of Space in the hall: one start, one stop, applied by the main window.
    link.send('toggle-run');
    link.send('toggle-run');
    await vi.waitFor(() => expect(main.roundStartedAt).not.toBeNull());
    await vi.waitFor(() => expect(main.running).toBe(false));

    main.round = 7;
    flushSync();
    await vi.waitFor(() => expect(hall.round).toBe(7));
    expect(hall.snapshot()).toEqual(main.snapshot());

    stopServe();
    link.stop();
  });
});
