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
