// A session's shared documents, one Y.Doc per channel, and the way between them and the shapes the
// page stores. Values in the documents are plain JSON; everything read back is checked as if it
// came from the network, because it did.
//
// - "clock": map "clock", key "round": the SharedClock, replaced whole.
// - "rulings": map "entries", key = entry id: the entry and its place in the log; map "deleted",
//   key = entry id: when and by whom it was deleted. A deletion keeps the entry's last content, and
//   lives apart from it so that no write of the entry made meanwhile elsewhere can undo it: an
//   entry is deleted when its deletion is not older than its content. Concurrent writes of one
//   entry's content end alike everywhere with Yjs's winner for a map key, the write of the
//   document with the higher client id (entries' times come from laptops' own clocks, which may
//   be seconds apart, so they cannot decide it). Writes of different ids all stay.
// - "match-log/<table>": map "log", one key per top-level field of MatchLogState. Concurrent
//   writes of different fields all stay; of the same field, Yjs's winner as above.
import * as Y from 'yjs';
import { type MatchLogState, readMatchLog } from '../../records/matchLog';
import { type RulingEntry, readEntry } from '../../records/ruling';
import { type SharedClock, parseSharedClock } from '../venueClock';
import {
  type ChannelName,
  clockChannel,
  isTable,
  matchLogChannel,
  parseChannel,
  rulingsChannel,
  tableOf,
} from './frame';

const clockMapName = 'clock';
const clockKey = 'round';
const rulingsMapName = 'entries';
const deletionsMapName = 'deleted';
const matchLogMapName = 'log';

export type DocListener = (channel: ChannelName, doc: Y.Doc) => void;

/** The clock, the ruling log and every match log this page holds. */
export class VenueDocs {
  readonly clock: Y.Doc;
  readonly rulings: Y.Doc;
  private readonly tables = new Map<number, Y.Doc>();
  private readonly listeners = new Set<DocListener>();

  constructor() {
    this.clock = newDoc(clockMapName);
    this.rulings = newDoc(rulingsMapName);
    this.rulings.getMap(deletionsMapName);
  }

  /** The table's match log, made empty the first time it is asked for. */
  matchLog(table: number): Y.Doc {
    const channel = matchLogChannel(table);
    let doc = this.tables.get(table);
    if (!doc) {
      doc = newDoc(matchLogMapName);
      this.tables.set(table, doc);
      for (const listener of this.listeners) listener(channel, doc);
    }
    return doc;
  }

  /** The channel's document, made if it is a match log not held yet. */
  doc(channel: ChannelName): Y.Doc {
    if (channel === clockChannel) return this.clock;
    if (channel === rulingsChannel) return this.rulings;
    return this.matchLog(tableOf(channel)!);
  }

  /** Without making one. */
  find(channel: ChannelName): Y.Doc | undefined {
    if (channel === clockChannel) return this.clock;
    if (channel === rulingsChannel) return this.rulings;
    return this.tables.get(tableOf(channel)!);
  }

  tableNumbers(): number[] {
    return [...this.tables.keys()].sort((a, b) => a - b);
  }

  entries(): [ChannelName, Y.Doc][] {
    return [
      [clockChannel, this.clock],
      [rulingsChannel, this.rulings],
      ...this.tableNumbers().map((t): [ChannelName, Y.Doc] => [matchLogChannel(t), this.tables.get(t)!]),
    ];
  }

  /** Calls `listener` for every document held now and for each one made later. */
  onDoc(listener: DocListener): () => void {
    this.listeners.add(listener);
    for (const [channel, doc] of this.entries()) listener(channel, doc);
    return () => this.listeners.delete(listener);
  }

  /** Every document as a Yjs update, to keep between runs. */
  encodeState(): Record<string, Uint8Array> {
    return Object.fromEntries(this.entries().map(([channel, doc]) => [channel, Y.encodeStateAsUpdate(doc)]));
  }

  /** Documents kept by encodeState; an unknown name or an unreadable update is left out. */
  static fromState(state: Record<string, Uint8Array>): VenueDocs {
    const docs = new VenueDocs();
    for (const [name, update] of Object.entries(state)) {
      const channel = parseChannel(name);
      if (channel === null || !(update instanceof Uint8Array)) continue;
      try {
        Y.decodeUpdate(update);
        Y.applyUpdate(docs.doc(channel), update);
      } catch {
        // A damaged copy of one document must not cost the others.
      }
    }
    return docs;
  }
}

