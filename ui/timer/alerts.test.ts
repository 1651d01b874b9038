import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { AlertController } from './alertController.svelte';
import { type TimerAlert, alertId, collectAlerts, deliveryKey } from './alerts';
import { DesktopNotifier, type NotificationSender, type Notifier } from './notifier';
import { type PermissionPlatform, type PermissionState } from './permission';
import { freshTimerState } from './timerModel';
import { TimerStore } from './timerStore.svelte';
import { notificationPrefsKey } from './notificationPrefs';
import { TableExtensionStore } from './tableExtensionStore.svelte';

const T = Date.UTC(2026, 8, 6, 5, 0, 0);
const defaults = { secondsBefore: 30, muted: true };

class RecordingNotifier implements Notifier {
  calls: (['sync', TimerAlert[]] | ['cancelAll'] | ['show', TimerAlert])[] = [];
  sync(alerts: TimerAlert[]) {
    this.calls.push(['sync', alerts]);
  }
  cancelAll() {
    this.calls.push(['cancelAll']);
  }
  show(alert: TimerAlert) {
    this.calls.push(['show', alert]);
  }
}

function recordingSender(granted = true) {
  const sent: { title: string; body: string; sound?: string }[] = [];
  const sender: NotificationSender = {
    isPermissionGranted: vi.fn(async () => granted),
    requestPermission: vi.fn(async () => (granted ? 'granted' : 'denied')),
    send: vi.fn(async (title, body, sound) => {
      sent.push(sound ? { title, body, sound } : { title, body });
    }),
  };
  return { sender, sent };
}

function permissions(state: PermissionState = 'granted'): PermissionPlatform {
  return { query: async () => state, ask: async () => state, canNotifyHere: () => true };
}

function setup(options: { base?: number; state?: PermissionState; notifier?: Notifier; prefs?: object } = {}) {
  const store = new TimerStore({ ...freshTimerState(), baseSeconds: options.base ?? 1500 });
  const notifier = options.notifier ?? new RecordingNotifier();
  const beep = vi.fn();
  const wakeLock = { acquire: vi.fn(), release: vi.fn() };
  const controller = new AlertController({
    store,
    createNotifier: () => notifier,
    permissions: () => permissions(options.state ?? 'granted'),
    beep,
    wakeLock,
    loadPrefs: () => ({ version: 2, enabled: true, secondsBefore: 30, muted: true, haptics: true, ...options.prefs }),
  });
  return { store, notifier, beep, wakeLock, controller };
}

/** Lets the permission answer land and the reactions run. */
async function settle() {
  await vi.advanceTimersByTimeAsync(0);
  flushSync();
}

let controllers: AlertController[] = [];
function started(options: Parameters<typeof setup>[0] = {}) {
  const parts = setup(options);
  parts.controller.init();
  controllers.push(parts.controller);
  return parts;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T);
  localStorage.clear();
});
afterEach(() => {
  for (const c of controllers) c.dispose();
  controllers = [];
  vi.useRealTimers();
});

describe('planning', () => {
  it('a 25-minute round plans its five alerts at their times', () => {
    const store = new TimerStore(freshTimerState());
    store.start(T);
    const plan = collectAlerts(store, defaults).map((a) => [a.id, (a.at - T) / 1000, a.body]);
    expect(plan).toEqual([
      [1001, 1470, 'メインタイマー まもなく終了です'],
      [1002, 1500, 'メインタイマー 終了しました'],
      [1012, 900, '残り10分まで 終了しました'],
      [1022, 1200, '残り5分まで 終了しました'],
      [1032, 1320, '残り3分まで 終了しました'],
    ]);
    expect(collectAlerts(store, defaults).every((a) => a.title === 'Varnel' && !a.sound)).toBe(true);
  });

  it.each([
    ['notice equal to the duration', 300, 300, [1002, 1032]],
    ['notice longer than the duration', 300, 600, [1002, 1032]],
    ['no notice', 1500, 0, [1002, 1012, 1022, 1032]],
    ['limit 0', 0, 30, []],
    ['limit 10:00', 600, 30, [1001, 1002, 1022, 1032]],
  ])('%s', (_name, base, secondsBefore, ids) => {
    const store = new TimerStore({ ...freshTimerState(), baseSeconds: base });
    store.start(T);
    expect(collectAlerts(store, { secondsBefore, muted: true }).map((a) => a.id)).toEqual(ids);
  });

  it('alert ids and delivery keys', () => {
    expect(alertId('unknown', 'expire')).toBe(1092);
    expect(deliveryKey({ id: 1002, at: T })).toBe(`1002:${T}`);
  });
});

