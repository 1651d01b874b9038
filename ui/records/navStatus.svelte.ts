// The navigation's ruling readout: how many ruling entries are saved. One object for the whole run;
// it only reads the ruling log's storage.
import { readText } from '../frame/storage';
import { logCount } from './ruling';
import { rulingLogKey } from './rulingStorage';

export const countPollMs = 3000;

export class NavStatus {
  rulingLogCount = $state(0);

  #lastLogText: string | null = null;
  #stop: (() => void) | null = null;

  constructor() {
    this.refreshCount();
  }

  /** Re-reads the stored log's length; an unchanged text is not parsed again (the log may be large). */
  refreshCount(): void {
    const text = readText(rulingLogKey);
    if (text === this.#lastLogText) return;
    this.#lastLogText = text;
    let parsed: unknown = null;
    try {
      parsed = text ? JSON.parse(text) : null;
    } catch {
      parsed = null;
    }
    this.rulingLogCount = logCount(parsed);
  }

  /** Starts polling once; later calls share the running poll. Answers a stop. */
  start(): () => void {
    if (!this.#stop) {
      this.refreshCount();
      const poll = setInterval(() => this.refreshCount(), countPollMs);
      this.#stop = () => {
        clearInterval(poll);
        this.#stop = null;
      };
    }
    return () => this.#stop?.();
  }
}

/** The one readout source of the program. */
export const navStatus = new NavStatus();
