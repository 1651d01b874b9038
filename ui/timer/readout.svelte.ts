// The navigation's timer readout: the main countdown's remaining time, refreshed on the page's
// shared clock (just after each whole-second step) while the round runs.
import type { ReadoutContext, ToolReadout } from '../frame/tool';
import type { Ticker } from './ticker.svelte';
import type { TimerStore } from './timerStore.svelte';
import { clockText } from './timerView';

export class ReadoutClock {
  constructor(
    private readonly store: TimerStore,
    private readonly ticker: Ticker,
  ) {}

  readout(context: ReadoutContext): ToolReadout | null {
    const store = this.store;
    const remaining = store.getMainRemaining(store.running ? this.ticker.now() : Date.now());
    if (!store.running && remaining === store.baseSeconds) return null;
    const text = clockText(remaining);
    return {
      open: `R${store.round} ${text}`,
      collapsed: { kind: 'text', text },
      tab: store.running && context.activePage !== 'timer' ? { kind: 'text', text } : undefined,
    };
  }
}
