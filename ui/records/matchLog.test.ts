import { describe, expect, it } from 'vitest';
import {
  canGoBack,
  canGoForward,
  changeAbility,
  changeAbilityRows,
  changeHand,
  changePrize,
  defaultMatchLog,
  deckCheckedAnywhere,
  displayName,
  emptyRecord,
  historyRows,
  isEmptyRecord,
  keepCurrentRecord,
  nextHalfTurn,
  previousHalfTurn,
  readChecks,
  readMatchLog,
  setAbilityName,
  toggleCheck,
  type MatchLogState,
  type TurnRecord,
} from './matchLog';

const F = false;
const T = true;

function record(overrides: Partial<TurnRecord> = {}): TurnRecord {
  return { ...emptyRecord(), ...overrides };
}

/** Applies steps in order, as a judge's clicks would. */
function run(state: MatchLogState, ...steps: ((s: MatchLogState) => MatchLogState)[]): MatchLogState {
  return steps.reduce((s, step) => step(s), state);
}
const next = nextHalfTurn;
const back = previousHalfTurn;

describe('reading the stored value', () => {
  it.each([
    ['absent', null],
    ['a number', 42],
    ['a string', 'varnel'],
    ['a list', [1, 2, 3]],
    ['true', true],
  ])('%s gives the defaults', (_name, raw) => {
    expect(readMatchLog(raw)).toEqual(defaultMatchLog());
  });

  it('keeps a good value whole and writes its fields in the stored order', () => {
    const good = run(
      defaultMatchLog(),
      (s) => toggleCheck(s, 0),
      next,
      (s) => changePrize(s, 0, -1),
      next,
    );
    expect(readMatchLog(JSON.parse(JSON.stringify(good)))).toEqual(good);
    expect(Object.keys(good)).toEqual([
      'playerName',
      'playerTurn',
      'maxReachedTurn',
      'player1Name',
      'player2Name',
      'abilityCount',
      'aAbilityNames',
      'bAbilityNames',
      'aMemory',
      'bMemory',
      'checks',
      'abilities',
      'remainingSides',
      'handCounts',
    ]);
  });

  // [field, stored, read]
  it.each([
    ['playerName', '後攻', '後攻'],
    ['playerName', '後攻 ', '先攻'],
    ['playerName', 1, '先攻'],
    ['playerName', null, '先攻'],
    ['playerTurn', 4, 4],
    ['playerTurn', 0, 1],
    ['playerTurn', -3, 1],
    ['playerTurn', '4', 1],
    ['playerTurn', 2.7, 2],
    ['playerTurn', 99, 15],
    ['maxReachedTurn', 7, 7],
    ['maxReachedTurn', 'x', 1],
    ['maxReachedTurn', 1e12, 15],
    ['player1Name', 'Sato', 'Sato'],
    ['player1Name', 12, ''],
    ['player2Name', ['a'], ''],
    ['abilityCount', 5, 5],
    ['abilityCount', 12, 8],
    ['abilityCount', 1, 2],
    ['abilityCount', -4, 2],
    ['abilityCount', 0, 2],
    ['abilityCount', '5', 2],
    ['abilityCount', null, 2],
    ['aAbilityNames', ['a', 3, null, 'd'], ['a', '', '', 'd', '', '', '', '']],
    ['bAbilityNames', 'abc', ['', '', '', '', '', '', '', '']],
    ['bAbilityNames', Array(12).fill('z'), Array(8).fill('z')],
    ['abilities', [1, 'x', 3], [1, 0, 3, 0, 0, 0, 0, 0]],
    ['abilities', { 0: 5 }, [0, 0, 0, 0, 0, 0, 0, 0]],
    ['remainingSides', [3, '4'], [3, 6]],
    ['remainingSides', [], [6, 6]],
    ['handCounts', [0, null], [0, 6]],
    ['handCounts', 7, [6, 6]],
    ['checks', [true, 1, 'x', [], {}, false], [T, T, T, T, T, F]],
    ['checks', [0, '', null, false], [F, F, F, F, F, F]],
    ['checks', ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'], [T, T, T, T, T, T]],
    ['checks', [1, 0, 1, 0, 1, 1, 0, 1], [T, F, T, F, F, T]],
    ['checks', [1, 0, 1, 0, 1, 1, 0, 1, 1, 1], [T, F, T, F, F, T]],
    ['checks', [0, 0, 0, 0, 0, 0, 1], [F, F, F, F, F, F]],
    ['checks', 'yes', [F, F, F, F, F, F]],
  ])('%s stored as %j reads as %j', (field, stored, read) => {
    const state = readMatchLog({ [field]: stored });
    expect(state[field as keyof MatchLogState]).toEqual(read);
    // One bad field costs no other.
    const others = { ...readMatchLog({}) } as Record<string, unknown>;
    const got = { ...state } as Record<string, unknown>;
    delete others[field];
    delete got[field];
    expect(got).toEqual(others);
  });

  it('reads the eight-check layout [a..h] as [a, b, c, d, g, h]', () => {
    const marks = (set: number[]) => Array.from({ length: 8 }, (_, i) => (set.includes(i) ? 1 : 0));
    for (let i = 0; i < 8; i++) {
      const expected = [0, 1, 2, 3, 6, 7].map((j) => j === i);
      expect(readChecks(marks([i]))).toEqual(expected);
    }
  });

  // [what, stored memory, index, record read]
  it.each([
    [
      'a good record',
      [{ checks: [1, 0, 0, 0, 0, 1], abilities: [2], sides: [5, 4], handCount: 3 }],
      0,
      record({ checks: [T, F, F, F, F, T], abilities: [2, 0, 0, 0, 0, 0, 0, 0], sides: [5, 4], handCount: 3 }),
    ],
    [
      'a record of the eight-check layout',
      [{ checks: [0, 0, 0, 0, 1, 1, 1, 1] }],
      0,
      record({ checks: [F, F, F, F, T, T] }),
    ],
    ['wrong field types', [{ checks: 'x', abilities: 'x', sides: null, handCount: '3' }], 0, record()],
    ['a number entry', [5, { handCount: 2 }], 0, record()],
    ['the entry after a bad one', [5, { handCount: 2 }], 1, record({ handCount: 2 })],
    ['a missing entry', [{ handCount: 2 }], 14, record()],
    ['a null entry', [null], 0, record()],
  ])('%s', (_name, memory, index, expected) => {
    const state = readMatchLog({ aMemory: memory });
    expect(state.aMemory).toHaveLength(15);
    expect(state.aMemory[index]).toEqual(expected);
  });

  it('keeps 15 records of a longer list and fills a shorter one', () => {
    const long = Array.from({ length: 40 }, (_, i) => ({ handCount: i + 1 }));
    const state = readMatchLog({ aMemory: long, bMemory: 'x' });
    expect(state.aMemory.map((r) => r.handCount)).toEqual(Array.from({ length: 15 }, (_, i) => i + 1));
    expect(state.bMemory).toEqual(Array.from({ length: 15 }, emptyRecord));
  });
});

describe('records', () => {
  it.each([
    ['a fresh record', record(), true],
    ['prizes alone', record({ sides: [1, 2] }), true],
    ['a hand count', record({ handCount: 1 }), false],
    ['a check', record({ checks: [F, F, F, F, F, T] }), false],
    ['an ability use in a hidden slot', record({ abilities: [0, 0, 0, 0, 0, 0, 0, 1] }), false],
  ])('%s: empty is %s', (_name, r, empty) => {
    expect(isEmptyRecord(r)).toBe(empty);
  });

  it('the current record follows the live values, with only the current player’s hand', () => {
    const state = run(
      defaultMatchLog(),
      (s) => toggleCheck(s, 1),
      (s) => changeAbility(s, 1, 1),
      (s) => changeHand(s, 1, 1),
      (s) => changePrize(s, 1, -1),
    );
    expect(state.aMemory[0]).toEqual(
      record({ checks: [F, T, F, F, F, F], abilities: [0, 1, 0, 0, 0, 0, 0, 0], sides: [6, 5], handCount: 6 }),
    );
    expect(state.handCounts).toEqual([6, 8]);
    expect(state.bMemory[0]).toEqual(record());
  });

  it('operations leave their input alone', () => {
    const before = defaultMatchLog();
    const copy = JSON.parse(JSON.stringify(before));
    run(
      before,
      (s) => toggleCheck(s, 0),
      (s) => changePrize(s, 0, -1),
      next,
      back,
    );
    toggleCheck(before, 2);
    expect(before).toEqual(copy);
  });
});

describe('turn navigation', () => {
  it('steps through half-turns in order and never lowers the highest turn', () => {
    let s = defaultMatchLog();
    const seen: string[] = [];
    for (let i = 0; i < 4; i++) {
      s = next(s);
      seen.push(`${s.playerName}${s.playerTurn}/${s.maxReachedTurn}`);
    }
    for (let i = 0; i < 3; i++) {
      s = back(s);
      seen.push(`${s.playerName}${s.playerTurn}/${s.maxReachedTurn}`);
    }
    expect(seen).toEqual(['後攻1/1', '先攻2/2', '後攻2/2', '先攻3/3', '後攻2/3', '先攻2/3', '後攻1/3']);
  });

  it.each([
    ['先攻', 1, false, true],
    ['後攻', 1, true, true],
    ['先攻', 15, true, true],
    ['後攻', 14, true, true],
    ['後攻', 15, true, false],
  ] as const)('%s turn %i: back %s, forward %s', (playerName, playerTurn, back_, forward) => {
    const s = { ...defaultMatchLog(), playerName, playerTurn };
    expect(canGoBack(s)).toBe(back_);
    expect(canGoForward(s)).toBe(forward);
    if (!back_) expect(back(s)).toBe(s);
    if (!forward) expect(next(s)).toBe(s);
  });

  it('stops at 後攻 turn 15, so every half-turn has a stored record', () => {
    let s = defaultMatchLog();
    for (let i = 0; i < 40; i++) s = next(changeHand(s, currentPlayerOf(s), 1));
    expect([s.playerName, s.playerTurn, s.maxReachedTurn]).toEqual(['後攻', 15, 15]);
    expect(readMatchLog(JSON.parse(JSON.stringify(s)))).toEqual(s);
    expect(historyRows(s)).toHaveLength(15);
  });

  it('carries only the deck check and the hand count into a never-visited turn', () => {
    // 先攻 turn 2 with every check set, 4 cards in hand.
    let s = run(defaultMatchLog(), next, next);
    for (let i = 0; i < 6; i++) s = toggleCheck(s, i);
    s = run(
      s,
      (x) => changeAbility(x, 0, 1),
      (x) => changeHand(x, 0, -1),
      (x) => changeHand(x, 0, -1),
    );
    s = run(s, next, next);
    expect([s.playerName, s.playerTurn]).toEqual(['先攻', 3]);
    expect(s.checks).toEqual([F, F, F, F, F, T]);
    expect(s.abilities).toEqual(Array(8).fill(0));
    expect(s.handCounts[0]).toBe(4);
  });

  it('does not carry a deck check from turn 1 into turn 2 when it is unset', () => {
    const s = run(defaultMatchLog(), (x) => toggleCheck(x, 0), next, next);
    expect(s.checks).toEqual([F, F, F, F, F, F]);
    expect(s.handCounts[0]).toBe(6);
  });

  it('gives a visited turn back its own values', () => {
    let s = run(
      defaultMatchLog(),
      next,
      next,
      (x) => toggleCheck(x, 2),
      (x) => changeAbility(x, 3, 1),
      (x) => changeHand(x, 0, 1),
    );
    s = run(s, back, back, next, next);
    expect(s.checks).toEqual([F, F, T, F, F, F]);
    expect(s.abilities[3]).toBe(1);
    expect(s.handCounts[0]).toBe(7);
  });

  it('treats a visited turn with hand 0 and nothing set as never visited', () => {
    // 先攻 turn 1 hand 3 with the deck checked; turn 2 set to hand 0 and left.
    let s = run(
      defaultMatchLog(),
      (x) => toggleCheck(x, 5),
      (x) => changeHand(x, 0, -1),
      (x) => changeHand(x, 0, -1),
      (x) => changeHand(x, 0, -1),
      next,
      next,
    );
    expect(s.handCounts[0]).toBe(3);
    s = run(s, (x) => toggleCheck(x, 5));
    while (s.handCounts[0] > 0) s = changeHand(s, 0, -1);
    s = run(s, back, next);
    expect(s.checks).toEqual([F, F, F, F, F, T]);
    expect(s.handCounts[0]).toBe(3);
    expect(
      historyRows({ ...s, maxReachedTurn: 1, aMemory: s.aMemory.map((r, i) => (i === 1 ? emptyRecord() : r)) }),
    ).toHaveLength(1);
  });

  it('keeps the live hand counter when entering an empty 後攻 turn 1', () => {
    const s = run(defaultMatchLog(), (x) => changeHand(x, 1, -1), next);
    expect(s.handCounts).toEqual([6, 5]);
    expect(s.bMemory[0].handCount).toBe(5);
  });

  it('lets prize counts run on and stamps them into the turns passed through', () => {
    let s = run(defaultMatchLog(), next, next, next);
    s = changePrize(s, 0, -1);
    s = run(s, back, back);
    expect(s.remainingSides).toEqual([5, 6]);
    expect(s.bMemory[0].sides).toEqual([5, 6]);
    expect(s.aMemory[1].sides).toEqual([5, 6]);
    expect(s.aMemory[0].sides).toEqual([6, 6]);
  });
});

function currentPlayerOf(s: MatchLogState): 0 | 1 {
  return s.playerName === '後攻' ? 1 : 0;
}

describe('counters', () => {
  // [sides, hands, player, delta, sides after, hands after]
  it.each([
    [[6, 6], [6, 6], 0, -1, [5, 6], [7, 6]],
    [[6, 6], [6, 6], 1, -1, [6, 5], [6, 7]],
    [[5, 6], [7, 6], 0, 1, [6, 6], [6, 6]],
    [[5, 6], [0, 6], 0, 1, [6, 6], [0, 6]],
    [[6, 6], [6, 6], 0, 1, [6, 6], [6, 6]],
    [[0, 6], [9, 6], 0, -1, [0, 6], [9, 6]],
  ] as const)('prizes %j hands %j, player %i %i → %j %j', (sides, hands, player, delta, sidesAfter, handsAfter) => {
    const s = changePrize({ ...defaultMatchLog(), remainingSides: [...sides], handCounts: [...hands] }, player, delta);
    expect(s.remainingSides).toEqual(sidesAfter);
    expect(s.handCounts).toEqual(handsAfter);
  });

  it.each([
    ['hand below 0', (s: MatchLogState) => changeHand({ ...s, handCounts: [0, 6] }, 0, -1), { handCounts: [0, 6] }],
    [
      'hand has no upper limit',
      (s: MatchLogState) => changeHand({ ...s, handCounts: [60, 6] }, 0, 1),
      { handCounts: [61, 6] },
    ],
    [
      'ability past 8',
      (s: MatchLogState) => changeAbility({ ...s, abilities: [8, 0, 0, 0, 0, 0, 0, 0] }, 0, 1),
      { abilities: [8, 0, 0, 0, 0, 0, 0, 0] },
    ],
    ['ability below 0', (s: MatchLogState) => changeAbility(s, 0, -1), { abilities: [0, 0, 0, 0, 0, 0, 0, 0] }],
    ['rows below 2', (s: MatchLogState) => changeAbilityRows(s, -1), { abilityCount: 2 }],
    ['rows past 8', (s: MatchLogState) => changeAbilityRows({ ...s, abilityCount: 8 }, 1), { abilityCount: 8 }],
  ])('%s', (_name, act, expected) => {
    expect(act(defaultMatchLog())).toMatchObject(expected);
  });

  it('hidden ability rows keep their names and counts', () => {
    let s = run(
      defaultMatchLog(),
      (x) => changeAbilityRows(x, 1),
      (x) => setAbilityName(x, 2, 'ふしぎなアメ'),
      (x) => changeAbility(x, 2, 1),
    );
    s = changeAbilityRows(s, -1);
    expect(s.abilityCount).toBe(2);
    expect(s.aAbilityNames[2]).toBe('ふしぎなアメ');
    expect(isEmptyRecord({ ...s.aMemory[0], handCount: 0 })).toBe(false);
    s = changeAbilityRows(s, 1);
    expect(s.abilities[2]).toBe(1);
  });

  it('ability names belong to the current player', () => {
    const s = run(
      defaultMatchLog(),
      (x) => setAbilityName(x, 0, 'A'),
      next,
      (x) => setAbilityName(x, 0, 'B'),
    );
    expect(s.aAbilityNames[0]).toBe('A');
    expect(s.bAbilityNames[0]).toBe('B');
  });
});

describe('history', () => {
  it('a first start has one row, the current one', () => {
    const rows = historyRows(keepCurrentRecord(defaultMatchLog()));
    expect(rows.map((r) => [r.turn, r.current])).toEqual([[1, true]]);
  });

  it('lists up to the highest turn reached or recorded, newest first', () => {
    const s = keepCurrentRecord({
      ...defaultMatchLog(),
      maxReachedTurn: 3,
      bMemory: defaultMatchLog().bMemory.map((r, i) => (i === 5 ? record({ handCount: 2 }) : r)),
    });
    expect(historyRows(s).map((r) => r.turn)).toEqual([6, 5, 4, 3, 2, 1]);
    expect(historyRows(s)[0].records[1].handCount).toBe(2);
  });

  // [what, state, played per row newest first as [先攻, 後攻]]
  it.each([
    ['a first start: 後攻 T1 is still ahead', run(defaultMatchLog()), [[true, false]]],
    ['後攻 T1 under way', run(defaultMatchLog(), next), [[true, true]]],
    [
      '先攻 T3: its 後攻 half is ahead',
      run(defaultMatchLog(), next, next, next, next),
      [
        [true, false],
        [true, true],
        [true, true],
      ],
    ],
    [
      'back from 先攻 T3 to 後攻 T2: the visited 先攻 T3 stays played',
      run(defaultMatchLog(), next, next, next, next, back),
      [
        [true, false],
        [true, true],
        [true, true],
      ],
    ],
    [
      'a passed half-turn whose hand was set to 0 is still played',
      run(defaultMatchLog(), (x) => ({ ...x, handCounts: [0, 6] }), keepCurrentRecord, next),
      [[true, true]],
    ],
  ])('%s', (_what, s, played) => {
    expect(historyRows(s).map((r) => r.played)).toEqual(played);
  });

  it.each([
    [' Sato ', '', 'Sato', '後攻'],
    ['  ', '鈴木', '先攻', '鈴木'],
  ])('display names of %j and %j', (a, b, shownA, shownB) => {
    const s = { ...defaultMatchLog(), player1Name: a, player2Name: b };
    expect([displayName(s, 0), displayName(s, 1)]).toEqual([shownA, shownB]);
  });

  it('marks a player deck-checked when any record carries it', () => {
    const s = run(defaultMatchLog(), next, (x) => toggleCheck(x, 5), next, next);
    expect([deckCheckedAnywhere(s, 0), deckCheckedAnywhere(s, 1)]).toEqual([false, true]);
  });
});