describe('handing the plan to the notifier', () => {
  it('a burst of changes reaches the notifier once, with the last plan', async () => {
    const { store, controller, notifier } = started();
    await settle();
    await vi.advanceTimersByTimeAsync(200);
    const rec = notifier as RecordingNotifier;
    rec.calls = [];
    store.start();
    flushSync();
    await vi.advanceTimersByTimeAsync(50);
    controller.setSecondsBefore(60);
    flushSync();
    controller.setMuted(false);
    flushSync();
    await vi.advanceTimersByTimeAsync(99);
    expect(rec.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(rec.calls.map((c) => c[0])).toEqual(['sync']);
    const list = rec.calls[0][1] as TimerAlert[];
    const startedAt = store.timers['メインタイマー'].startedAt!;
    expect(list.find((a) => a.id === 1001)?.at).toBe(startedAt + 1440_000);
    expect(list.every((a) => a.sound)).toBe(true);
  });

  it('pausing cancels; resuming plans again at shifted times without the marked alerts', async () => {
    const { store, controller, notifier } = started();
    const rec = notifier as RecordingNotifier;
    await settle();
    store.start(T);
    flushSync();
    await vi.advanceTimersByTimeAsync(100);
    expect(rec.calls.at(-1)?.[0]).toBe('sync');
    // Past the 10-minute alert, then pause for a minute.
    await vi.advanceTimersByTimeAsync(901_000);
    expect(store.hasNotified('残り10分まで', 'expire')).toBe(true);
    store.stop();
    flushSync();
    await vi.advanceTimersByTimeAsync(100);
    expect(rec.calls.at(-1)).toEqual(['cancelAll']);
    await vi.advanceTimersByTimeAsync(60_000);
    store.start();
    flushSync();
    await vi.advanceTimersByTimeAsync(100);
    const [kind, list] = rec.calls.at(-1) as ['sync', TimerAlert[]];
    expect(kind).toBe('sync');
    // Paused 60.2 s after running 901.1 s: the pause gives back the fraction, so the end moves by 60 s plus it.
    const startedAt = store.timers['メインタイマー'].startedAt!;
    expect(list.map((a) => [a.id, a.at - startedAt])).toEqual([
      [1001, 1470_000],
      [1002, 1500_000],
      [1022, 1200_000],
      [1032, 1320_000],
    ]);
    expect(controller.armed).toBe(true);
  });

  it('nothing is handed over until permission is granted', async () => {
    const { store, notifier } = started({ state: 'default' });
    await settle();
    store.start();
    flushSync();
    await vi.advanceTimersByTimeAsync(100);
    expect((notifier as RecordingNotifier).calls.map((c) => c[0])).not.toContain('sync');
  });
});

describe('firing', () => {
  it.each([
    ['main end', 'メインタイマー', 'expire', 6],
    ['advance notice', 'メインタイマー', 'warning', 1],
    ['3-minute countdown', '残り3分まで', 'expire', 3],
  ] as const)('a fresh %s beeps %i times with sound on', async (_name, key, kind, beeps) => {
    const { store, controller, beep } = started({ prefs: { muted: false } });
    await settle();
    store.start(T);
    flushSync();
    const alert = collectAlerts(store, controller.prefs).find((a) => a.key === key && a.kind === kind)!;
    vi.setSystemTime(alert.at + 2500);
    controller.checkDueAlerts();
    expect(beep).toHaveBeenCalledWith(beeps);
    expect(store.hasNotified(key, kind)).toBe(true);
  });

  it('an alert found more than 3 s late is marked and notified without a beep', async () => {
    const { store, controller, beep, notifier } = started({ prefs: { muted: false } });
    await settle();
    store.start(T);
    flushSync();
    vi.setSystemTime(T + 900_000 + 3001);
    controller.checkDueAlerts();
    expect(beep).not.toHaveBeenCalled();
    expect(store.hasNotified('残り10分まで', 'expire')).toBe(true);
    expect(
      (notifier as RecordingNotifier).calls.filter((c) => c[0] === 'show').map((c) => (c[1] as TimerAlert).id),
    ).toEqual([1012]);
  });

  it('with sound on and notifications refused, alerts still beep and reach no notifier', async () => {
    const { store, controller, beep, notifier } = started({ state: 'denied', prefs: { muted: false } });
    await settle();
    expect(controller.enabled).toBe(false);
    store.start(T);
    flushSync();
    await vi.advanceTimersByTimeAsync(900_500);
    expect(beep).toHaveBeenCalledWith(3);
    expect((notifier as RecordingNotifier).calls.filter((c) => c[0] !== 'cancelAll')).toEqual([]);
  });

  // The program was closed while the round ran: every alert due before the start is consumed
  // silently, however soon the permission is known and however fresh the alert would be.
  it.each([
    ['permission known at once', true, 100_000],
    ['permission answered later', false, 100_000],
    ['an alert due a moment before the start', true, 1_000],
  ])('a restart consumes alerts that came due while closed (%s)', async (_name, knownAtOnce, sinceEnd) => {
    const state = freshTimerState();
    const startedAt = T - 900_000 - sinceEnd;
    state.running = true;
    state.roundStartedAt = startedAt;
    state.timers['メインタイマー'] = { startedAt, pausedRemaining: null };
    state.timers['残り10分まで'] = { startedAt, pausedRemaining: null };
    const store = new TimerStore(state);
    const notifier = new RecordingNotifier();
    const beep = vi.fn();
    let answer: (s: PermissionState) => void = () => {};
    const controller = new AlertController({
      store,
      createNotifier: () => notifier,
      permissions: () => ({
        query: () => (knownAtOnce ? Promise.resolve('granted') : new Promise((r) => (answer = r))),
        ask: async () => 'granted',
        canNotifyHere: () => true,
      }),
      beep,
      wakeLock: { acquire: vi.fn(), release: vi.fn() },
      loadPrefs: () => ({ version: 2, enabled: true, secondsBefore: 30, muted: false, haptics: true }),
    });
    controllers.push(controller);
    if (knownAtOnce) controller.permission = 'granted';
    controller.init();
    flushSync();
    await settle();
    expect(controller.armed).toBe(knownAtOnce);
    expect(store.hasNotified('残り10分まで', 'expire')).toBe(true);
    expect(store.hasNotified('メインタイマー', 'expire')).toBe(false);
    answer('granted');
    await settle();
    await vi.advanceTimersByTimeAsync(100);
    expect(beep).not.toHaveBeenCalled();
    expect(notifier.calls.filter((c) => c[0] === 'show')).toEqual([]);
    const last = notifier.calls.at(-1) as ['sync', TimerAlert[]];
    expect(last[1].map((a) => a.id)).toEqual([1001, 1002]);
  });

  it('an alert that comes due after the start is announced as usual', async () => {
    const { store, controller, beep, notifier } = started({ prefs: { muted: false } });
    await settle();
    store.start(T - 899_000);
    flushSync();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(store.hasNotified('残り10分まで', 'expire')).toBe(true);
    expect(beep).toHaveBeenCalledWith(3);
    expect(
      (notifier as RecordingNotifier).calls.filter((c) => c[0] === 'show').map((c) => (c[1] as TimerAlert).id),
    ).toEqual([1012]);
    expect(controller.armed).toBe(true);
  });
});

describe('each alert reaches the host once', () => {
  async function runRound(order: 'notifier first' | 'check first') {
    const { sender, sent } = recordingSender();
    const notifier = new DesktopNotifier(sender);
    const { store, controller } = started({ base: 60, notifier });
    await settle();
    store.start(T);
    flushSync();
    await vi.advanceTimersByTimeAsync(100);
    if (order === 'check first') {
      // The check sees the end at the very millisecond, before the notifier's own timer runs.
      vi.setSystemTime(T + 60_000);
      controller.checkDueAlerts();
    }
    await vi.advanceTimersByTimeAsync(70_000);
    // Focus and visibility re-arm again; nothing is sent twice.
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(20_000);
    return sent.map((s) => s.body);
  }

  it.each(['notifier first', 'check first'] as const)('%s', async (order) => {
    expect(await runRound(order)).toEqual(['メインタイマー まもなく終了です', 'メインタイマー 終了しました']);
  });
});

describe('settings and persistence', () => {
  it('a version-1 value loads enabled and is saved back as version 2', async () => {
    localStorage.setItem(
      notificationPrefsKey,
      JSON.stringify({ version: 1, enabled: false, secondsBefore: 60, muted: false }),
    );
    const controller = new AlertController({
      store: new TimerStore(freshTimerState()),
      createNotifier: () => new RecordingNotifier(),
      permissions: () => permissions('default'),
      beep: vi.fn(),
      wakeLock: { acquire: vi.fn(), release: vi.fn() },
    });
    controllers.push(controller);
    expect(controller.prefs).toEqual({ version: 2, enabled: true, secondsBefore: 60, muted: false, haptics: true });
    controller.init();
    flushSync();
    expect(localStorage.getItem(notificationPrefsKey)).toBe(
      '{"version":2,"enabled":true,"secondsBefore":60,"muted":false,"haptics":true}',
    );
  });

  it('a refused permission keeps the stored wish; a failed query changes nothing', async () => {
    const { controller } = started({ state: 'denied' });
    await settle();
    expect(controller.permission).toBe('denied');
    expect(controller.prefs.enabled).toBe(true);
    expect(controller.enabled).toBe(false);
    const failing = new AlertController({
      store: new TimerStore(freshTimerState()),
      createNotifier: () => new RecordingNotifier(),
      permissions: () => ({
        query: async () => Promise.reject(new Error('x')),
        ask: async () => Promise.reject(new Error('x')),
        canNotifyHere: () => true,
      }),
    });
    await failing.refreshPermission();
    await failing.requestEnable();
    expect(failing.permission).toBe('default');
  });

  it('requestEnable where notifications cannot be asked for marks the context insecure', async () => {
    const controller = new AlertController({
      store: new TimerStore(freshTimerState()),
      permissions: () => ({ ...permissions(), canNotifyHere: () => false }),
      loadPrefs: () => ({ version: 2, enabled: false, secondsBefore: 30, muted: true, haptics: true }),
    });
    await controller.requestEnable();
    expect(controller.insecure).toBe(true);
    expect(controller.prefs.enabled).toBe(false);
    controller.disable();
    expect(controller.insecure).toBe(false);
  });

  it('holds the wake lock "timer" while running', async () => {
    const { store, wakeLock } = started();
    await settle();
    store.start();
    flushSync();
    expect(wakeLock.acquire).toHaveBeenLastCalledWith('timer');
    store.stop();
    flushSync();
    expect(wakeLock.release).toHaveBeenLastCalledWith('timer');
    store.start();
    flushSync();
    wakeLock.acquire.mockClear();
    document.dispatchEvent(new Event('visibilitychange'));
    expect(wakeLock.acquire).toHaveBeenCalledWith('timer');
  });

  it('init twice installs one set of reactions', async () => {
    const { controller, store, notifier } = started();
    controller.init();
    await settle();
    store.start();
    flushSync();
    await vi.advanceTimersByTimeAsync(100);
    expect((notifier as RecordingNotifier).calls.filter((c) => c[0] === 'sync')).toHaveLength(1);
  });
});

describe("the end of a table's extension", () => {
  /** A one-minute round with table 12 given three minutes, through the desktop notifier. */
  async function extendedRound(options: { state?: PermissionState } = {}) {
    const { sender, sent } = recordingSender();
    const sentAt: number[] = [];
    const send = sender.send;
    sender.send = vi.fn(async (...args: Parameters<NotificationSender['send']>) => {
      sentAt.push(Date.now());
      return send(...args);
    });
    const parts = started({ base: 60, notifier: new DesktopNotifier(sender), prefs: { muted: false }, ...options });
    await settle();
    parts.controller.extensions.add(12, 3, T);
    parts.store.start(T);
    flushSync();
    const ends = () => sent.filter((s) => s.body === '卓12 延長終了');
    return { ...parts, sent, sentAt, ends };
  }

  it('is announced once at its time with three beeps, and not again after a reload', async () => {
    const { store, controller, beep, ends, sentAt, sent } = await extendedRound();
    await vi.advanceTimersByTimeAsync(239_000);
    expect(ends()).toEqual([]);
    beep.mockClear();
    await vi.advanceTimersByTimeAsync(1_000);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(ends()).toEqual([{ title: 'Varnel', body: '卓12 延長終了', sound: 'default' }]);
    expect(sentAt[sent.findIndex((s) => s.body === '卓12 延長終了')]).toBe(T + 240_000);
    expect(beep).toHaveBeenCalledExactlyOnceWith(3);
    expect(controller.extensions.extensions[0].notified).toBe(true);

    // The program starts again on the stored state, still in the extension's overtime.
    controller.dispose();
    const store2 = new TimerStore(JSON.parse(JSON.stringify(store.snapshot())));
    const notifier2 = new RecordingNotifier();
    const again = new AlertController({
      store: store2,
      extensions: new TableExtensionStore(store2),
      createNotifier: () => notifier2,
      permissions: () => permissions('granted'),
      beep,
      wakeLock: { acquire: vi.fn(), release: vi.fn() },
    });
    controllers.push(again);
    beep.mockClear();
    again.init();
    await settle();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(again.extensions.extensions).toMatchObject([{ table: 12, notified: true }]);
    expect(notifier2.calls.filter((c) => c[0] !== 'cancelAll' && c[0] !== 'sync')).toEqual([]);
    expect(beep).not.toHaveBeenCalled();
  });

  it('waits out a pause in overtime: the end comes as much later', async () => {
    const { store, ends, sentAt, sent } = await extendedRound();
    await vi.advanceTimersByTimeAsync(100_000);
    store.stop();
    flushSync();
    await vi.advanceTimersByTimeAsync(60_000);
    store.start();
    flushSync();
    await vi.advanceTimersByTimeAsync(139_000);
    expect(ends()).toEqual([]);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(ends()).toHaveLength(1);
    expect(sentAt[sent.findIndex((s) => s.body === '卓12 延長終了')]).toBe(T + 300_000);
  });

  it('with notifications refused it still beeps, and reaches no host', async () => {
    const { beep, ends, controller } = await extendedRound({ state: 'denied' });
    await vi.advanceTimersByTimeAsync(241_000);
    expect(beep).toHaveBeenCalledWith(3);
    expect(ends()).toEqual([]);
    expect(controller.extensions.extensions[0].notified).toBe(true);
  });

  it('one that came while the program was closed is marked without a word', async () => {
    const state = freshTimerState();
    state.baseSeconds = 60;
    state.running = true;
    state.roundStartedAt = T - 600_000;
    state.timers['メインタイマー'] = { startedAt: T - 600_000, pausedRemaining: null };
    const store = new TimerStore(state);
    const extensions = new TableExtensionStore(store, {
      round: 1,
      carriedMs: 0,
      extensions: [
        { table: 12, minutes: 3, source: null, notified: false },
        { table: 4, minutes: 10, source: null, notified: false },
      ],
    });
    const notifier = new RecordingNotifier();
    const beep = vi.fn();
    const controller = new AlertController({
      store,
      extensions,
      createNotifier: () => notifier,
      permissions: () => permissions('granted'),
      beep,
      wakeLock: { acquire: vi.fn(), release: vi.fn() },
      loadPrefs: () => ({ version: 2, enabled: true, secondsBefore: 30, muted: false, haptics: true }),
    });
    controllers.push(controller);
    controller.init();
    await settle();
    await vi.advanceTimersByTimeAsync(100);
    expect(extensions.extensions.map((e) => [e.table, e.notified])).toEqual([
      [12, true],
      [4, false],
    ]);
    expect(beep).not.toHaveBeenCalled();
    expect(notifier.calls.filter((c) => c[0] === 'show')).toEqual([]);
    // The one still running is handed to the notifier for its time.
    const last = notifier.calls.at(-1) as ['sync', TimerAlert[]];
    expect(last[1].map((a) => [a.id, a.at])).toEqual([[10_004, T + 60_000]]);
  });
});
