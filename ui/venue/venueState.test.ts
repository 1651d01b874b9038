import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  type VenueEngineHandle,
  type VenueEvent,
  VenueState,
  parseVenueEvents,
  readStoredSession,
  readStoredTable,
  joinErrorText,
  venueDocsKey,
  venueSessionKey,
  venueTableKey,
  maxTableNumber,
} from './venueState.svelte';
import { maxTable } from './sync/frame';

describe('readStoredSession', () => {
  it.each([
    [{ mode: 'hosting' }, { mode: 'hosting' }],
    [
      { mode: 'joined', code: ' ABC ' },
      { mode: 'joined', code: 'ABC' },
    ],
    [{ mode: 'joined', code: '' }, null],
    [{ mode: 'joined', code: 'x'.repeat(300) }, null],
    [{ mode: 'joined' }, null],
    [{ mode: 'off' }, null],
    [['hosting'], null],
    ['hosting', null],
    [null, null],
  ])('%j → %j', (raw, want) => {
    expect(readStoredSession(raw)).toEqual(want);
  });
});

describe('parseVenueEvents', () => {
  it('keeps what the host sends and leaves out anything else', () => {
    const events = parseVenueEvents({
      events: [
        { type: 'frame', frame: 'AQID', from: 3 },
        { type: 'frame', frame: 'AQID', from: -1 },
        { type: 'frame', frame: '!!' },
        { type: 'frame', frame: '' },
        { type: 'devices' },
        { type: 'state', state: 'refused', reason: 'used token' },
        { type: 'state', state: 'exploded' },
        { type: 'overflow' },
        'frame',
        null,
      ],
    });
    expect(events).toEqual([
      { type: 'frame', frame: Uint8Array.of(1, 2, 3), from: 3 },
      { type: 'frame', frame: Uint8Array.of(1, 2, 3) },
      { type: 'devices' },
      { type: 'state', state: 'refused', reason: 'used token' },
      { type: 'overflow' },
    ]);
    expect(parseVenueEvents(null)).toEqual([]);
    expect(parseVenueEvents({ events: 'x' })).toEqual([]);
  });
});

/** A host that answers receive calls from a queue the test fills, and an engine that notes what it got. */
function fixture() {
  const calls: [string, Record<string, unknown>][] = [];
  const waiting: ((value: unknown) => void)[] = [];
  const codes = {
    port: 4711,
    device: 'ab'.repeat(32),
    expiresAt: 1,
    codes: [{ address: '10.0.0.2', qr: 'Q', typed: 'T' }],
  };
  window.__VARNEL__ = {
    invoke: async (command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      if (command === 'venue.receive') return new Promise((resolve) => waiting.push(resolve));
      if (command === 'venue.host') return codes;
      if (command === 'venue.devices') return { waiting: [{ device: 'cd', name: 'judge' }], approved: [] };
      if (command === 'venue.join' && args.code === 'BAD') throw new Error('join code refused: check');
      return null;
    },
  };
  const received: VenueEvent[] = [];
  const engines: { stopped: boolean; tableChanged: () => void }[] = [];
  const state = new VenueState(async () => {
    const engine = { stopped: false, tableChanged: () => {} };
    engines.push(engine);
    return {
      receive: (e: VenueEvent) => received.push(e),
      tableChanged: () => engine.tableChanged(),
      resolveTable: () => {},
      stop: () => (engine.stopped = true),
    } satisfies VenueEngineHandle;
  });
  const deliver = (events: unknown[]) => waiting.shift()!({ events });
  return { state, calls, received, engines, deliver, pending: () => waiting.length };
}

describe('joinErrorText', () => {
  it.each([
    ['join code refused: check', '入力の誤り'],
    ['this laptop is in another session: leave it first', '別のセッションに参加中'],
    ['this laptop hosts a session: stop it first', 'ホスト中'],
    ['no venue network here', 'Linux版のみ'],
    ['the session could not be opened: address in use', '操作できませんでした: the session could not be opened'],
  ])('%s', (message, text) => {
    expect(joinErrorText(new Error(message))).toContain(text);
  });
});

