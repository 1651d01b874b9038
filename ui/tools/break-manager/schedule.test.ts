import { describe, expect, it } from 'vitest';
import {
  BREAK_SHARE_TITLE,
  breakShareText,
  effectiveRange,
  generateBreakSchedule,
  parseStaffNames,
  roundList,
  rotaView,
  shuffle,
  tapBreakEntry,
  type BreakEntry,
} from './schedule';

/** A generator that answers the given draws in turn and fails when asked for one more. */
function scripted(draws: number[]) {
  let next = 0;
  const random = () => {
    if (next >= draws.length) throw new Error(`draw ${next + 1} not scripted`);
    return draws[next++];
  };
  return { random, used: () => next };
}

/** Small seeded generator (mulberry32) for the property runs. */
function seeded(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe('parseStaffNames', () => {
  it.each([
    ['comma separated with exact de-duplication', 'A, A, a', ['A', 'a']],
    ['one space keeps a name whole', '山田 太郎', ['山田 太郎']],
    ['two spaces split', '山田  太郎', ['山田', '太郎']],
    ['line feeds', 'A\nB\nC', ['A', 'B', 'C']],
    ['CR LF line ends', 'A\r\nB\r\nC\r\n', ['A', 'B', 'C']],
    ['tabs', 'A\tB', ['A', 'B']],
    ['two ideographic spaces split', '佐藤\u3000\u3000鈴木', ['佐藤', '鈴木']],
    ['one ideographic space does not', '佐藤\u3000花子', ['佐藤\u3000花子']],
    ['ideographic and full-width commas do not split', '佐藤、鈴木，高橋', ['佐藤、鈴木，高橋']],
    ['pieces are trimmed, empties dropped', ' ,A ,, \n\n B\t,', ['A', 'B']],
    ['case and width count', 'Ａ,A,a', ['Ａ', 'A', 'a']],
    ['first occurrence wins the order', 'B,A,B,C,A', ['B', 'A', 'C']],
    ['empty text', '', []],
    ['only separators', ' ,\n\t  ', []],
  ])('%s', (_label, text, expected) => {
    expect(parseStaffNames(text)).toEqual(expected);
  });

  it('handles ten thousand lines', () => {
    const text = Array.from({ length: 10_000 }, (_, i) => `スタッフ${i % 9000}`).join('\r\n');
    const names = parseStaffNames(text);
    expect(names).toHaveLength(9000);
    expect(names[8999]).toBe('スタッフ8999');
  });
});

describe('shuffle', () => {
  it.each([0, 1, 2, 5, 12])('uses exactly k − 1 draws for %i items and keeps every item', (k) => {
    const items = Array.from({ length: k }, (_, i) => i);
    const gen = scripted(Array.from({ length: Math.max(0, k - 1) }, (_, i) => (i * 0.37) % 1));
    const out = shuffle(items, gen.random);
    expect(gen.used()).toBe(Math.max(0, k - 1));
    expect([...out].sort((a, b) => a - b)).toEqual(items);
  });

  it('does not touch its input', () => {
    const items = ['A', 'B', 'C'];
    shuffle(items, scripted([0, 0]).random);
    expect(items).toEqual(['A', 'B', 'C']);
  });
});

describe('generateBreakSchedule: worked examples', () => {
  it('multi-break: A, B, C over R2 to R6', () => {
    // Shuffles: R2 [A,B,C]→[B,A,C]; R3 [A,C]→[C,A]; R4 [A] no draw; R5 [A,B,C]→[A,C,B]; R6 [A,B]→[A,B].
    const gen = scripted([0.9, 0.1, 0.1, 0.5, 0.9, 0.9]);
    const schedule = generateBreakSchedule(['A', 'B', 'C'], [2, 3, 4, 5, 6], true, gen.random);
    expect(gen.used()).toBe(6);
    expect(schedule).toEqual([
      { name: 'B', round: 2 },
      { name: 'C', round: 3 },
      { name: 'A', round: 4 },
      { name: 'C', round: 5 },
      { name: 'A', round: 6 },
    ]);
    expect(breakShareText(rotaView(schedule, [2, 3, 4, 5, 6]))).toBe(
      `${BREAK_SHARE_TITLE}\nR2 - B\nR3 - C\nR4 - A\nR5 - C\nR6 - A`,
    );
  });

  it('one-break: A to G over R2 to R6, shuffled to D, A, F, B, G, C, E', () => {
    // Swaps for i = 6..1 that turn A..G into D,A,F,B,G,C,E.
    // i=6: swap 6↔4 (E) → A B C D G F E; i=5: 5↔2 → A B F D G C E; i=4: keep; i=3: 3↔1 → A D F B G C E;
    // i=2: keep; i=1: 1↔0 → D A F B G C E.
    const draws = [4 / 7 + 0.01, 2 / 6 + 0.01, 4 / 5 + 0.01, 1 / 4 + 0.01, 2 / 3 + 0.01, 0];
    const gen = scripted(draws);
    const schedule = generateBreakSchedule(['A', 'B', 'C', 'D', 'E', 'F', 'G'], [2, 3, 4, 5, 6], false, gen.random);
    expect(gen.used()).toBe(6);
    expect(schedule.map((e) => e.name)).toEqual(['D', 'A', 'F', 'B', 'G', 'C', 'E']);
    const view = rotaView(schedule, [2, 3, 4, 5, 6]).map((r) => [r.round, r.entries.map((e) => e.name)]);
    expect(view).toEqual([
      [2, ['D', 'C']],
      [3, ['A', 'E']],
      [4, ['F']],
      [5, ['B']],
      [6, ['G']],
    ]);
  });
});

describe('generateBreakSchedule: cases', () => {
  it.each([
    // label, staff, rounds, multiBreak, expected per-round counts
    ['three names, R2-R6, switch off', ['A', 'B', 'C'], [2, 3, 4, 5, 6], false, [1, 1, 1, 0, 0]],
    ['seven names, R2-R6', ['A', 'B', 'C', 'D', 'E', 'F', 'G'], [2, 3, 4, 5, 6], false, [2, 2, 1, 1, 1]],
    ['switch on but m ≤ n uses one-break mode', ['A', 'B', 'C'], [1, 2, 3], true, [1, 1, 1]],
  ])('%s', (_label, staff, rounds, multi, counts) => {
    const schedule = generateBreakSchedule(staff, rounds, multi, seeded(7));
    expect(rotaView(schedule, rounds).map((r) => r.entries.length)).toEqual(counts);
    expect(new Set(schedule.map((e) => e.name)).size).toBe(staff.length);
  });

  it('one name, R1-R3, switch on: every round', () => {
    expect(generateBreakSchedule(['A'], [1, 2, 3], true, seeded(1))).toEqual([
      { name: 'A', round: 1 },
      { name: 'A', round: 2 },
      { name: 'A', round: 3 },
    ]);
  });

  it.each([1, 2, 3, 4, 5])('two names, R1-R4, switch on, alternate (seed %i)', (seed) => {
    const names = generateBreakSchedule(['A', 'B'], [1, 2, 3, 4], true, seeded(seed)).map((e) => e.name);
    expect(names[0]).toBe(names[2]);
    expect(names[1]).toBe(names[3]);
    expect(names[0]).not.toBe(names[1]);
  });

  it.each([
    [[], [1, 2]],
    [['A'], []],
  ])('nothing to generate from gives an empty rota', (staff, rounds) => {
    expect(generateBreakSchedule(staff, rounds, true, seeded(1))).toEqual([]);
  });
});

describe('generateBreakSchedule: fairness over many random sizes', () => {
  const cases = Array.from({ length: 400 }, (_, i) => {
    const pick = seeded(1000 + i);
    return { n: 1 + Math.floor(pick() * 15), m: 1 + Math.floor(pick() * 30), seed: i };
  });

  it('multi-break (m > n): one per round, counts within one, no adjacent rounds among two or more', () => {
    for (const { n, m, seed } of cases) {
      if (m <= n) continue;
      const staff = Array.from({ length: n }, (_, i) => `S${i}`);
      const rounds = Array.from({ length: m }, (_, i) => 3 + i);
      const schedule = generateBreakSchedule(staff, rounds, true, seeded(seed));
      const where = `n=${n} m=${m} seed=${seed}`;
      expect(
        schedule.map((e) => e.round),
        where,
      ).toEqual(rounds);
      const held = new Map(staff.map((s) => [s, [] as number[]]));
      for (const e of schedule) held.get(e.name)!.push(e.round);
      const counts = [...held.values()].map((r) => r.length);
      expect(Math.max(...counts) - Math.min(...counts), where).toBeLessThanOrEqual(1);
      expect(Math.min(...counts), where).toBe(Math.floor(m / n));
      if (n >= 2) {
        for (const r of held.values()) {
          for (let k = 1; k < r.length; k++) expect(r[k] - r[k - 1], where).toBeGreaterThanOrEqual(2);
        }
      }
    }
  });

  it('one-break: n entries, everyone once, rounds dealt evenly from the start', () => {
    for (const { n, m, seed } of cases) {
      const staff = Array.from({ length: n }, (_, i) => `S${i}`);
      const rounds = Array.from({ length: m }, (_, i) => 1 + i);
      const schedule = generateBreakSchedule(staff, rounds, false, seeded(seed));
      const where = `n=${n} m=${m} seed=${seed}`;
      expect(schedule, where).toHaveLength(n);
      expect(new Set(schedule.map((e) => e.name)).size, where).toBe(n);
      const perRound = rotaView(schedule, rounds).map((r) => r.entries.length);
      const expected = rounds.map((_, k) => Math.floor(n / m) + (k < n % m ? 1 : 0));
      expect(perRound, where).toEqual(expected);
    }
  });
});

describe('tapBreakEntry', () => {
  const rota: BreakEntry[] = [
    { name: 'A', round: 2 },
    { name: 'B', round: 3 },
    { name: 'C', round: 3 },
  ];

  it.each([
    ['first tap selects', null, rota[0], rota, { name: 'A', round: 2 }],
    ['tapping the selected one deselects', rota[1], { name: 'B', round: 3 }, rota, null],
    [
      'a second name swaps rounds and keeps the order',
      rota[0],
      rota[1],
      [
        { name: 'A', round: 3 },
        { name: 'B', round: 2 },
        { name: 'C', round: 3 },
      ],
      null,
    ],
    ['same round: equal rounds exchanged, only the selection clears', rota[1], rota[2], rota, null],
    ['a selection the rota no longer holds: the tap selects afresh', { name: 'Z', round: 9 }, rota[2], rota, rota[2]],
  ])('%s', (_label, selected, tapped, schedule, nextSelected) => {
    const next = tapBreakEntry(rota, selected, tapped);
    expect(next.schedule).toEqual(schedule);
    expect(next.selected).toEqual(nextSelected);
  });

  it('never changes the given rota', () => {
    const before = structuredClone(rota);
    tapBreakEntry(rota, rota[0], rota[1]);
    expect(rota).toEqual(before);
  });

  it('a swap may give one person two entries in a round', () => {
    const twice: BreakEntry[] = [
      { name: 'A', round: 1 },
      { name: 'B', round: 2 },
      { name: 'A', round: 3 },
    ];
    const next = tapBreakEntry(twice, twice[1], twice[2]);
    expect(next.schedule.map((e) => e.round)).toEqual([1, 3, 2]);
  });
});

describe('range and rota view', () => {
  it.each([
    ['whole numbers', 2, 6, [2, 3, 4, 5, 6]],
    ['start after end', 3, 2, []],
    ['empty start', null, 6, []],
    ['empty end', 2, null, []],
    ['fractions keep the whole rounds inside', 2.5, 5.5, [3, 4, 5]],
    ['a fraction range without a whole round', 2.2, 2.8, []],
    ['below 1 counts as 1', -3, 2, [1, 2]],
    ['above 99 counts as 99', 98, 1e9, [98, 99]],
    ['both above 99', 150, 200, [99]],
    ['not finite', Number.NaN, 3, []],
  ])('%s', (_label, start, end, expected) => {
    expect(roundList(start, end)).toEqual(expected);
  });

  it('effectiveRange reports no range for empty fields', () => {
    expect(effectiveRange(null, null)).toBeNull();
  });

  it('entries outside the range stay out of view and share text until it widens again', () => {
    const schedule: BreakEntry[] = [
      { name: 'A', round: 2 },
      { name: 'B', round: 6 },
      { name: 'C', round: 2 },
    ];
    expect(breakShareText(rotaView(schedule, [2, 3]))).toBe(`${BREAK_SHARE_TITLE}\nR2 - A\nR2 - C`);
    expect(breakShareText(rotaView(schedule, [2, 3, 4, 5, 6]))).toBe(`${BREAK_SHARE_TITLE}\nR2 - A\nR2 - C\nR6 - B`);
  });

  it('share text straight from a schedule and the range fields', () => {
    const schedule: BreakEntry[] = [
      { name: 'B', round: 3 },
      { name: 'A', round: 2 },
      { name: 'C', round: 9 },
    ];
    expect(breakShareText(schedule, 2, 4)).toBe(`${BREAK_SHARE_TITLE}\nR2 - A\nR3 - B`);
    expect(breakShareText(schedule, null, 4)).toBe(BREAK_SHARE_TITLE);
  });

  it('share text of an empty view is the title alone, with no trailing line feed', () => {
    expect(breakShareText(rotaView([], [1, 2]))).toBe('休憩スケジュール');
  });
});
