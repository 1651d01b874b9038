// The navigation's timer readout: the main countdown's remaining time, refreshed on each of its
// whole-second steps while the round runs.
import type { ReadoutContext, ToolReadout } from '../frame/tool';
import { mainTimerKey } from './timerModel';
import type { TimerStore } from './timerStore.svelte';
import { clockText } from './timerView';

export class ReadoutClock {
  now = $state(Date.now());

  constructor(private readonly store: TimerStore) {}

  /** Ticks on the main countdown's second boundaries while running; answers the stop. */
  start(): () => void {
    return $effect.root(() => {
      $effect(() => {
        if (!this.store.running) return;
        let timer: ReturnType<typeof setTimeout>;
        const tick = () => {
          this.now = Date.now();
          const startedAt = this.store.timers[mainTimerKey]?.startedAt;
          const phase = typeof startedAt === 'number' ? (((this.now - startedAt) % 1000) + 1000) % 1000 : 0;
          timer = setTimeout(tick, 1000 - phase + 5);
        };
        tick();
        return () => clearTimeout(timer);
      });
    });
  }

  readout(context: ReadoutContext): ToolReadout | null {
    const store = this.store;
    void this.now;
    const remaining = store.getMainRemaining(Date.now());
    if (!store.running && remaining === store.baseSeconds) return null;
    const text = clockText(remaining);
    return {
      open: `R${store.round} ${text}`,
      collapsed: { kind: 'text', text },
      tab: store.running && context.activePage !== 'timer' ? { kind: 'text', text } : undefined,
    };
  }
}
