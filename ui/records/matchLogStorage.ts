// The match log's one storage key, read once when the page is built and written whole after every change.
import { readJson } from '../frame/storage';
import { readMatchLog, type MatchLogState } from './matchLog';
import { writeChecked } from './storedWrite';

export const matchLogKey = 'varnel:match-log';

export function loadMatchLog(): MatchLogState {
  return readMatchLog(readJson(matchLogKey, null));
}

/** True when the state is stored. */
export function saveMatchLog(state: MatchLogState): boolean {
  return writeChecked(matchLogKey, state);
}
