// The navigation's readouts: how many ruling entries are saved and what the main countdown shows.
// One object for the whole run; it only reads other tools' storage and state.
import { untrack } from 'svelte';
import { readText } from '../frame/storage';
import { timerStore } from '../timer/timerStore.svelte';
import { logCount } from './ruling';
import { rulingLogKey } from './rulingStorage';

/** What the readout needs of the round timer. */
export interface TimerSource {
  readonly running: boolean;
  getMainRemaining(): number;
}

export const countPollMs = 3000;
export const tickMs = 1000;

export class NavStatus {
  rulingLogCount = $state(0);
  remaining = $state(0);

  #timer: TimerSource;
  #lastLogText: string | null = null;
  #stop: (() => void) | null = null;

  constructor(timer: TimerSource) {
    this.#timer = timer;
    this.remaining = untrack(() => timer.getMainRemaining());
    this.refreshCount();
  }

  /** Whole minutes, at least two digits. */
  get mm(): string {
    return String(Math.floor(Math.max(0, this.remaining) / 60)).padStart(2, '0');
  }

  get ss(): string {
    return String(Math.max(0, this.remaining) % 60).padStart(2, '0');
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
      const timer = this.#timer;
      const stopEffects = $effect.root(() => {
        $effect(() => {
          // Reading the remaining time subscribes to every timer field it depends on.
          this.remaining = timer.getMainRemaining();
          if (!timer.running) return;
          const tick = setInterval(() => {
            this.remaining = untrack(() => timer.getMainRemaining());
          }, tickMs);
          return () => clearInterval(tick);
        });
      });
      this.#stop = () => {
        clearInterval(poll);
        stopEffects();
        this.#stop = null;
      };
    }
    return () => this.#stop?.();
  }
}

/** The one readout source of the program, fed by the process-wide timer. */
export const navStatus = new NavStatus(timerStore);
