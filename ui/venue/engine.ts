// Stands in for the sync engine until it lands: a session opens and closes, nothing syncs.
import type { VenueEngineHandle, VenueState } from './venueState.svelte';

export function startEngine(_state: VenueState, _mode: 'hosting' | 'joined'): VenueEngineHandle {
  return { receive() {}, stop() {} };
}
