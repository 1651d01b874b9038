// One refresh clock for every countdown on screen. It ticks every 200 ms in step with the main
// countdown's whole-second steps, so the cards and the navigation's readout change in the same
// frame, as the second they show begins. It runs only while something on screen reads it.
import { createSubscriber } from 'svelte/reactivity';
import { mainTimerKey } from './timerModel';
import { timerStore } from './timerStore.svelte';

export const refreshMs = 200;
/** Delay from `now` to the next tick: the next multiple of `refreshMs` counted from `origin`. */
export function nextTickDelay(now: number, origin: number): number {
  const phase = (((now - origin) % refreshMs) + refreshMs) % refreshMs;
  return refreshMs - phase;
}

export class Ticker {
  readonly #subscribe: () => void;

  /** `origin` answers the main countdown's start (epoch ms), or null to tick from the first read. */
  constructor(origin: () => number | null) {
    this.#subscribe = createSubscriber((update) => {
      const firstRead = Date.now();
      let timer: ReturnType<typeof setTimeout>;
      const schedule = () => {
        timer = setTimeout(
          () => {
            update();
            schedule();
          },
          nextTickDelay(Date.now(), origin() ?? firstRead),
        );
      };
      schedule();
      return () => clearTimeout(timer);
    });
  }

  /** The current time; read inside a reactive scope, it is read again on every tick. */
  now(): number {
    this.#subscribe();
    return Date.now();
  }
}

/** The page's clock, in step with the main countdown. */
export const timerTicker = new Ticker(() => {
  const startedAt = timerStore.timers[mainTimerKey]?.startedAt;
  return typeof startedAt === 'number' ? startedAt : null;
});
