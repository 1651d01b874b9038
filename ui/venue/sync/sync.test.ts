import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { setPlayerName } from '../../records/matchLog';
import {
  VenueDocs,
  deleteRuling,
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
import { parseFrame, rulingsChannel, step2Frame, updateFrame } from './frame';
import { VenueHub } from './hub';
import { RelayFake } from './relayFake';
import type { VenuePeer } from './peer';
import { T0, clock, playedLog, ruling, snapshot } from './testData';

/** A hub holding a clock and three connected peers, all in step. */
function session() {
  const relay = new RelayFake();
  seedClock(relay.hub.docs.clock, clock(1));
  const peers = [relay.newPeer(), relay.newPeer(), relay.newPeer()];
  for (const peer of peers) relay.connect(peer);
  relay.flush();
  return { relay, peers };
}

function expectConverged(relay: RelayFake, peers: readonly VenuePeer[]) {
  const hub = snapshot(relay.hub.docs);
  for (const peer of peers) expect(snapshot(peer.docs)).toEqual(hub);
  return hub;
}

describe('a hub and three peers', () => {
  it('converge on the clock, the rulings and two tables, each peer’s changes reaching the others through the relay', () => {
    const { relay, peers } = session();
    const [a, b, c] = peers;
    saveRuling(a!.docs.rulings, ruling('r-a', T0 + 1));
    saveRuling(b!.docs.rulings, ruling('r-b', T0 + 2));
    saveRuling(relay.hub.docs.rulings, ruling('r-hub', T0 + 3));
    writeMatchLog(c!.docs.matchLog(5), playedLog('Tanaka'));
    writeMatchLog(a!.docs.matchLog(12), playedLog('Ito'));
    writeClock(b!.docs.clock, clock(2));
    relay.flush();

    const hub = expectConverged(relay, peers);
    expect(hub.clock).toEqual(clock(2));
    expect(hub.rulings.map((r) => r.entry.id)).toEqual(['r-hub', 'r-b', 'r-a']);
    expect(Object.keys(hub.tables)).toEqual(['5', '12']);
    expect(hub.tables[5]!.player1Name).toBe('Tanaka');
    expect(hub.tables[12]!.player1Name).toBe('Ito');
  });

  it('answers each step 1 to its sender alone and asks each peer for a table once', () => {
    const { relay, peers } = session();
    writeMatchLog(peers[0]!.docs.matchLog(5), playedLog());
    relay.flush();
    const sends = relay.hubSends;
    expect(sends.filter((s) => s.kind === 'step2' && s.to === undefined)).toEqual([]);
    expect(sends.filter((s) => s.kind === 'step1' && s.to === undefined)).toEqual([]);
    // The writer named table 5 first; the others on hearing of it. Each was asked once.
    expect(sends.filter((s) => s.kind === 'step1').length).toBe(3);
    expect(sends.filter((s) => s.kind === 'update').every((s) => s.to === undefined)).toBe(true);
  });

  it('keeps live edits flowing after the first sync', () => {
    const { relay, peers } = session();
    const [a, b] = peers;
    writeMatchLog(a!.docs.matchLog(8), playedLog());
    relay.flush();
    writeMatchLog(b!.docs.matchLog(8), setPlayerName(matchLogOf(b!.docs.matchLog(8)), 1, 'Kato'));
    relay.flush();
    expect(matchLogOf(a!.docs.matchLog(8)).player2Name).toBe('Kato');
    expectConverged(relay, peers);
  });

  it('leaves a peer’s update to the relay, and passes on what a peer’s step 2 brought', () => {
    const { relay, peers } = session();
    const [a, b] = peers;
    const before = relay.hubSends.length;
    writeClock(a!.docs.clock, clock(3));
    relay.flush();
    expect(readClock(b!.docs.clock)).toEqual(clock(3));
    expect(relay.hubSends.slice(before)).toEqual([]);

    // Offline edits go up in a step 2, which only the hub hears: it sends them on.
    relay.disconnect(a!);
    saveRuling(a!.docs.rulings, ruling('r-offline', T0 + 9));
    relay.connect(a!);
    relay.flush();
    expect(snapshot(b!.docs).rulings.map((r) => r.entry.id)).toContain('r-offline');
    expectConverged(relay, peers);
  });

  it('sends on what a relayed update brings out of hiding: the relay never passed that part on', () => {
    const sent: string[] = [];
    const hub = new VenueHub(new VenueDocs(), {
      send: (frame) => {
        const parsed = parseFrame(frame);
        sent.push(parsed.ok ? parsed.kind : 'bad');
      },
    });
    const peer = new Y.Doc();
    const updates: Uint8Array[] = [];
    peer.on('update', (u: Uint8Array) => updates.push(u));
    peer.getMap('m').set('a', 1);
    const afterFirst = Y.encodeStateVector(peer);
    peer.getMap('m').set('b', 2);
    // A step 2 holding the second change alone waits for the first.
    hub.receive(step2Frame(rulingsChannel, peer, afterFirst), 1);
    expect(sent).toEqual([]);
    hub.receive(updateFrame(rulingsChannel, updates[0]!), 1);
    expect(sent).toEqual(['update']);
    expect(hub.docs.rulings.getMap('m').toJSON()).toEqual({ a: 1, b: 2 });
  });
});

describe('edits made while disconnected', () => {
  it('all converge on reconnection: two edits of different rulings and a deletion, shown as a tombstone', () => {
    const { relay, peers } = session();
    const [a, b, c] = peers;
    for (const id of ['r1', 'r2', 'r3']) saveRuling(relay.hub.docs.rulings, ruling(id, T0));
    relay.flush();
    for (const peer of peers) relay.disconnect(peer);

    saveRuling(a!.docs.rulings, ruling('r1', T0 + 10, '3', 'edited by a'));
    saveRuling(b!.docs.rulings, ruling('r2', T0 + 11, '3', 'edited by b'));
    deleteRuling(c!.docs.rulings, 'r3', T0 + 12, 'judge-c', '1');
    saveRuling(c!.docs.rulings, ruling('r4', T0 + 13));
    for (const peer of peers) relay.connect(peer);
    relay.flush();

    const hub = expectConverged(relay, peers);
    const byId = Object.fromEntries(hub.rulings.map((r) => [r.entry.id, r]));
    expect(Object.keys(byId).sort()).toEqual(['r1', 'r2', 'r3', 'r4']);
    expect(byId.r1!.entry.draft!.players[0]!.note).toBe('edited by a');
    expect(byId.r2!.entry.draft!.players[0]!.note).toBe('edited by b');
    expect(byId.r3).toMatchObject({ deletedAt: T0 + 12, deletedBy: 'judge-c', entry: ruling('r3', T0) });
    expect(rulingLog(relay.hub.docs.rulings, '1').map((e) => e.id)).toEqual(['r4', 'r2', 'r1']);
  });

  it('ends concurrent edits of one ruling with the same winner everywhere', () => {
    const { relay, peers } = session();
    const [a, b] = peers;
    saveRuling(relay.hub.docs.rulings, ruling('r1', T0));
    relay.flush();
    relay.disconnect(a!);
    relay.disconnect(b!);
    saveRuling(a!.docs.rulings, ruling('r1', T0 + 10, '3', 'a'));
    saveRuling(b!.docs.rulings, ruling('r1', T0 + 20, '3', 'b'));
    relay.connect(b!);
    relay.connect(a!);
    relay.flush();
    const hub = expectConverged(relay, peers);
    expect(hub.rulings).toHaveLength(1);
    expect(['a', 'b']).toContain(hub.rulings[0]!.entry.draft!.players[0]!.note);
  });
});

describe('a laptop joining with records of its own', () => {
  it('adds them once in step, and leaves with the whole session in the stored shapes', () => {
    const { relay, peers } = session();
    saveRuling(relay.hub.docs.rulings, ruling('shared', T0));
    saveRuling(peers[0]!.docs.rulings, ruling('from-a', T0 + 1));
    writeMatchLog(relay.hub.docs.matchLog(2), playedLog('Hub table'));
    relay.flush();

    const localLog = [ruling('mine-2', T0 + 20), ruling('shared', T0 + 30, '3', 'mine'), ruling('mine-1', T0 + 10)];
    const joining = relay.newPeer();
    relay.connect(joining);
    relay.flush();
    expect(joining.synced('rulings')).toBe(true);
    mergeRulingLog(joining.docs.rulings, localLog, '2');
    expect(mergeMatchLog(joining.docs, 2, playedLog('Mine'))).toBe(false);
    expect(mergeMatchLog(joining.docs, 11, playedLog('Mine'))).toBe(true);
    relay.flush();

    expectConverged(relay, [...peers, joining]);
    relay.disconnect(joining);
    const kept = rulingLog(joining.docs.rulings, '2');
    // The corrected entry keeps the session's place for it, as a correction does.
    expect(kept.map((e) => e.id)).toEqual(['mine-2', 'mine-1', 'from-a', 'shared']);
    expect(kept[3]).toEqual(ruling('shared', T0 + 30, '3', 'mine'));
    expect(matchLogOf(joining.docs.matchLog(2))).toEqual(playedLog('Hub table'));
    expect(matchLogOf(joining.docs.matchLog(11))).toEqual(playedLog('Mine'));
  });
});

describe('joining late and restarting', () => {
  it('gives a late peer everything at once', () => {
    const { relay, peers } = session();
    saveRuling(peers[0]!.docs.rulings, ruling('r1', T0));
    saveRuling(peers[0]!.docs.rulings, ruling('r2', T0 + 1));
    writeMatchLog(peers[1]!.docs.matchLog(4), playedLog());
    writeMatchLog(peers[2]!.docs.matchLog(9), playedLog('Mori'));
    relay.flush();
    deleteRuling(peers[2]!.docs.rulings, 'r1', T0 + 5, 'judge', '1');
    relay.flush();

    const late = relay.newPeer();
    relay.connect(late);
    relay.flush();
    const all = expectConverged(relay, [...peers, late]);
    expect(all.rulings.map((r) => [r.entry.id, r.deletedBy])).toEqual([
      ['r2', null],
      ['r1', 'judge'],
    ]);
    expect(Object.keys(all.tables)).toEqual(['4', '9']);
    expect(late.synced('clock') && late.synced('rulings') && late.synced('match-log/9')).toBe(true);
  });

  it('brings a restarted hub the edits its peers made while it was down', () => {
    const { relay, peers } = session();
    const [a, b, c] = peers;
    saveRuling(a!.docs.rulings, ruling('r1', T0));
    writeMatchLog(b!.docs.matchLog(5), playedLog());
    relay.flush();
    const kept = relay.hub.docs.encodeState();

    relay.restartHub(VenueDocs.fromState(kept));
    saveRuling(a!.docs.rulings, ruling('r2', T0 + 1));
    deleteRuling(c!.docs.rulings, 'r1', T0 + 2, 'judge-c', '1');
    writeMatchLog(b!.docs.matchLog(5), setPlayerName(matchLogOf(b!.docs.matchLog(5)), 0, 'Offline'));
    writeMatchLog(c!.docs.matchLog(6), playedLog('New table'));
    writeClock(a!.docs.clock, clock(3, false));
    for (const peer of peers) relay.connect(peer);
    relay.flush();

    const hub = expectConverged(relay, peers);
    expect(hub.clock).toEqual(readClock(a!.docs.clock));
    expect(hub.clock?.round).toBe(3);
    expect(readRulings(relay.hub.docs.rulings, '1').map((r) => [r.entry.id, r.deletedBy])).toEqual([
      ['r2', null],
      ['r1', 'judge-c'],
    ]);
    expect(hub.tables[5]!.player1Name).toBe('Offline');
    expect(hub.tables[6]!.player1Name).toBe('New table');
  });
});
