// The match log's one storage key, read once when the page is built and written whole after every change.
import { readJson, writeJson } from '../frame/storage';
import { readMatchLog, type MatchLogState } from './matchLog';

export const matchLogKey = 'varnel:match-log';

export function loadMatchLog(): MatchLogState {
  return readMatchLog(readJson(matchLogKey, null));
}

export function saveMatchLog(state: MatchLogState): void {
  writeJson(matchLogKey, state);
}
