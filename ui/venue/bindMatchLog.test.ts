// This laptop's match log and its table in the session: the binding waits for the hub's copy,
// never mixes two matches, lets the user choose when they differ, and then carries changes both ways.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  changePrize,
  defaultMatchLog,
  keepCurrentRecord,
  nextHalfTurn,
  setPlayerName,
  type MatchLogState,
} from '../records/matchLog';
import { loadMatchLog, matchLogKey, matchLogReplacedEvent, saveMatchLog } from '../records/matchLogStorage';
import { MatchLogBinding, isFreshLog } from './bindMatchLog';
import { VenueDocs, hasMatchLog, matchLogOf, writeMatchLog } from './sync/docs';
import { matchLogChannel } from './sync/frame';
import { RelayFake } from './sync/relayFake';
import { networkOrigin } from './sync/transport';
import type { TableShare } from './venueState.svelte';

const match = (first: string, second: string, turns = 1): MatchLogState => {
  let log = keepCurrentRecord(setPlayerName(setPlayerName(defaultMatchLog(), 0, first), 1, second));
  for (let i = 0; i < turns; i++) log = nextHalfTurn(log);
  return log;
};

describe('a fresh log', () => {
  it.each<[string, MatchLogState, boolean]>([
    ['the defaults', defaultMatchLog(), true],
    ['as the page first stores it', keepCurrentRecord(defaultMatchLog()), true],
    ['with a player named', match('佐藤', ''), false],
    ['one half-turn on', nextHalfTurn(keepCurrentRecord(defaultMatchLog())), false],
    ['a prize taken', keepCurrentRecord(changePrize(defaultMatchLog(), 1, -1)), false],
  ])('%s: %s', (_name, log, fresh) => {
    expect(isFreshLog(log)).toBe(fresh);
  });
});

/** A hub and one joined laptop whose storage is this test's; the binding is the joined laptop's. */
function tableFixture() {
  const relay = new RelayFake();
  const peer = relay.newPeer(new VenueDocs());
  const shares: TableShare[] = [];
  const binding = new MatchLogBinding({
    docs: peer.docs,
    isRemote: (origin) => origin === networkOrigin,
    ready: (channel) => peer.synced(channel),
    report: (share) => shares.push(share),
  });
  const hubLog = (table: number) => relay.hub.docs.matchLog(table);
  /** Delivers everything in flight, then lets the binding look again, as the engine does after each frame. */
  const settle = () => {
    relay.flush();
    binding.check();
    relay.flush();
  };
  return { relay, peer, binding, shares, hubLog, settle };
}

describe('sharing this laptop’s match log as a table', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it('waits while not connected, then uploads the log to an empty table', () => {
    const f = tableFixture();
    saveMatchLog(match('佐藤', '鈴木', 3));
    f.binding.setTable(12);
    f.settle();
    expect(f.binding.current).toEqual({ table: 12, share: 'waiting' });
    expect(hasMatchLog(f.hubLog(12))).toBe(false);

    f.relay.connect(f.peer);
    f.settle();
    expect(f.binding.current.share).toBe('shared');
    expect(matchLogOf(f.hubLog(12))).toEqual(loadMatchLog());
    expect(f.shares).toEqual(['waiting', 'shared']);
  });

  it('a fresh laptop takes the table’s log from the session', () => {
    const f = tableFixture();
    const session = match('高橋', '田中', 5);
    writeMatchLog(f.hubLog(7), session);
    f.relay.connect(f.peer);
    f.settle();
    const replaced = vi.fn();
    window.addEventListener(matchLogReplacedEvent, replaced);
    f.binding.setTable(7);
    f.settle();
    window.removeEventListener(matchLogReplacedEvent, replaced);
    expect(f.binding.current.share).toBe('shared');
    expect(loadMatchLog()).toEqual(session);
    expect(replaced).toHaveBeenCalled();
  });

  it.each<['session' | 'local', string]>([
    ['session', '高橋'],
    ['local', '佐藤'],
  ])('two different matches are never mixed: the user keeps the %s one', (keep, firstPlayer) => {
    const f = tableFixture();
    writeMatchLog(f.hubLog(3), match('高橋', '田中', 5));
    saveMatchLog(match('佐藤', '鈴木', 2));
    f.relay.connect(f.peer);
    f.binding.setTable(3);
    f.settle();
    expect(f.binding.current.share).toBe('conflict');
    // Nothing moved either way while the user has not chosen.
    expect(matchLogOf(f.hubLog(3)).player1Name).toBe('高橋');
    expect(loadMatchLog().player1Name).toBe('佐藤');

    f.binding.resolve(keep);
    f.settle();
    expect(f.binding.current.share).toBe('shared');
    // Whole, on both sides: no field of the other match is left behind.
    expect(matchLogOf(f.hubLog(3))).toEqual(loadMatchLog());
    expect(loadMatchLog().player1Name).toBe(firstPlayer);
    expect(loadMatchLog().player2Name).toBe(firstPlayer === '高橋' ? '田中' : '鈴木');
  });

  it('once shared, saves go up and the session’s changes come down; a laptop that stops sharing sends nothing more', () => {
    const f = tableFixture();
    f.relay.connect(f.peer);
    f.binding.setTable(4);
    f.settle();
    expect(f.binding.current.share).toBe('shared');

    saveMatchLog(nextHalfTurn(loadMatchLog()));
    f.settle();
    expect(matchLogOf(f.hubLog(4)).playerName).toBe('後攻');

    // The head judge's laptop corrects a name; the log stored here follows.
    writeMatchLog(f.hubLog(4), setPlayerName(matchLogOf(f.hubLog(4)), 0, '伊藤'));
    f.settle();
    expect(loadMatchLog().player1Name).toBe('伊藤');
    expect(loadMatchLog().playerName).toBe('後攻');

    f.binding.setTable(null);
    expect(f.binding.current).toEqual({ table: null, share: 'off' });
    saveMatchLog(nextHalfTurn(loadMatchLog()));
    f.settle();
    expect(matchLogOf(f.hubLog(4)).playerTurn).toBe(1);
    expect(loadMatchLog().playerTurn).toBe(2);
  });

  it('edits made while the link is down reach the table on reconnection', () => {
    const f = tableFixture();
    f.relay.connect(f.peer);
    f.binding.setTable(9);
    f.settle();
    f.relay.disconnect(f.peer);
    saveMatchLog(nextHalfTurn(nextHalfTurn(loadMatchLog())));
    f.settle();
    expect(matchLogOf(f.hubLog(9)).playerTurn).toBe(1);
    f.relay.connect(f.peer);
    f.settle();
    expect(matchLogOf(f.hubLog(9)).playerTurn).toBe(2);
    expect(f.peer.synced(matchLogChannel(9))).toBe(true);
  });

  it.each([0, -1, 1.5, 10_000, Number.NaN])('table %s is no table: nothing is shared', (table) => {
    const f = tableFixture();
    f.relay.connect(f.peer);
    f.binding.setTable(table);
    f.settle();
    expect(f.binding.current).toEqual({ table: null, share: 'off' });
    expect(f.peer.docs.tableNumbers()).toEqual([]);
    expect(localStorage.getItem(matchLogKey)).toBeNull();
  });
});
