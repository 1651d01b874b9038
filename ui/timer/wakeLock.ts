// Keeps the display awake for named holders ("timer", "qr-scan"). One platform lock is held while
// any holder remains. On the desktop the host takes an idle inhibition; elsewhere the page's own
// screen wake lock is used, which the platform may end by itself (a hidden window).
import { host, isDesktop } from '../frame/host';

export interface PlatformWakeLock {
  release(): Promise<void> | void;
  /** Called when the platform ends the lock by itself. */
  onLost(callback: () => void): void;
}

/** Asks the platform to keep the display on; null where it cannot. */
export type WakeLockRequest = () => Promise<PlatformWakeLock | null>;

const desktopRequest: WakeLockRequest = async () => {
  await host.acquireWakeLock();
  return {
    release: async () => {
      await host.releaseWakeLock();
    },
    onLost: () => {},
  };
};

const browserRequest: WakeLockRequest = async () => {
  const api = typeof navigator !== 'undefined' ? navigator.wakeLock : undefined;
  if (!api || typeof api.request !== 'function') return null;
  const sentinel = await api.request('screen');
  return {
    release: () => sentinel.release(),
    onLost: (callback) => sentinel.addEventListener('release', callback, { once: true }),
  };
};

export class WakeLockHolders {
  private readonly holders = new Set<string>();
  private lock: PlatformWakeLock | null = null;
  private held = false;
  private pending: Promise<void> | null = null;

  constructor(
    private readonly request: () => WakeLockRequest = () => (isDesktop() ? desktopRequest : browserRequest),
  ) {}

  get isHeld(): boolean {
    return this.held;
  }

  get holderNames(): string[] {
    return [...this.holders];
  }

  /** Adds the holder; takes the platform lock when none is held. Never rejects. */
  acquire(name: string): Promise<void> {
    this.holders.add(name);
    if (this.held) return this.pending ?? Promise.resolve();
    this.held = true;
    const attempt = this.take();
    this.pending = attempt;
    return attempt;
  }

  /** Drops the holder; releases the platform lock when none is left. Never rejects. */
  async release(name: string): Promise<void> {
    this.holders.delete(name);
    if (this.holders.size > 0 || !this.lock) return;
    await this.drop();
  }

  private async take(): Promise<void> {
    let lock: PlatformWakeLock | null = null;
    try {
      lock = await this.request()();
    } catch {
      lock = null;
    }
    this.pending = null;
    if (!lock) {
      this.held = false;
      return;
    }
    this.lock = lock;
    lock.onLost(() => {
      if (this.lock !== lock) return;
      this.lock = null;
      this.held = false;
    });
    // Every holder left while the request was under way.
    if (this.holders.size === 0) await this.drop();
  }

  private async drop(): Promise<void> {
    const lock = this.lock;
    this.lock = null;
    this.held = false;
    try {
      await lock?.release();
    } catch {
      // The display may sleep again either way.
    }
  }
}

const wakeLock = new WakeLockHolders();

export function acquireWakeLock(name: string): Promise<void> {
  return wakeLock.acquire(name);
}

export function releaseWakeLock(name: string): Promise<void> {
  return wakeLock.release(name);
}
