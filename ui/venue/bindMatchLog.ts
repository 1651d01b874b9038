// This laptop's match log and its table's document in the session, both ways. The local log has
// no table of its own, so the laptop names one. Two matches are never merged field by field: the
// binding waits until it knows the session's copy (on a joined laptop, until the hub answered for
// the table), and when both hold a different match the user chooses which one the table keeps.
// Once bound, each save on this laptop goes in as the fields it changed, and each change from the
// network replaces the stored log.
import type * as Y from 'yjs';
import { defaultMatchLog, keepCurrentRecord, readMatchLog, type MatchLogState } from '../records/matchLog';
import { loadMatchLog, onMatchLogSaved, replaceMatchLog } from '../records/matchLogStorage';
import { hasMatchLog, matchLogOf, type VenueDocs, writeMatchLog } from './sync/docs';
import { type ChannelName, isTable, matchLogChannel } from './sync/frame';

import type { TableShare } from './venueState.svelte';

export interface MatchLogBindingOptions {
  docs: VenueDocs;
  isRemote: (origin: unknown) => boolean;
  /** Whether the table's document holds the session's copy: at once on the hub, after its answer on a peer. */
  ready: (channel: ChannelName) => boolean;
  report: (share: TableShare) => void;
}

function sameLog(a: MatchLogState, b: MatchLogState): boolean {
  return JSON.stringify(readMatchLog(a)) === JSON.stringify(readMatchLog(b));
}

/** Nothing written yet: a first start, or a log just cleared (the page keeps its first record). */
export function isFreshLog(state: MatchLogState): boolean {
  const fresh = defaultMatchLog();
  return sameLog(state, fresh) || sameLog(state, keepCurrentRecord(fresh));
}

export class MatchLogBinding {
  private table: number | null = null;
  private share: TableShare = 'off';
  private unbind: (() => void) | null = null;

  constructor(private readonly options: MatchLogBindingOptions) {}

  get current(): { table: number | null; share: TableShare } {
    return { table: this.table, share: this.share };
  }

  /** Names this laptop's table, or none; a change of table unbinds the old one first. */
  setTable(table: number | null): void {
    const next = table !== null && isTable(table) ? table : null;
    if (next === this.table && this.share !== 'off') return;
    this.stop();
    this.table = next;
    // Made now, so that a joined laptop asks the hub for the table at once.
    if (next !== null) this.options.docs.matchLog(next);
    this.check();
  }

  /** Moves a waiting table on once the session's copy is known; call after every frame. */
  check(): void {
    if (this.table === null) return this.set('off');
    if (this.share === 'shared' || this.share === 'conflict') return;
    if (!this.options.ready(matchLogChannel(this.table))) return this.set('waiting');
    const doc = this.options.docs.matchLog(this.table);
    const local = loadMatchLog();
    if (!hasMatchLog(doc)) {
      writeMatchLog(doc, local);
      return this.bind(doc);
    }
    const session = matchLogOf(doc);
    if (sameLog(session, local) || isFreshLog(local)) {
      replaceMatchLog(session);
      return this.bind(doc);
    }
    this.set('conflict');
  }

  /** The user's choice for a table whose session copy is another match. */
  resolve(keep: 'session' | 'local'): void {
    if (this.share !== 'conflict' || this.table === null) return;
    const doc = this.options.docs.matchLog(this.table);
    if (keep === 'local') writeMatchLog(doc, loadMatchLog());
    else replaceMatchLog(matchLogOf(doc));
    this.bind(doc);
  }

  stop(): void {
    this.unbind?.();
    this.unbind = null;
    this.set('off');
  }

  private bind(doc: Y.Doc): void {
    const onUpdate = (_update: Uint8Array, origin: unknown) => {
      if (this.options.isRemote(origin)) replaceMatchLog(matchLogOf(doc));
    };
    doc.on('update', onUpdate);
    const stopSaves = onMatchLogSaved((state) => writeMatchLog(doc, state));
    this.unbind = () => {
      stopSaves();
      doc.off('update', onUpdate);
    };
    this.set('shared');
  }

  private set(share: TableShare): void {
    if (share === this.share) return;
    this.share = share;
    this.options.report(share);
  }
}
