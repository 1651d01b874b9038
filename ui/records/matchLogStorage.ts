// The match log's one storage key, read once when the page is built and written whole after every change.
import { readJson } from '../frame/storage';
import { readMatchLog, type MatchLogState } from './matchLog';
import { writeChecked } from './storedWrite';

export const matchLogKey = 'varnel:match-log';

export function loadMatchLog(): MatchLogState {
  return readMatchLog(readJson(matchLogKey, null));
}

type SaveListener = (state: MatchLogState) => void;
const saveListeners = new Set<SaveListener>();

/** Hears every state this page saves (the venue session passes it on); answers a stop. */
export function onMatchLogSaved(listener: SaveListener): () => void {
  saveListeners.add(listener);
  return () => saveListeners.delete(listener);
}

/** True when the state is stored. */
export function saveMatchLog(state: MatchLogState): boolean {
  const stored = writeChecked(matchLogKey, state);
  for (const listener of saveListeners) listener(state);
  return stored;
}

/** Sent on the window when the log changed from elsewhere (another laptop at the same table). */
export const matchLogReplacedEvent = 'varnel:match-log-replaced';

/** Stores a log that came from elsewhere and tells the open page; not heard by onMatchLogSaved. */
export function replaceMatchLog(state: MatchLogState): boolean {
  const stored = writeChecked(matchLogKey, state);
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(matchLogReplacedEvent));
  return stored;
}
