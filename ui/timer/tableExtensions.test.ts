import { beforeEach, describe, expect, it } from 'vitest';
import {
  type ExtensionState,
  type MainSnapshot,
  collectExtensionAlerts,
  extensionView,
  followMain,
  freshExtensionState,
  parseExtensionMinutes,
  parseTableNumber,
  pendingExtensionAlerts,
  withExtension,
} from './tableExtensions';
import { loadTableExtensions, tableExtensionsKey } from './tableExtensionState';
import { TableExtensionStore } from './tableExtensionStore.svelte';
import { freshTimerState, mainTimerKey } from './timerModel';
import { TimerStore } from './timerStore.svelte';

const T = Date.UTC(2026, 8, 6, 5, 0, 0);
const at = (seconds: number) => T + seconds * 1000;
const given = (table: number, minutes: number, source: string | null = null) => ({ table, minutes, source });

/** A 5-minute round driven as the page drives it, with the extensions following each change. */
function round(base = 300) {
  const timer = new TimerStore({ ...freshTimerState(), baseSeconds: base });
  let state: ExtensionState = freshExtensionState(1);
  const snapshot = (): MainSnapshot => ({ entry: { ...timer.timers[mainTimerKey] }, baseSeconds: timer.baseSeconds });
  const act = (change: () => void, now: number) => {
    const before = snapshot();
    change();
    state = followMain(state, before, snapshot(), now);
  };
  const clock = () => ({ timers: timer.timers, baseSeconds: timer.baseSeconds, carriedMs: state.carriedMs });
  return {
    timer,
    start: (s: number) => act(() => timer.start(at(s)), at(s)),
    stop: (s: number) => act(() => timer.stop(at(s)), at(s)),
    adjust: (s: number, delta: number) => act(() => timer.adjust(delta, 0, at(s)), at(s)),
    setBase: (s: number, seconds: number) => act(() => timer.setBase(seconds), at(s)),
    add: (table: number, minutes: number, s: number) =>
      (state = withExtension(state, timer.round, given(table, minutes), clock(), at(s))),
    text: (s: number) => extensionView(state.extensions[0], clock(), at(s)).text,
    state: () => state,
    clock,
  };
}

type Step = ['start' | 'stop', number] | ['adjust', number, number] | ['limit', number, number];

