// Persistence of the table extensions under one storage key, written whole.
import { readJson, writeJson } from '../frame/storage';
import { type ExtensionState, parseExtensionState } from './tableExtensions';

export const tableExtensionsKey = 'varnel:table-extensions';

/** The stored list of `round`, or an empty one; never throws. */
export function loadTableExtensions(round: number): ExtensionState {
  return parseExtensionState(readJson(tableExtensionsKey, null), round);
}

/** A failed write is dropped: the list in memory stays authoritative for the run. */
export function saveTableExtensions(state: ExtensionState): void {
  writeJson(tableExtensionsKey, state);
}

/**
 * The stored list for the round it names: what a window that only shows the list (the hall
 * window) reads when the main window has changed it. Its view still shows only the current round.
 */
export function loadStoredTableExtensions(fallbackRound: number): ExtensionState {
  const raw = readJson(tableExtensionsKey, null);
  const stored = typeof raw === 'object' && raw !== null ? (raw as Record<string, unknown>).round : undefined;
  return parseExtensionState(raw, typeof stored === 'number' ? stored : fallbackRound);
}
