// The hosting laptop's page: a full peer with server semantics. It answers each peer's step 1 to
// that peer alone, asks each peer for all of a table's log the first time that peer names the
// table or first hears from the peer (the relay does the same for the clock and the rulings),
// and passes its own changes and those a peer's step 2 brought on to all peers; the relay filters
// by role. A peer's update frame the relay has already sent to the others itself.
import {
  type ChannelName,
  emptyStep1Frame,
  matchLogChannel,
  parseFrame,
  rulingsChannel,
  tableOf,
  updateFrame,
} from './frame';
import type * as Y from 'yjs';
import type { VenueDocs } from './docs';
import { DropCount, type VenueTransport, answerStep1, applyRemote } from './transport';

/** Applied from a peer's update frame, which the relay passed to the other peers itself. */
function isRelayed(origin: unknown): boolean {
  return typeof origin === 'object' && origin !== null && (origin as { relayed?: unknown }).relayed === true;
}

/**
 * Changes held back for a missing earlier one: the update that completes them brings them out in
 * its own transaction, and those the relay never passed on, so such a transaction is sent on.
 */
function hasPending(doc: Y.Doc): boolean {
  return doc.store.pendingStructs !== null || doc.store.pendingDs !== null;
}

export class VenueHub {
  readonly dropped = new DropCount();
  /** The tables each connection has named so far. */
  private readonly named = new Map<number, Set<number>>();

  constructor(
    readonly docs: VenueDocs,
    private readonly transport: VenueTransport,
  ) {
    docs.onDoc((channel, doc) => {
      doc.on('update', (update: Uint8Array, origin: unknown) => {
        if (!isRelayed(origin)) this.transport.send(updateFrame(channel, update));
      });
    });
  }

  /** A connection closed; a later one of the same laptop comes with a new id. */
  forget(from: number): void {
    this.named.delete(from);
  }

  receive(frame: Uint8Array, from: number): void {
    const parsed = parseFrame(frame);
    if (!parsed.ok) return this.dropped.add(parsed.error);
    if (parsed.kind === 'other') return;
    // A peer asks for the rulings on each (re)connection and when a new role lets it read them:
    // the tables are offered again then, since it may read them only now.
    if (!this.named.has(from) || (parsed.kind === 'step1' && parsed.channel === rulingsChannel)) this.offerTables(from);
    const doc = this.docs.doc(parsed.channel);
    if (parsed.kind === 'step1') {
      const answer = answerStep1(parsed.channel, doc, parsed.payload);
      if (answer === null) return this.dropped.add('bad-payload');
      this.transport.send(answer, from);
    } else if (!applyRemote(doc, parsed.payload, { from, relayed: parsed.kind === 'update' && !hasPending(doc) })) {
      return this.dropped.add('bad-payload');
    }
    this.noteTable(parsed.channel, from);
  }

  /**
   * A newcomer learns of every table held so far: the empty step 1 makes it take the table up, ask
   * for its log and upload its own copy. Tables made later reach it as updates.
   */
  private offerTables(from: number): void {
    this.named.set(from, new Set());
    for (const table of this.docs.tableNumbers()) this.noteTable(matchLogChannel(table), from);
  }

  private noteTable(channel: ChannelName, from: number): void {
    const table = tableOf(channel);
    if (table === null) return;
    let tables = this.named.get(from);
    if (!tables) this.named.set(from, (tables = new Set()));
    if (tables.has(table)) return;
    tables.add(table);
    this.transport.send(emptyStep1Frame(channel), from);
  }
}