describe('a table extension counts down from the end of the round', () => {
  it.each<[string, Step[], number, string]>([
    ['before the round starts', [], 0, '卓12 +3分'],
    ['running, before the end', [['start', 0]], 100, '卓12 +3分'],
    ['exactly at the end', [['start', 0]], 300, '卓12 +3分 残り03:00'],
    ['in overtime', [['start', 0]], 319, '卓12 +3分 残り02:41'],
    ['a moment before its own end', [['start', 0]], 479.001, '卓12 +3分 残り00:01'],
    ['exactly at its own end', [['start', 0]], 480, '卓12 +3分 終了'],
    ['long after', [['start', 0]], 5000, '卓12 +3分 終了'],
    [
      'paused before the end',
      [
        ['start', 0],
        ['stop', 200],
      ],
      900,
      '卓12 +3分',
    ],
    [
      'paused 40 s into overtime: it waits',
      [
        ['start', 0],
        ['stop', 340],
      ],
      900,
      '卓12 +3分 残り02:20',
    ],
    [
      'started again after that pause: it goes on',
      [
        ['start', 0],
        ['stop', 340],
        ['start', 600],
      ],
      610,
      '卓12 +3分 残り02:10',
    ],
    [
      'two pauses in overtime add up',
      [
        ['start', 0],
        ['stop', 340],
        ['start', 600],
        ['stop', 620],
        ['start', 700],
      ],
      705,
      '卓12 +3分 残り01:55',
    ],
    [
      'a minute more before the end: it starts a minute later',
      [
        ['start', 0],
        ['adjust', 100, 60],
      ],
      379,
      '卓12 +3分 残り02:41',
    ],
    [
      'a minute less before the end: a minute earlier',
      [
        ['start', 0],
        ['adjust', 100, -60],
      ],
      259,
      '卓12 +3分 残り02:41',
    ],
    [
      'a minute more in overtime: the round has time again',
      [
        ['start', 0],
        ['adjust', 330, 60],
      ],
      340,
      '卓12 +3分',
    ],
    [
      '…and the extension follows the new end',
      [
        ['start', 0],
        ['adjust', 330, 60],
      ],
      380,
      '卓12 +3分 残り02:40',
    ],
    [
      'a minute less in overtime moves nothing',
      [
        ['start', 0],
        ['adjust', 330, -60],
      ],
      340,
      '卓12 +3分 残り02:20',
    ],
    [
      'paused, a minute less takes the round to 0:00',
      [
        ['start', 0],
        ['stop', 250],
        ['adjust', 260, -60],
      ],
      900,
      '卓12 +3分 残り03:00',
    ],
    [
      'a new limit starts it over',
      [
        ['start', 0],
        ['stop', 340],
        ['limit', 400, 600],
      ],
      900,
      '卓12 +3分',
    ],
    [
      'a new limit, run out: the carried overtime is gone',
      [
        ['start', 0],
        ['stop', 340],
        ['limit', 400, 60],
        ['start', 500],
      ],
      570,
      '卓12 +3分 残り02:50',
    ],
  ])('%s', (_name, steps, seconds, expected) => {
    const r = round();
    r.add(12, 3, 0);
    for (const [op, s, value = 0] of steps) {
      if (op === 'start') r.start(s);
      else if (op === 'stop') r.stop(s);
      else if (op === 'adjust') r.adjust(s, value);
      else r.setBase(s, value);
    }
    expect(r.text(seconds)).toBe(expected);
  });

  it('its end is due when its countdown reaches 0, moved by pauses in overtime', () => {
    const r = round();
    r.add(12, 3, 0);
    r.add(7, 1, 0);
    r.start(0);
    const due = () => collectExtensionAlerts(r.state().extensions, r.clock(), { muted: false });
    expect(due().map((a) => [a.id, a.at, a.body, a.sound])).toEqual([
      [10_012, at(480), '卓12 延長終了', true],
      [10_007, at(360), '卓7 延長終了', true],
    ]);
    r.stop(340);
    expect(due()).toEqual([]);
    r.start(400);
    expect(due().map((a) => a.at)).toEqual([at(540), at(420)]);
    expect(
      pendingExtensionAlerts(r.state().extensions, r.clock(), { muted: true }, at(420)).map((a) => a.body),
    ).toEqual(['卓12 延長終了']);
  });
});

describe('fields', () => {
  it.each([
    ['12', 12, 12],
    ['１２', 12, 12],
    [' 7 ', 7, 7],
    ['0', null, null],
    ['-3', null, null],
    ['2.5', null, null],
    ['61', 61, null],
    ['12a', null, null],
    ['', null, null],
    [3, 3, 3],
    [1e9, null, null],
    [null, null, null],
  ])('%o reads as table %o and minutes %o', (value, table, minutes) => {
    expect(parseTableNumber(value)).toBe(table);
    expect(parseExtensionMinutes(value)).toBe(minutes);
  });
});

