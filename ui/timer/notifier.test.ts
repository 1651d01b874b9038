import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type TimerAlert, alertBody, alertId } from './alerts';
import { DesktopNotifier, type NotificationSender } from './notifier';
import { WakeLockHolders, type PlatformWakeLock } from './wakeLock';

const T = Date.UTC(2026, 8, 6, 5, 0, 0);

function alert(key: '残り10分まで' | 'メインタイマー', at: number, sound = false): TimerAlert {
  return {
    id: alertId(key, 'expire'),
    key,
    kind: 'expire',
    at,
    title: 'Varnel',
    body: alertBody(key, 'expire'),
    sound,
  };
}

function sender(overrides: Partial<NotificationSender> = {}) {
  const sent: unknown[][] = [];
  const s: NotificationSender = {
    isPermissionGranted: async () => true,
    requestPermission: async () => 'granted',
    send: async (...args) => void sent.push(args.filter((a) => a !== undefined)),
    ...overrides,
  };
  return { s, sent };
}

let notifiers: DesktopNotifier[] = [];
function make(s: NotificationSender) {
  const n = new DesktopNotifier(s);
  notifiers.push(n);
  return n;
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T);
});
afterEach(() => {
  notifiers.forEach((n) => n.dispose());
  notifiers = [];
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('DesktopNotifier', () => {
  it('arms one timer per alert and sends each at its time, with sound only when asked', async () => {
    const { s, sent } = sender();
    const n = make(s);
    n.sync([alert('残り10分まで', T + 1000, true), alert('メインタイマー', T + 2000)]);
    expect(n.armedKeys).toEqual([`1012:${T + 1000}`, `1002:${T + 2000}`]);
    await vi.advanceTimersByTimeAsync(999);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([['Varnel', '残り10分まで 終了しました', 'default']]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toEqual([
      ['Varnel', '残り10分まで 終了しました', 'default'],
      ['Varnel', 'メインタイマー 終了しました'],
    ]);
    expect(n.armedKeys).toEqual([]);
  });

  it('a timer held back while hidden is corrected by the 15 s re-arm', async () => {
    const { s, sent } = sender();
    const n = make(s);
    n.sync([alert('メインタイマー', T + 60_000)]);
    // A throttled page: the clock has passed the due time, the alert's own 60 s timer has not run.
    vi.setSystemTime(T + 61_000);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1); // the 15 s re-check
    expect(sent).toEqual([['Varnel', 'メインタイマー 終了しました']]);
  });

  it.each(['focus', 'visibilitychange'])('%s re-arms and sends an alert whose time has passed', async (event) => {
    const { s, sent } = sender();
    const n = make(s);
    n.sync([alert('メインタイマー', T + 60_000)]);
    vi.setSystemTime(T + 60_500);
    (event === 'focus' ? window : document).dispatchEvent(new Event(event));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(1);
  });

  it('a delivery key is sent once for the life of the page; another due time is another delivery', async () => {
    const { s, sent } = sender();
    const n = make(s);
    const a = alert('メインタイマー', T + 1000);
    n.sync([a]);
    n.show(a);
    n.show(a);
    n.sync([a]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent).toHaveLength(1);
    n.show({ ...a, at: T + 9000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(2);
  });

  it('cancelAll stops every timer and the re-check', async () => {
    const { s, sent } = sender();
    const n = make(s);
    n.sync([alert('メインタイマー', T + 1000)]);
    n.cancelAll();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(sent).toEqual([]);
  });

  it('asks for permission when the host reports none, and sends nothing when refused', async () => {
    const requestPermission = vi.fn(async () => 'denied');
    const { s, sent } = sender({ isPermissionGranted: async () => false, requestPermission });
    make(s).show(alert('メインタイマー', T));
    await vi.advanceTimersByTimeAsync(0);
    expect(requestPermission).toHaveBeenCalledOnce();
    expect(sent).toEqual([]);
  });

  it('asks whether it may notify when alerts are planned, so the first one goes straight out', async () => {
    const isPermissionGranted = vi.fn(async () => true);
    const { s, sent } = sender({ isPermissionGranted });
    const n = make(s);
    n.sync([alert('メインタイマー', T + 5000)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(isPermissionGranted).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(5000);
    expect(sent).toHaveLength(1);
    expect(isPermissionGranted).toHaveBeenCalledOnce();
  });

  it('once granted, sends each later alert without asking the host again', async () => {
    const isPermissionGranted = vi.fn(async () => true);
    const { s, sent } = sender({ isPermissionGranted });
    const n = make(s);
    n.show(alert('メインタイマー', T));
    await vi.advanceTimersByTimeAsync(0);
    n.show(alert('残り10分まで', T));
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(2);
    expect(isPermissionGranted).toHaveBeenCalledOnce();
  });

  it('a failed delivery is logged and not retried', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const send = vi.fn(async () => Promise.reject(new Error('bus gone')));
    const { s } = sender({ send });
    const n = make(s);
    const a = alert('メインタイマー', T + 10);
    n.sync([a]);
    await vi.advanceTimersByTimeAsync(20);
    n.show(a);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(send).toHaveBeenCalledOnce();
    expect(warn).toHaveBeenCalledWith('[notif] desktop delivery failed', expect.any(Error));
  });
});

describe('wake-lock holders', () => {
  function platform() {
    const locks: { released: boolean; lose: () => void }[] = [];
    let answer: ((lock: PlatformWakeLock | null) => void) | null = null;
    const request = vi.fn(
      () =>
        new Promise<PlatformWakeLock | null>((resolve) => {
          answer = resolve;
        }),
    );
    const grant = () => {
      const entry = { released: false, lose: () => {} };
      locks.push(entry);
      answer?.({ release: () => void (entry.released = true), onLost: (cb) => (entry.lose = cb) });
    };
    return { holders: new WakeLockHolders(() => request), request, grant, locks, refuse: () => answer?.(null) };
  }

  it('holds one lock for any number of holders and releases it with the last', async () => {
    const p = platform();
    const first = p.holders.acquire('timer');
    void p.holders.acquire('qr-scan');
    p.grant();
    await first;
    expect(p.request).toHaveBeenCalledOnce();
    await p.holders.release('timer');
    expect(p.locks[0].released).toBe(false);
    await p.holders.release('qr-scan');
    expect(p.locks[0].released).toBe(true);
    expect(p.holders.isHeld).toBe(false);
  });

  it('drops the lock at once when every holder left while the request was under way', async () => {
    const p = platform();
    const taking = p.holders.acquire('qr-scan');
    await p.holders.release('qr-scan');
    p.grant();
    await taking;
    expect(p.locks[0].released).toBe(true);
    expect(p.holders.isHeld).toBe(false);
  });

  it('a lock the platform ends is taken again at the next acquire', async () => {
    const p = platform();
    const taking = p.holders.acquire('timer');
    p.grant();
    await taking;
    p.locks[0].lose();
    expect(p.holders.isHeld).toBe(false);
    const again = p.holders.acquire('timer');
    p.grant();
    await again;
    expect(p.request).toHaveBeenCalledTimes(2);
    expect(p.holders.isHeld).toBe(true);
  });

  it('a platform without a lock leaves it not held', async () => {
    const p = platform();
    const taking = p.holders.acquire('timer');
    p.refuse();
    await taking;
    expect(p.holders.isHeld).toBe(false);
  });

  it('a failing platform leaves it not held and never rejects', async () => {
    const holders = new WakeLockHolders(() => async () => Promise.reject(new Error('not allowed')));
    await expect(holders.acquire('timer')).resolves.toBeUndefined();
    expect(holders.isHeld).toBe(false);
  });
});
