import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { defaultMatchLog, readMatchLog, setPlayerName, toggleCheck } from '../../records/matchLog';
import { type RulingEntry, readLog, saveToLog } from '../../records/ruling';
import {
  VenueDocs,
  deleteRuling,
  hasMatchLog,
  matchLogOf,
  mergeMatchLog,
  mergeRulingLog,
  readClock,
  readRulings,
  rulingLog,
  saveRuling,
  seedClock,
  writeClock,
  writeMatchLog,
} from './docs';
import { T0, bareMemo, clock, playedLog, ruling } from './testData';

/** Both documents get each other's changes, as after a sync. */
function exchange(a: Y.Doc, b: Y.Doc): void {
  const fromA = Y.encodeStateAsUpdate(a, Y.encodeStateVector(b));
  const fromB = Y.encodeStateAsUpdate(b, Y.encodeStateVector(a));
  Y.applyUpdate(b, fromA);
  Y.applyUpdate(a, fromB);
}

/** A copy of the document as another laptop would have it. */
function copyOf(doc: Y.Doc): Y.Doc {
  const copy = new Y.Doc();
  Y.applyUpdate(copy, Y.encodeStateAsUpdate(doc));
  return copy;
}

/** The stored JSON, compared as text: key order and all. */
const stored = (value: unknown) => JSON.stringify(value);

describe('the clock', () => {
  it('reads back what was written, replaced whole in one update', () => {
    const doc = new Y.Doc();
    const updates: Uint8Array[] = [];
    doc.on('update', (u: Uint8Array) => updates.push(u));
    writeClock(doc, clock(1));
    writeClock(doc, clock(2, false));
    expect(updates).toHaveLength(2);
    expect(readClock(copyOf(doc))).toEqual(clock(2, false));
  });

  it.each([
    ['nothing', undefined],
    ['a string', 'round 2'],
    ['a running round without its anchor', { ...clock(1), anchorHostMs: null }],
    ['round 0', { ...clock(1), round: 0 }],
  ])('reads %s from the network as no clock', (_name, value) => {
    const doc = new Y.Doc();
    doc.getMap('clock').set('round', value);
    expect(readClock(copyOf(doc))).toBeNull();
  });

  it('is seeded from the hosting laptop only when the session has none', () => {
    const doc = new Y.Doc();
    expect(seedClock(doc, clock(4))).toBe(true);
    expect(seedClock(doc, clock(5))).toBe(false);
    expect(readClock(doc)?.round).toBe(4);
  });
});

describe('the ruling log', () => {
  it('puts a new entry on top and keeps a corrected one in its place, as the local log does', () => {
    const doc = new Y.Doc();
    let local: RulingEntry[] = [];
    let n = 0;
    const newId = () => `id-${++n}`;
    for (const at of [T0, T0 + 1, T0 + 2]) {
      const { log } = saveToLog(local, ruling('', at).draft!, null, newId, at);
      saveRuling(doc, log[0]!);
      local = log;
    }
    const corrected = saveToLog(local, ruling('', 0, '8').draft!, 'id-1', newId, T0 + 50).log;
    saveRuling(
      doc,
      corrected.find((e) => e.id === 'id-1')!,
    );
    expect(rulingLog(doc, '2')).toEqual(corrected);
  });

  it('deletes by tombstone: gone from the log, kept with its last content, when and by whom', () => {
    const doc = new Y.Doc();
    saveRuling(doc, ruling('a', T0));
    saveRuling(doc, ruling('b', T0 + 1));
    expect(deleteRuling(doc, 'a', T0 + 9, 'judge-2', '2')).toBe(true);
    expect(rulingLog(doc, '2').map((e) => e.id)).toEqual(['b']);
    expect(readRulings(copyOf(doc), '2')[1]).toEqual({
      entry: ruling('a', T0),
      rank: T0,
      deletedAt: T0 + 9,
      deletedBy: 'judge-2',
    });
  });

  it.each([
    ['delete it again', (doc: Y.Doc) => deleteRuling(doc, 'a', T0 + 20, 'x', '2')],
    ['correct it', (doc: Y.Doc) => saveRuling(doc, ruling('a', T0 + 20, '3', 'late'))],
    ['delete an id never saved', (doc: Y.Doc) => deleteRuling(doc, 'nope', T0 + 20, 'x', '2')],
  ])('changes nothing for a deleted entry when asked to %s', (_name, act) => {
    const doc = new Y.Doc();
    saveRuling(doc, ruling('a', T0));
    deleteRuling(doc, 'a', T0 + 9, 'judge', '2');
    const before = Y.encodeStateAsUpdate(doc);
    expect(act(doc)).toBe(false);
    expect(Y.encodeStateAsUpdate(doc)).toEqual(before);
  });

  it('keeps every concurrent change of different entries and one winner, the same on both sides, for one entry', () => {
    const a = new Y.Doc();
    for (const id of ['r1', 'r2', 'r3']) saveRuling(a, ruling(id, T0));
    const b = copyOf(a);
    saveRuling(a, ruling('r1', T0 + 5, '3', 'from a'));
    deleteRuling(b, 'r2', T0 + 6, 'b', '2');
    saveRuling(a, ruling('r3', T0 + 7, '3', 'a says'));
    saveRuling(b, ruling('r3', T0 + 8, '3', 'b says'));
    exchange(a, b);
    const both = readRulings(a, '2');
    expect(readRulings(b, '2')).toEqual(both);
    const byId = Object.fromEntries(both.map((s) => [s.entry.id, s]));
    expect(byId.r1!.entry.draft!.players[0]!.note).toBe('from a');
    expect(byId.r2!.deletedBy).toBe('b');
    expect(['a says', 'b says']).toContain(byId.r3!.entry.draft!.players[0]!.note);
  });

  it('reads values another laptop wrote badly as well as it can', () => {
    const doc = new Y.Doc();
    const map = doc.getMap('entries');
    map.set('no-rank', { entry: ruling('no-rank', T0) });
    map.set('not-an-object', 'hello');
    map.set('no-entry', { rank: 1 });
    map.set('renamed', { entry: ruling('other-id', T0), rank: 5, deletedAt: 'yesterday', deletedBy: 'x' });
    expect(readRulings(copyOf(doc), '2')).toEqual([
      { entry: { ...ruling('other-id', T0), id: 'renamed' }, rank: 5, deletedAt: null, deletedBy: null },
    ]);
  });
});

