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

/** True when the log is stored. */
export function saveLog(log: readonly RulingEntry[]): boolean {
  return writeChecked(rulingLogKey, log);
}