function newDoc(mapName: string): Y.Doc {
  const doc = new Y.Doc();
  // Defined before any update arrives, so that none can make the name another type.
  doc.getMap(mapName);
  return doc;
}

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isTime(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// ---- Clock -------------------------------------------------------------------------------------------

export function writeClock(doc: Y.Doc, clock: SharedClock): void {
  doc.transact(() => doc.getMap(clockMapName).set(clockKey, { ...clock }));
}

/** The shared round, or null when there is none or it is not a valid one. */
export function readClock(doc: Y.Doc): SharedClock | null {
  return parseSharedClock(doc.getMap(clockMapName).get(clockKey));
}

/** The hosting page's round becomes the session's, unless the session already has a valid one. */
export function seedClock(doc: Y.Doc, clock: SharedClock): boolean {
  if (readClock(doc) !== null) return false;
  writeClock(doc, clock);
  return true;
}

// ---- Rulings --------------------------------------------------------------------------------------------

export interface SharedRuling {
  entry: RulingEntry;
  /** Place in the log, highest first; kept when the entry is corrected, as the local log does. */
  rank: number;
  /** Set on deletion; the entry keeps its last content so the history can still show it. */
  deletedAt: number | null;
  deletedBy: string | null;
}

function rulingsMap(doc: Y.Doc): Y.Map<unknown> {
  return doc.getMap(rulingsMapName);
}

function deletionsMap(doc: Y.Doc): Y.Map<unknown> {
  return doc.getMap(deletionsMapName);
}

interface Deletion {
  at: number;
  by: string | null;
}

/** The entry's deletion: its own record, or one kept inside the entry by an earlier version. */
function readDeletion(doc: Y.Doc, id: string, value: Loose): Deletion | null {
  const own = deletionsMap(doc).get(id);
  const found: Deletion[] = [];
  if (isObject(own) && isTime(own.at)) found.push({ at: own.at, by: typeof own.by === 'string' ? own.by : null });
  if (isTime(value.deletedAt))
    found.push({ at: value.deletedAt, by: typeof value.deletedBy === 'string' ? value.deletedBy : null });
  if (found.length === 0) return null;
  return found.reduce((a, b) => (b.at > a.at ? b : a));
}

/**
 * One value of the map, or null when it is not one. The entry is read as the stored log reads
 * its entries; its id is always the key, whatever the value says.
 */
function readShared(doc: Y.Doc, id: string, value: unknown, currentRound: string): SharedRuling | null {
  if (id === '' || !isObject(value) || !isTime(value.rank)) return null;
  const entry = readEntry(value.entry, currentRound, () => id);
  if (entry === null) return null;
  entry.id = id;
  // A deletion older than the content was undone by a later correction.
  const deletion = readDeletion(doc, id, value);
  const deleted = deletion !== null && deletion.at >= entry.timestamp;
  return {
    entry,
    rank: value.rank,
    deletedAt: deleted ? deletion.at : null,
    deletedBy: deleted ? deletion.by : null,
  };
}

/** The entry's own time of its last change: the save, or the deletion. */
function changedAt(shared: SharedRuling): number {
  return shared.deletedAt ?? shared.entry.timestamp;
}

function byRank(a: SharedRuling, b: SharedRuling): number {
  if (a.rank !== b.rank) return b.rank - a.rank;
  return a.entry.id < b.entry.id ? -1 : a.entry.id > b.entry.id ? 1 : 0;
}

/** Every entry, deleted ones included, in the log's order. */
export function readRulings(doc: Y.Doc, currentRound: string): SharedRuling[] {
  const out: SharedRuling[] = [];
  for (const [id, value] of rulingsMap(doc).entries()) {
    const shared = readShared(doc, id, value, currentRound);
    if (shared) out.push(shared);
  }
  return out.sort(byRank);
}

function readOne(doc: Y.Doc, id: string, currentRound: string): SharedRuling | null {
  return readShared(doc, id, rulingsMap(doc).get(id), currentRound);
}

function maxRank(doc: Y.Doc): number {
  let max = -Infinity;
  for (const value of rulingsMap(doc).values())
    if (isObject(value) && isTime(value.rank)) max = Math.max(max, value.rank);
  return max;
}

/** Writes the entry's content and place; a deletion is written apart (deleteRuling). */
function put(doc: Y.Doc, entry: RulingEntry, rank: number): void {
  // A copy: Yjs keeps the object it is given, and the caller's later changes must not reach it.
  rulingsMap(doc).set(entry.id, { entry: structuredClone(entry), rank });
}

/**
 * A save: a new entry goes to the top, a correction replaces its entry in place. Like the local
 * log, a correction of an entry deleted meanwhile changes nothing (answers false).
 */
export function saveRuling(doc: Y.Doc, entry: RulingEntry): boolean {
  // Only its place and deletion are read; the round is no matter.
  const current = readOne(doc, entry.id, '1');
  if (current?.deletedAt !== undefined && current.deletedAt !== null) return false;
  doc.transact(() => {
    const rank = current ? current.rank : Math.max(entry.timestamp, maxRank(doc) + 1);
    put(doc, entry, rank);
  });
  return true;
}

/** Deletes by tombstone: the last content stays, with when and by whom. False when nothing was live. */
export function deleteRuling(doc: Y.Doc, id: string, at: number, by: string, currentRound: string): boolean {
  const current = readOne(doc, id, currentRound);
  if (!current || current.deletedAt !== null) return false;
  // Never before the content it deletes, whatever this laptop's clock says.
  doc.transact(() => deletionsMap(doc).set(id, { at: Math.max(at, current.entry.timestamp), by }));
  return true;
}

/** The log as the page stores it: live entries, in order, each in its stored shape. */
export function rulingLog(doc: Y.Doc, currentRound: string): RulingEntry[] {
  return readRulings(doc, currentRound)
    .filter((s) => s.deletedAt === null)
    .map((s) => s.entry);
}

/**
 * The local log joins the session's. An entry the session lacks is added, placed so that the local
 * order stays; an entry both hold keeps whichever changed later by the entry's own times (its save
 * timestamp, or the session's deletion time), the session's on a tie. So a local copy edited after
 * a deletion comes back, and one older than it stays deleted.
 */
export function mergeRulingLog(doc: Y.Doc, local: readonly RulingEntry[], currentRound: string): void {
  doc.transact(() => {
    // Oldest first, each above the one before it.
    let below = -Infinity;
    const ranks = new Map<string, number>();
    for (let i = local.length - 1; i >= 0; i--) {
      below = Math.max(local[i]!.timestamp, below + 1);
      ranks.set(local[i]!.id, below);
    }
    for (const entry of local) {
      if (entry.id === '') continue;
      const current = readOne(doc, entry.id, currentRound);
      if (!current) put(doc, entry, ranks.get(entry.id)!);
      else if (entry.timestamp > changedAt(current)) put(doc, entry, current.rank);
    }
  });
}

// ---- Match logs ------------------------------------------------------------------------------------------

function matchLogMap(doc: Y.Doc): Y.Map<unknown> {
  return doc.getMap(matchLogMapName);
}

/** Writes the fields that changed, all in one transaction. */
export function writeMatchLog(doc: Y.Doc, state: MatchLogState): void {
  const map = matchLogMap(doc);
  doc.transact(() => {
    for (const [field, value] of Object.entries(state)) {
      if (JSON.stringify(map.get(field)) !== JSON.stringify(value)) map.set(field, structuredClone(value));
    }
  });
}

export function hasMatchLog(doc: Y.Doc): boolean {
  return matchLogMap(doc).size > 0;
}

/** The table's log in its stored shape, read field by field; an empty document is a fresh log. */
export function matchLogOf(doc: Y.Doc): MatchLogState {
  return readMatchLog(Object.fromEntries(matchLogMap(doc).entries()));
}

/**
 * The local log joins the session as `table`'s. A match log carries no times, so the session's
 * wins when it holds one for the table; the local one is written only into an empty table.
 */
export function mergeMatchLog(docs: VenueDocs, table: number, local: MatchLogState): boolean {
  if (!isTable(table)) return false;
  const doc = docs.matchLog(table);
  if (hasMatchLog(doc)) return false;
  writeMatchLog(doc, local);
  return true;
}