describe('the stored list', () => {
  const good = { table: 12, minutes: 3, source: 'r-1', notified: false };
  beforeEach(() => localStorage.clear());

  it.each<[string, unknown, Partial<ExtensionState>]>([
    ['nothing', undefined, {}],
    ['not JSON', '{"round": 1, "extensions": [', {}],
    ['a number', '42', {}],
    ['a list', '[{"table": 12, "minutes": 3}]', {}],
    ['null', 'null', {}],
    ['another round', { round: 2, extensions: [good] }, {}],
    ['the round as text', { round: '1', extensions: [good] }, {}],
    ['no list', { round: 1 }, {}],
    ['a list that is text', { round: 1, extensions: 'table 12' }, {}],
    ['entries that are not objects', { round: 1, extensions: [null, 5, 'x', [12, 3], good] }, { extensions: [good] }],
    ['missing fields', { round: 1, extensions: [{ table: 12 }, { minutes: 3 }, good] }, { extensions: [good] }],
    [
      'negative, zero, fractional and huge minutes',
      { round: 1, extensions: [-3, 0, 2.5, 1e6].map((minutes) => ({ table: 1, minutes })) },
      {},
    ],
    ['infinite minutes', '{"round": 1, "extensions": [{"table": 1, "minutes": 1e999}]}', {}],
    ['table 0, negative or huge', { round: 1, extensions: [0, -1, 1e12].map((table) => ({ table, minutes: 3 })) }, {}],
    ['numbers as text', { round: 1, extensions: [{ table: '12', minutes: '3' }] }, {}],
    [
      'a table twice keeps the first',
      { round: 1, extensions: [good, { ...good, minutes: 9 }] },
      { extensions: [good] },
    ],
    [
      'odd source and mark',
      { round: 1, extensions: [{ table: 5, minutes: 2, source: 7, notified: 'true' }] },
      { extensions: [{ table: 5, minutes: 2, source: null, notified: false }] },
    ],
    ['carried overtime as text', { round: 1, carriedMs: '4000', extensions: [] }, {}],
    ['negative carried overtime', { round: 1, carriedMs: -4000, extensions: [] }, {}],
    ['infinite carried overtime', '{"round": 1, "carriedMs": 1e999, "extensions": []}', {}],
    ['carried overtime', { round: 1, carriedMs: 4000, extensions: [good] }, { carriedMs: 4000, extensions: [good] }],
  ])('%s', (_name, stored, expected) => {
    if (stored !== undefined)
      localStorage.setItem(tableExtensionsKey, typeof stored === 'string' ? stored : JSON.stringify(stored));
    expect(loadTableExtensions(1)).toEqual({ ...freshExtensionState(1), ...expected });
  });
});

