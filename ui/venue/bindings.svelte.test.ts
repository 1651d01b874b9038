import { flushSync } from 'svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { TimerStore } from '../timer/timerStore.svelte';
import { freshTimerState } from '../timer/timerModel';
import type { AlertPrefs } from '../timer/alerts';
import { adoptSharedClock, bindClock, sameClock } from './bindClock';
import { writeLocalLog } from './bindRulings';
import { parseClockMessage, pingFrame } from './sync/clockFrames';
import { RelayFake } from './sync/relayFake';
import { networkOrigin } from './sync/transport';
import { readRulings, rulingLog } from './sync/docs';
import type { SharedClock } from './venueClock';
import { ruling } from './sync/testData';

const T = 1_800_000_000_000;
const defaultAlertPrefs: AlertPrefs = { secondsBefore: 0, muted: false };
const running = (over: Partial<SharedClock> = {}): SharedClock => ({
  limitSeconds: 3000,
  round: 2,
  running: true,
  anchorHostMs: T,
  remainingSeconds: 1200,
  roundStartedHostMs: T - 1_800_000,
  ...over,
});

describe('sameClock', () => {
  it.each([
    ['one end read at two anchors', running(), running({ anchorHostMs: T + 5000, remainingSeconds: 1195 }), true],
    ['ends 2 ms apart (rounding)', running(), running({ anchorHostMs: T + 2 }), true],
    ['ends 3 ms apart', running(), running({ anchorHostMs: T + 3 }), false],
    ['another round', running(), running({ round: 3 }), false],
    ['another limit', running(), running({ limitSeconds: 2400 }), false],
    ['paused against running', running(), running({ running: false, anchorHostMs: null }), false],
    [
      'paused at other seconds',
      running({ running: false, anchorHostMs: null, remainingSeconds: 60 }),
      running({ running: false, anchorHostMs: null, remainingSeconds: 61 }),
      false,
    ],
    [
      'a round not yet started against a started one',
      running({ running: false, anchorHostMs: null, remainingSeconds: null, roundStartedHostMs: null }),
      running({ running: false, anchorHostMs: null }),
      false,
    ],
    ['no round on either side', null, null, true],
    ['none against one', null, running(), false],
  ])('%s', (_name, a, b, same) => {
    expect(sameClock(a, b)).toBe(same);
  });
});

describe('the clock frames the relay speaks', () => {
  it('reads the relay’s answer and role notice and nothing else', () => {
    // clock • 100 • 1 • seq 7 • 1.0 • 2.0, as the relay writes it.
    const answer = Uint8Array.from([
      5, 99, 108, 111, 99, 107, 100, 1, 7, 63, 240, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0,
    ]);
    expect(parseClockMessage(answer)).toEqual({ kind: 'answer', sequence: 7, sentMs: 1, relayMs: 2 });
    const role = Uint8Array.from([5, 99, 108, 111, 99, 107, 100, 2, 5, ...new TextEncoder().encode('staff')]);
    expect(parseClockMessage(role)).toEqual({ kind: 'role', role: 'staff' });
    expect(parseClockMessage(pingFrame(7, 1))).toBeNull();
    expect(parseClockMessage(answer.slice(0, answer.length - 1))).toBeNull();
    expect(parseClockMessage(Uint8Array.from([...answer, 0]))).toBeNull();
  });
});

/** Two laptops' timers bound through a hub and one peer, the peer's clock `offset` ms behind the host's. */
function twoLaptops(offset: number, peerMayWrite = true) {
  const relay = new RelayFake();
  const hostStore = new TimerStore(freshTimerState());
  const peerStore = new TimerStore(freshTimerState());
  let now = T;
  const stops: (() => void)[] = [];
  const hostBinding = bindClock({
    store: hostStore,
    doc: relay.hub.docs.clock,
    hosting: true,
    offsetMs: () => 0,
    prefs: () => defaultAlertPrefs,
    mayWrite: () => true,
    isRemote: (o) => o !== null && o !== undefined,
    now: () => now,
  });
  stops.push(hostBinding.stop);
  const peer = relay.newPeer();
  const peerBinding = bindClock({
    store: peerStore,
    doc: peer.docs.clock,
    hosting: false,
    offsetMs: () => offset,
    prefs: () => defaultAlertPrefs,
    mayWrite: () => peerMayWrite,
    isRemote: (o) => o === networkOrigin,
    now: () => now - offset,
  });
  stops.push(peerBinding.stop);
  relay.connect(peer);
  const settle = () => {
    flushSync();
    relay.flush();
    flushSync();
    relay.flush();
  };
  settle();
  return {
    hostStore,
    peerStore,
    settle,
    advance: (ms: number) => (now += ms),
    hostNow: () => now,
    peerNow: () => now - offset,
    stop: () => stops.forEach((s) => s()),
  };
}

