// The ruling log and the session's rulings document, both ways. The local log joins the session
// when the binding starts; after that each save on this laptop goes in as the entries it changed
// (a removal as a tombstone), and each change from the network replaces the stored log.
import type * as Y from 'yjs';
import type { RulingEntry } from '../records/ruling';
import { currentRound, loadLog, onLogSaved, replaceLog } from '../records/rulingStorage';
import { deleteRuling, mergeRulingLog, rulingLog, saveRuling } from './sync/docs';

export interface RulingsBindingOptions {
  doc: Y.Doc;
  /** Who deletes, as the history shows it. */
  deviceName: string;
  isRemote: (origin: unknown) => boolean;
  now?: () => number;
}

/** Writes into the document what differs between its live log and `log`. */
export function writeLocalLog(doc: Y.Doc, log: readonly RulingEntry[], by: string, at: number, round: string): void {
  const live = new Map(rulingLog(doc, round).map((e) => [e.id, e]));
  const kept = new Set<string>();
  doc.transact(() => {
    // Oldest first, so that new entries stack in the local order.
    for (let i = log.length - 1; i >= 0; i--) {
      const entry = log[i]!;
      kept.add(entry.id);
      const current = live.get(entry.id);
      if (!current || JSON.stringify(current) !== JSON.stringify(entry)) saveRuling(doc, entry);
    }
    for (const id of live.keys()) if (!kept.has(id)) deleteRuling(doc, id, at, by, round);
  });
}

export function bindRulings(options: RulingsBindingOptions): () => void {
  const { doc } = options;
  const now = options.now ?? Date.now;
  mergeRulingLog(doc, loadLog(), currentRound());
  const mirror = () => replaceLog(rulingLog(doc, currentRound()));
  mirror();
  const onUpdate = (_update: Uint8Array, origin: unknown) => {
    if (options.isRemote(origin)) mirror();
  };
  doc.on('update', onUpdate);
  const stopSaves = onLogSaved((log) => writeLocalLog(doc, log, options.deviceName, now(), currentRound()));
  return () => {
    stopSaves();
    doc.off('update', onUpdate);
  };
}
