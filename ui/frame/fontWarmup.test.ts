import { describe, expect, it } from 'vitest';
import { facesToWarm, parseUnicodeRange, warmFaces, type WarmableFace } from './fontWarmup';

describe('parseUnicodeRange', () => {
  it.each([
    ['U+0-10FFFF', [[0, 0x10ffff]]],
    [
      'U+3000-303F, U+30A0',
      [
        [0x3000, 0x303f],
        [0x30a0, 0x30a0],
      ],
    ],
    ['u+4e??', [[0x4e00, 0x4eff]]],
    [
      'U+26, U+5f,U+2026',
      [
        [0x26, 0x26],
        [0x5f, 0x5f],
        [0x2026, 0x2026],
      ],
    ],
    ['', [[0, 0x10ffff]]],
    ['garbage', []],
    [
      'U+41, nonsense, U+42',
      [
        [0x41, 0x41],
        [0x42, 0x42],
      ],
    ],
  ])('%j', (descriptor, ranges) => {
    expect(parseUnicodeRange(descriptor)).toEqual(ranges);
  });
});

class Face implements WarmableFace {
  loads = 0;
  constructor(
    readonly name: string,
    readonly unicodeRange: string,
    public status = 'unloaded',
    private readonly outcome: 'ok' | 'fail' = 'ok',
  ) {}
  load(): Promise<unknown> {
    this.loads++;
    this.status = this.outcome === 'ok' ? 'loaded' : 'error';
    return this.outcome === 'ok' ? Promise.resolve(this) : Promise.reject(new Error('no file'));
  }
}

const faces = () => [
  new Face('latin', 'U+0-FF'),
  new Face('kana', 'U+3040-30FF'),
  new Face('kanji-a', 'U+4E00-4FFF'),
  new Face('kanji-b', 'U+5000-5FFF'),
  new Face('ext-b', 'U+20000-2A6DF'),
  new Face('loaded kana', 'U+3040-30FF', 'loaded'),
];

describe('facesToWarm', () => {
  it.each([
    ['kana and a kanji', 'タイマー休', ['kana', 'kanji-a']],
    ['a character past the BMP counts by its code point', '𠮷', ['ext-b']],
    ['nothing the faces hold', '★', []],
    ['ASCII', 'R1 24:54', ['latin']],
  ])('%s', (_, text, names) => {
    expect(facesToWarm(faces(), text).map((f) => f.name)).toEqual(names);
  });
});

describe('warmFaces', () => {
  // A pause that runs its task only when the test says so.
  function manualPause() {
    const waiting: (() => void)[] = [];
    return {
      pause: (task: () => void) => {
        waiting.push(task);
        return () => waiting.splice(waiting.indexOf(task), 1);
      },
      waiting,
      async step() {
        waiting.shift()?.();
        await new Promise((r) => setTimeout(r, 0));
      },
    };
  }

  it('loads one face at a time, goes on past a failure, and stops when asked', async () => {
    const set = [
      new Face('a', 'U+41'),
      new Face('b', 'U+42', 'unloaded', 'fail'),
      new Face('c', 'U+43'),
      new Face('d', 'U+44'),
    ];
    const clock = manualPause();
    const stop = warmFaces(set, 'ABCD', clock.pause);
    expect(set.map((f) => f.loads)).toEqual([0, 0, 0, 0]);
    await clock.step();
    expect(set.map((f) => f.loads)).toEqual([1, 0, 0, 0]);
    expect(clock.waiting).toHaveLength(1);
    await clock.step();
    await clock.step();
    expect(set.map((f) => f.loads)).toEqual([1, 1, 1, 0]);
    stop();
    expect(clock.waiting).toHaveLength(0);
    await clock.step();
    expect(set[3].loads).toBe(0);
  });
});