describe('two laptops’ timers through the session', () => {
  let stop = () => {};
  afterEach(() => stop());

  it.each([0, 5000, -5000, 1234])(
    'a start and an adjustment on the host show on a peer %i ms off at the same moment',
    (offset) => {
      const l = twoLaptops(offset);
      stop = l.stop;
      l.hostStore.setBase(3000);
      l.hostStore.start(l.hostNow());
      l.settle();
      l.advance(61_000);
      l.hostStore.adjust(60, 0, l.hostNow());
      l.settle();
      l.advance(10_000);
      expect(l.peerStore.running).toBe(true);
      expect(l.peerStore.getMainRemaining(l.peerNow())).toBe(l.hostStore.getMainRemaining(l.hostNow()));
      expect(l.hostStore.getMainRemaining(l.hostNow())).toBe(3000 - 71 + 60);
      expect(l.peerStore.roundStartedAt).toBe(l.hostStore.roundStartedAt! - offset);
    },
  );

  it('a peer’s stop and round change reach the host; a peer that may not write changes nothing anywhere', () => {
    const l = twoLaptops(800);
    stop = l.stop;
    l.hostStore.start(l.hostNow());
    l.settle();
    l.advance(30_000);
    l.peerStore.stop(l.peerNow());
    l.peerStore.stepRound(1);
    l.settle();
    expect(l.hostStore.running).toBe(false);
    expect(l.hostStore.round).toBe(2);
    expect(l.hostStore.getMainRemaining(l.hostNow())).toBe(l.peerStore.getMainRemaining(l.peerNow()));

    const v = twoLaptops(0, false);
    const stopFirst = stop;
    stop = () => {
      stopFirst();
      v.stop();
    };
    v.hostStore.start(v.hostNow());
    v.settle();
    v.peerStore.controlLock = 'viewer';
    v.peerStore.stop(v.peerNow());
    v.peerStore.stepRound(1);
    v.settle();
    expect([v.hostStore.running, v.hostStore.round]).toEqual([true, 1]);
    expect([v.peerStore.running, v.peerStore.round]).toEqual([true, 1]);
  });

  it('a laptop joining mid-round shows the time at once and announces no alert that fell before it joined', () => {
    const store = new TimerStore(freshTimerState());
    // 3000 s limit, 12 minutes left: the 10-minute warning's countdown is still running, the
    // 5- and 3-minute ones too; nothing is due yet. 9 minutes left: the 10-minute one is past.
    adoptSharedClock(store, null, running({ remainingSeconds: 540 }), 0, defaultAlertPrefs, T, T);
    expect(store.getMainRemaining(T)).toBe(540);
    expect(Object.keys(store.notified).length).toBeGreaterThan(0);
    for (const token of Object.values(store.notified)) expect(token).toBe(store.roundToken);
  });
});

describe('the ruling log into the session', () => {
  it('writes new and changed entries and tombstones the removed, and nothing for an unchanged log', () => {
    const relay = new RelayFake();
    const doc = relay.hub.docs.rulings;
    const a = ruling('a', T, '1');
    const b = ruling('b', T + 1, '2');
    writeLocalLog(doc, [b, a], 'ホスト', T + 2, '1');
    expect(rulingLog(doc, '1').map((e) => e.id)).toEqual(['b', 'a']);
    let updates = 0;
    doc.on('update', () => updates++);
    writeLocalLog(doc, [b, a], 'ホスト', T + 3, '1');
    expect(updates).toBe(0);
    const edited = { ...a, timestamp: T + 5 };
    writeLocalLog(doc, [edited], 'ホスト', T + 6, '1');
    const all = readRulings(doc, '1');
    expect(all.map((s) => [s.entry.id, s.deletedAt, s.deletedBy])).toEqual([
      ['b', T + 6, 'ホスト'],
      ['a', null, null],
    ]);
    expect(all[1]!.entry.timestamp).toBe(T + 5);
  });
});