describe('readStoredTable', () => {
  it.each<[unknown, number | null]>([
    [12, 12],
    [1, 1],
    [maxTable, maxTable],
    [0, null],
    [maxTable + 1, null],
    [2.5, null],
    ['12', null],
    [null, null],
  ])('%j reads as %j', (raw, table) => {
    expect(readStoredTable(raw)).toBe(table);
    // The panel's limit is the channels' own.
    expect(maxTableNumber).toBe(maxTable);
  });
});

describe('VenueState', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => delete window.__VARNEL__);

  it('hosts: keeps one receive call outstanding, hands events to the engine, and remembers the session', async () => {
    const f = fixture();
    await f.state.host();
    expect(f.state.mode).toBe('hosting');
    expect(f.state.hosted?.codes[0]?.typed).toBe('T');
    expect(f.state.waiting).toEqual([{ device: 'cd', name: 'judge', role: null, connected: false }]);
    expect(JSON.parse(localStorage.getItem(venueSessionKey)!)).toEqual({ mode: 'hosting' });
    await vi.waitFor(() => expect(f.pending()).toBe(1));
    f.deliver([{ type: 'frame', frame: 'AQID', from: 2 }]);
    await vi.waitFor(() => expect(f.pending()).toBe(1));
    expect(f.received).toEqual([{ type: 'frame', frame: Uint8Array.of(1, 2, 3), from: 2 }]);

    let tableCalls = 0;
    f.engines[0]!.tableChanged = () => tableCalls++;
    f.state.setTable(12);
    expect([f.state.table, JSON.parse(localStorage.getItem(venueTableKey)!), tableCalls]).toEqual([12, 12, 1]);

    localStorage.setItem(venueDocsKey, '{}');
    await f.state.stop();
    expect(f.state.table).toBeNull();
    expect(localStorage.getItem(venueTableKey)).toBeNull();
    expect(f.state.mode).toBe('off');
    expect(f.engines[0]!.stopped).toBe(true);
    expect(localStorage.getItem(venueSessionKey)).toBeNull();
    expect(localStorage.getItem(venueDocsKey)).toBeNull();
    // The loop of the ended session takes no more events.
    f.deliver([{ type: 'overflow' }]);
    await Promise.resolve();
    expect(f.received).toHaveLength(1);
  });

  it('joins, waits for approval, and forgets a session the host refused', async () => {
    const f = fixture();
    await f.state.join(' CODE ');
    expect(f.calls.find(([c]) => c === 'venue.join')![1]).toEqual({ code: 'CODE' });
    expect(f.state.link).toBe('connecting');
    await vi.waitFor(() => expect(f.pending()).toBe(1));
    f.deliver([{ type: 'state', state: 'open', reason: '' }]);
    await vi.waitFor(() => expect(f.state.link).toBe('waiting'));
    expect(f.state.mark).toBe('waiting');
    expect(f.state.mayControlClock).toBe(false);
    f.state.noteRole('clock-operator');
    expect([f.state.link, f.state.mayControlClock]).toEqual(['connected', true]);
    await vi.waitFor(() => expect(f.pending()).toBe(1));
    f.deliver([{ type: 'state', state: 'refused', reason: 'revoked' }]);
    await vi.waitFor(() => expect(f.state.link).toBe('refused'));
    expect(f.state.refusal).toContain('取り消されました');
    expect(f.state.mark).toBe('refused');
    expect(localStorage.getItem(venueSessionKey)).toBeNull();
  });

  it('says what went wrong with a code the host could not read, and stays out of any session', async () => {
    const f = fixture();
    await f.state.join('BAD');
    expect(f.state.mode).toBe('off');
    expect(f.state.error).toContain('入力の誤り');
    expect(localStorage.getItem(venueSessionKey)).toBeNull();
  });

  it.each([
    [{ mode: 'hosting' }, 'venue.host'],
    [{ mode: 'joined', code: 'CODE' }, 'venue.join'],
    [{ mode: 'nonsense' }, null],
  ])('takes up the stored session %j at start', async (stored, command) => {
    const f = fixture();
    localStorage.setItem(venueSessionKey, JSON.stringify(stored));
    await f.state.resume();
    expect(f.calls.find(([c]) => c === 'venue.host' || c === 'venue.join')?.[0] ?? null).toBe(command);
    expect(f.engines).toHaveLength(command ? 1 : 0);
  });
});
