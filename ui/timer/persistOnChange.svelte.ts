import type { TimerStore } from './timerStore.svelte';

/** Writes the store once after every operation that changed it (and once at once). */
export function persistOnChange(store: TimerStore): () => void {
  return $effect.root(() => {
    $effect(() => store.persist());
  });
}
