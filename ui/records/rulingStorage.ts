// The ruling record's storage: the form as a draft and the saved entries, each written whole.
import { readJson, removeKey, writeJson } from '../frame/storage';
import { loadTimerState } from '../timer/timerState';
import { newEntryId, readDraft, readLog, type RulingDraft, type RulingEntry } from './ruling';
import { writeChecked } from './storedWrite';

export const rulingDraftKey = 'varnel:ruling-draft';
export const rulingLogKey = 'varnel:ruling-log';

/** The timer's round as stored at this moment, as text; 1 when absent or unreadable. */
export function currentRound(): string {
  return String(loadTimerState().round);
}

export function loadDraft(): RulingDraft {
  return readDraft(readJson(rulingDraftKey, null), currentRound());
}

export function saveDraft(draft: RulingDraft): void {
  writeJson(rulingDraftKey, draft);
}

export function removeDraft(): void {
  removeKey(rulingDraftKey);
}

export function loadLog(): RulingEntry[] {
  return readLog(readJson(rulingLogKey, null), currentRound(), newEntryId);
}

type LogListener = (log: readonly RulingEntry[]) => void;
const saveListeners = new Set<LogListener>();

/** Hears every log this page saves (the venue session passes it on); answers a stop. */
export function onLogSaved(listener: LogListener): () => void {
  saveListeners.add(listener);
  return () => saveListeners.delete(listener);
}

/** True when the log is stored. */
export function saveLog(log: readonly RulingEntry[]): boolean {
  const stored = writeChecked(rulingLogKey, log);
  for (const listener of saveListeners) listener(log);
  return stored;
}

/** Sent on the window when the log changed from elsewhere (another staff laptop). */
export const logReplacedEvent = 'varnel:ruling-log-replaced';

/** Stores a log that came from elsewhere and tells the open page; not heard by onLogSaved. */
export function replaceLog(log: readonly RulingEntry[]): boolean {
  const stored = writeChecked(rulingLogKey, log);
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(logReplacedEvent));
  return stored;
}
