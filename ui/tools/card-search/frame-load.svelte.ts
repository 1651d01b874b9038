// Whether one search frame has shown its page. A cross-origin frame reports no load error, so
// a failure is known only from the clock (no load event in time) or from the network being down.

/** `timeout`: no load in time; `offline`: the browser knows the network is down. */
export type FrameStatus = 'loading' | 'loaded' | 'timeout' | 'offline';

/** Long enough for the official site on a crowded hall's network. */
export const FRAME_LOAD_TIMEOUT_MS = 20_000;

export function networkUp(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

export class FrameLoad {
  status = $state<FrameStatus>('loading');
  /** Grows with every retry; the page builds the frame afresh for each value. */
  attempt = $state(0);

  #timer: ReturnType<typeof setTimeout> | undefined;
  readonly #timeoutMs: number;
  readonly #online: () => boolean;

  constructor(timeoutMs = FRAME_LOAD_TIMEOUT_MS, online: () => boolean = networkUp) {
    this.#timeoutMs = timeoutMs;
    this.#online = online;
  }

  /**
   * A frame started loading an address: watch it until it loads or the time runs out. The answer
   * ends this watch only, so a frame torn down after its successor began does not end the new one.
   */
  begin(): () => void {
    this.stop();
    if (!this.#online()) {
      this.status = 'offline';
      return () => {};
    }
    this.status = 'loading';
    const timer = setTimeout(() => {
      this.#timer = undefined;
      if (this.status === 'loading') this.status = 'timeout';
    }, this.#timeoutMs);
    this.#timer = timer;
    return () => {
      if (this.#timer === timer) this.stop();
    };
  }

  /** The frame's load event. Offline, that is the engine's own error page, not the site. */
  loaded(): void {
    if (!this.#online()) {
      this.wentOffline();
      return;
    }
    this.stop();
    this.status = 'loaded';
  }

  /** Builds the frame again; the caller's next `begin` watches the new one. */
  retry(): void {
    this.stop();
    this.status = this.#online() ? 'loading' : 'offline';
    this.attempt += 1;
  }

  /** A page already shown stays: it is still worth reading without a network. */
  wentOffline(): void {
    if (this.status === 'loaded') return;
    this.stop();
    this.status = 'offline';
  }

  /** Back online: a frame that could not load tries again by itself. */
  cameOnline(): void {
    if (this.status === 'offline' || this.status === 'timeout') this.retry();
  }

  stop(): void {
    clearTimeout(this.#timer);
    this.#timer = undefined;
  }
}