describe('joining a session with a local ruling log', () => {
  // Newest first, as stored: a correction made late sits below newer entries, and an older
  // build's memo carries no draft.
  const local = [ruling('l3', T0 + 30), ruling('l1', T0 + 90, '5', 'corrected'), bareMemo('l2', T0 + 20)];

  it('into an empty session, comes back exactly as stored, also on another laptop', () => {
    const doc = new Y.Doc();
    mergeRulingLog(doc, local, '2');
    expect(stored(rulingLog(doc, '2'))).toBe(stored(local));
    expect(stored(rulingLog(copyOf(doc), '2'))).toBe(stored(local));
  });

  it('reads back exactly what the stored log reads', () => {
    const raw: unknown = JSON.parse(stored(local));
    const loaded = readLog(raw, '2', () => 'fresh');
    const doc = new Y.Doc();
    mergeRulingLog(doc, loaded, '2');
    expect(rulingLog(copyOf(doc), '2')).toStrictEqual(loaded);
  });

  // The session holds s1, s2 and maybe x, saved or deleted at `at`; the local log holds x at T0 + 5.
  it.each([
    { when: 'the session lacks it', session: null, kept: 'local' },
    { when: 'the local copy is newer', session: { at: T0 + 1, deleted: false }, kept: 'local' },
    { when: 'the session’s copy is newer', session: { at: T0 + 9, deleted: false }, kept: 'session' },
    { when: 'both are as new', session: { at: T0 + 5, deleted: false }, kept: 'session' },
    { when: 'the session deleted it before the local edit', session: { at: T0 + 1, deleted: true }, kept: 'local' },
    { when: 'the session deleted it after the local edit', session: { at: T0 + 9, deleted: true }, kept: 'deleted' },
  ])('when $when, keeps the $kept version', ({ session, kept }) => {
    const localAt = T0 + 5;
    const doc = new Y.Doc();
    saveRuling(doc, ruling('s1', T0 - 10));
    if (session) {
      saveRuling(doc, ruling('x', session.deleted ? T0 : session.at, '3', 'session'));
      if (session.deleted) deleteRuling(doc, 'x', session.at, 'judge', '2');
    }
    saveRuling(doc, ruling('s2', T0 - 5));
    mergeRulingLog(doc, [ruling('x', localAt, '3', 'local')], '2');

    const all = readRulings(doc, '2');
    expect(all.map((s) => s.entry.id).sort()).toEqual(['s1', 's2', 'x']);
    const x = all.find((s) => s.entry.id === 'x')!;
    if (kept === 'deleted') expect(x.deletedAt).toBe(T0 + 9);
    else expect([x.deletedAt, x.entry.draft!.players[0]!.note]).toEqual([null, kept]);
  });

  it('keeps a corrected entry in the session’s place for it', () => {
    const doc = new Y.Doc();
    saveRuling(doc, ruling('x', T0));
    saveRuling(doc, ruling('newer', T0 + 1));
    mergeRulingLog(doc, [ruling('x', T0 + 50, '3', 'local')], '2');
    expect(rulingLog(doc, '2').map((e) => e.id)).toEqual(['newer', 'x']);
  });
});