describe('giving and taking back', () => {
  const T0 = at(0);
  function stores() {
    const timer = new TimerStore(freshTimerState());
    return { timer, list: new TableExtensionStore(timer, freshExtensionState(1)) };
  }
  const shown = (list: TableExtensionStore) => list.views(T0).map((v) => v.text);

  beforeEach(() => localStorage.clear());

  it('by hand: a table once, a later figure replaces it, removed alone; written at once', () => {
    const { list } = stores();
    list.add(12, 3, T0);
    list.add(4, 5, T0);
    list.add(12, 2, T0);
    expect(shown(list)).toEqual(['卓4 +5分', '卓12 +2分']);
    list.remove(12);
    expect(shown(list)).toEqual(['卓4 +5分']);
    expect(loadTableExtensions(1).extensions).toEqual([{ table: 4, minutes: 5, source: null, notified: false }]);
  });

  it.each<[string, [string, { table: number; minutes: number } | null][], string[]]>([
    ['a ruling gives its table', [['a', { table: 12, minutes: 3 }]], ['卓12 +3分']],
    [
      'its correction to another table moves it',
      [
        ['a', { table: 12, minutes: 3 }],
        ['a', { table: 13, minutes: 3 }],
      ],
      ['卓13 +3分'],
    ],
    [
      'its correction to other minutes replaces them',
      [
        ['a', { table: 12, minutes: 3 }],
        ['a', { table: 12, minutes: 5 }],
      ],
      ['卓12 +5分'],
    ],
    [
      'its correction without an extension takes it back',
      [
        ['a', { table: 12, minutes: 3 }],
        ['a', null],
      ],
      [],
    ],
    [
      'a second ruling at the same table replaces the first',
      [
        ['a', { table: 12, minutes: 3 }],
        ['b', { table: 12, minutes: 4 }],
      ],
      ['卓12 +4分'],
    ],
    [
      "a ruling's correction leaves another ruling's table",
      [
        ['a', { table: 12, minutes: 3 }],
        ['b', { table: 5, minutes: 2 }],
        ['a', null],
      ],
      ['卓5 +2分'],
    ],
  ])('%s', (_name, saves, expected) => {
    const { list } = stores();
    for (const [source, extension] of saves) list.fromRuling(source, extension, T0);
    expect(shown(list)).toEqual(expected);
  });

  it('one given after it has already run out is never announced; one with time left is', () => {
    const { timer, list } = stores();
    timer.start(T0);
    const later = T0 + 1_500_000 + 120_000;
    list.add(3, 1, later);
    list.add(4, 5, later);
    expect(list.extensions.map((e) => [e.table, e.notified])).toEqual([
      [3, true],
      [4, false],
    ]);
    expect(list.views(later).map((v) => v.text)).toEqual(['卓3 +1分 終了', '卓4 +5分 残り03:00']);
  });

  it('belongs to its round: gone after a reset to the next round, also when read back', () => {
    const { timer, list } = stores();
    timer.start(T0);
    list.add(12, 3, T0);
    timer.reset();
    expect(timer.round).toBe(2);
    expect(list.extensions).toEqual([]);
    expect(new TableExtensionStore(timer).extensions).toEqual([]);
    // The next round's first extension starts a list of its own.
    list.add(5, 2, T0);
    expect(loadTableExtensions(2).extensions.map((e) => e.table)).toEqual([5]);
    expect(loadTableExtensions(1).extensions).toEqual([]);
  });

  it('a reset, then back to that round and run again: nothing carried from the first run', () => {
    const { timer, list } = stores();
    const main = () => ({ entry: { ...timer.timers[mainTimerKey] }, baseSeconds: timer.baseSeconds });
    const act = (change: () => void, now: number) => {
      const before = main();
      change();
      list.followMain(before, main(), now);
    };
    list.add(12, 3, T0);
    act(() => timer.start(T0), T0);
    act(() => timer.stop(T0 + 1_540_000), T0 + 1_540_000);
    expect(list.state.carriedMs).toBe(40_000);
    act(() => timer.reset(), T0 + 1_600_000);
    act(() => (timer.round = 1), T0 + 1_600_000);
    expect(list.state.carriedMs).toBe(0);
    act(() => timer.start(T0 + 2_000_000), T0 + 2_000_000);
    expect(list.views(T0 + 3_500_000).map((v) => v.text)).toEqual(['卓12 +3分 残り03:00']);
  });

  it('a window that only shows the list follows the one that writes it', () => {
    const { timer, list: writer } = stores();
    const shower = new TableExtensionStore(timer, freshExtensionState(1));
    const target = new EventTarget() as unknown as Window;
    const stop = shower.followStorage(target);
    const changed = (key: string | null) => target.dispatchEvent(new StorageEvent('storage', { key }));
    writer.add(12, 3, T0);
    changed('varnel:timer-state');
    expect(shown(shower)).toEqual([]);
    changed(tableExtensionsKey);
    expect(shown(shower)).toEqual(['卓12 +3分']);
    // A list the main window wrote for the next round shows once this window's timer gets there.
    timer.round = 2;
    writer.add(5, 2, T0);
    timer.round = 1;
    changed(tableExtensionsKey);
    expect(shown(shower)).toEqual([]);
    timer.round = 2;
    expect(shown(shower)).toEqual(['卓5 +2分']);
    stop();
    writer.remove(5);
    changed(tableExtensionsKey);
    expect(shown(shower)).toEqual(['卓5 +2分']);
  });

  it('a reset before the round has started keeps it: still the same round', () => {
    const { timer, list } = stores();
    list.add(12, 3, T0);
    timer.reset();
    expect(timer.round).toBe(1);
    expect(shown(list)).toEqual(['卓12 +3分']);
  });
});
