// Persistence of the round timer under one storage key, written whole.
import { readJson, writeJson } from '../frame/storage';
import { parseTimerState, serializeTimerState, type TimerState } from './timerModel';

export const timerStateKey = 'varnel:timer-state';

/** The stored state laid over the fresh one; never throws. Does not touch the store. */
export function loadTimerState(): TimerState {
  return parseTimerState(readJson(timerStateKey, null));
}

/** Writes the six fields as one JSON text; a failed write is dropped. */
export function saveTimerState(state: TimerState): void {
  writeJson(timerStateKey, serializeTimerState(state));
}