describe('match logs', () => {
  it('round-trip exactly through a document and another laptop', () => {
    const docs = new VenueDocs();
    writeMatchLog(docs.matchLog(3), playedLog());
    const other = VenueDocs.fromState(docs.encodeState());
    expect(stored(matchLogOf(other.matchLog(3)))).toBe(stored(playedLog()));
    expect(matchLogOf(other.matchLog(3))).toStrictEqual(readMatchLog(JSON.parse(stored(playedLog()))));
  });

  it('writes only the fields that changed', () => {
    const doc = new Y.Doc();
    writeMatchLog(doc, playedLog());
    const keys: string[] = [];
    doc.getMap('log').observe((event) => keys.push(...event.keysChanged));
    writeMatchLog(doc, setPlayerName(playedLog(), 1, 'Kato'));
    expect(keys).toEqual(['player2Name']);
  });

  it('keeps concurrent changes of different fields', () => {
    const a = new Y.Doc();
    writeMatchLog(a, defaultMatchLog());
    const b = copyOf(a);
    writeMatchLog(a, setPlayerName(matchLogOf(a), 0, 'Sato'));
    writeMatchLog(b, toggleCheck(matchLogOf(b), 1));
    exchange(a, b);
    expect(matchLogOf(a)).toEqual(matchLogOf(b));
    expect(matchLogOf(a).player1Name).toBe('Sato');
    expect(matchLogOf(a).checks[1]).toBe(true);
  });

  it.each([
    ['an empty table takes the local log', false, 'Local'],
    ['a table the session holds keeps the session’s', true, 'Session'],
  ])('on joining, %s', (_name, sessionHasOne, expected) => {
    const docs = new VenueDocs();
    if (sessionHasOne) writeMatchLog(docs.matchLog(6), playedLog('Session'));
    expect(mergeMatchLog(docs, 6, playedLog('Local'))).toBe(!sessionHasOne);
    expect(matchLogOf(docs.matchLog(6)).player1Name).toBe(expected);
  });

  it('refuses a table outside 1 to 9999 and makes no document for it', () => {
    const docs = new VenueDocs();
    expect(mergeMatchLog(docs, 0, playedLog())).toBe(false);
    expect(docs.tableNumbers()).toEqual([]);
  });

  it('reads damaged fields as the stored log does', () => {
    const doc = new Y.Doc();
    doc.getMap('log').set('playerTurn', 1e9);
    doc.getMap('log').set('player1Name', 42);
    expect(hasMatchLog(doc)).toBe(true);
    expect(matchLogOf(copyOf(doc))).toEqual(readMatchLog({ playerTurn: 1e9, player1Name: 42 }));
  });
});

describe('kept documents', () => {
  it('start a new page with every channel and skip what cannot be read', () => {
    const docs = new VenueDocs();
    writeClock(docs.clock, clock(2));
    saveRuling(docs.rulings, ruling('a', T0));
    writeMatchLog(docs.matchLog(7), playedLog());
    const kept = { ...docs.encodeState(), 'match-log/8': Uint8Array.of(9, 9, 9), chat: Uint8Array.of(0, 0) };
    const again = VenueDocs.fromState(kept);
    expect(readClock(again.clock)).toEqual(clock(2));
    expect(rulingLog(again.rulings, '2')).toEqual([ruling('a', T0)]);
    expect(matchLogOf(again.matchLog(7))).toEqual(playedLog());
    expect(hasMatchLog(again.matchLog(8))).toBe(false);
  });
});

describe('writes of one ruling made apart', () => {
  /** Two laptops' documents with the given client ids, both holding x saved at T0. */
  function twoLaptops(firstId: number, secondId: number) {
    const a = new Y.Doc();
    a.clientID = firstId;
    const b = new Y.Doc();
    b.clientID = secondId;
    saveRuling(a, ruling('x', T0, '3', 'first'));
    exchange(a, b);
    return { a, b };
  }

  // Whichever laptop Yjs favours for a map key, the outcome is the same.
  it.each([
    ['the deleting laptop has the higher client id', 1, 2],
    ['the deleting laptop has the lower client id', 2, 1],
  ])('a deletion outlasts a write of the same content made meanwhile (%s)', (_name, aId, bId) => {
    const { a, b } = twoLaptops(aId, bId);
    // b deletes; a (a host back from a crash whose kept copy lagged) writes x again as it was.
    deleteRuling(b, 'x', T0 + 9, 'judge', '2');
    a.getMap('entries').set('x', { entry: ruling('x', T0, '3', 'first'), rank: T0 });
    exchange(a, b);
    for (const doc of [a, b]) {
      expect(rulingLog(doc, '2')).toEqual([]);
      expect(readRulings(doc, '2')[0]).toMatchObject({ deletedAt: T0 + 9, deletedBy: 'judge' });
    }
  });

  it('a deletion stamped before the content it deletes (a laptop whose clock is behind) still deletes it', () => {
    const doc = new Y.Doc();
    saveRuling(doc, ruling('x', T0 + 100));
    expect(deleteRuling(doc, 'x', T0, 'slow clock', '2')).toBe(true);
    expect(rulingLog(doc, '2')).toEqual([]);
  });

  it('reads a deletion kept inside the entry by an earlier version', () => {
    const doc = new Y.Doc();
    doc.getMap('entries').set('x', { entry: ruling('x', T0), rank: T0, deletedAt: T0 + 3, deletedBy: 'old' });
    expect(readRulings(doc, '2')[0]).toMatchObject({ deletedAt: T0 + 3, deletedBy: 'old' });
    expect(rulingLog(doc, '2')).toEqual([]);
  });
});
