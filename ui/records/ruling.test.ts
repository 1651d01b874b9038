import { describe, expect, it } from 'vitest';
import {
  clearedDraft,
  clockTime,
  entryFromDraft,
  extensionNote,
  logCount,
  matchLabel,
  memoText,
  missingField,
  newDraft,
  newEntryId,
  readDraft,
  readLog,
  removeFromLog,
  rulingExtension,
  rulingText,
  saveToLog,
  summaryLine,
  type Player,
  type RulingDraft,
} from './ruling';

const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function draft(overrides: Partial<RulingDraft> = {}): RulingDraft {
  return { ...newDraft('1'), ...overrides };
}
function player(name = '', penalty = '', note = ''): Player {
  return { name, penalty, note };
}
function ids(...list: string[]) {
  let i = 0;
  return () => list[i++] ?? `id-${i}`;
}

describe('ruling text', () => {
  it('writes the nine-line example', () => {
    const text = rulingText(
      draft({
        round: 3,
        tableNumber: '12',
        hasExtension: true,
        extension: 3,
        players: [player('Sato', '警告', '見逃し')],
        classification: '1-5 処理忘れ',
      }),
    );
    expect(text).toBe(
      [
        'R3｜卓番: 12｜延長 +3分',
        '',
        'Sato選手 見逃し 警告',
        '',
        '裁定分類：1-5 処理忘れ',
        '',
        '事象：後ほど記入',
        '',
        '修復：後ほど記入',
      ].join('\n'),
    );
  });

  // [what, overrides, header line]
  it.each([
    ['extension on with minutes', { hasExtension: true, extension: 5 }, 'R1｜卓番: 7｜延長 +5分'],
    ['extension on with the default text', { hasExtension: true, extension: '3' }, 'R1｜卓番: 7｜延長 +3分'],
    ['extension on with 0', { hasExtension: true, extension: 0 }, 'R1｜卓番: 7'],
    ['extension on and emptied', { hasExtension: true, extension: null }, 'R1｜卓番: 7'],
    ['extension off', { hasExtension: false, extension: 5 }, 'R1｜卓番: 7｜延長なし'],
    ['no round', { round: null }, '卓番: 7｜延長なし'],
    ['round 0', { round: 0 }, '卓番: 7｜延長なし'],
    ['main event', { roundType: 'tournament' as const, round: 2 }, 'T2｜卓番: 7｜延長なし'],
    ['table as typed', { tableNumber: ' 7A ' }, 'R1｜卓番:  7A ｜延長なし'],
  ])('%s', (_name, overrides, header) => {
    const text = rulingText(draft({ tableNumber: '7', ...overrides }));
    expect(text.split('\n')[0]).toBe(header);
  });

  // [what, players, players line or null]
  it.each([
    ['unnamed player with a penalty', [player('', '敗北')], '（名前なし）選手 敗北'],
    ['named player without a penalty', [player('Ito', '', 'ID 123')], 'Ito選手 ID 123'],
    ['player with neither is left out', [player('', '', 'note only'), player('Kato', '警告')], 'Kato選手 警告'],
    [
      'several players',
      [player('A', '警告'), player('B', 'サイドペナルティ1枚', 'x')],
      'A選手 警告 ｜B選手 x サイドペナルティ1枚',
    ],
    ['no player at all', [player(), player('', '', 'n')], null],
  ])('%s', (_name, players, line) => {
    const lines = rulingText(draft({ tableNumber: '1', players })).split('\n');
    if (line === null) expect(lines[2]).toBe('事象：後ほど記入');
    else expect(lines.slice(1, 3)).toEqual(['', line]);
  });

  it.each([
    [
      'その他 uses the trimmed custom text',
      { classification: 'その他', customClassification: '  独自  ' },
      '裁定分類：独自',
    ],
    ['その他 with blank text has no line', { classification: 'その他', customClassification: '  ' }, null],
    ['no classification has no line', { classification: '' }, null],
  ])('%s', (_name, overrides, line) => {
    const text = rulingText(draft({ tableNumber: '1', ...overrides }));
    expect(text.includes('裁定分類')).toBe(line !== null);
    if (line) expect(text.split('\n')).toContain(line);
  });

  it('writes the trimmed incident and remedy, with no line feed at the end', () => {
    const text = rulingText(draft({ tableNumber: '1', incident: '  山札を落とした\n ', remedy: '戻した' }));
    expect(text.endsWith('\n')).toBe(false);
    expect(text.split('\n').slice(-3)).toEqual(['事象：山札を落とした', '', '修復：戻した']);
  });
});

describe("the timer's table extension", () => {
  const given = { mode: 'ruling' as const, round: '3', tableNumber: '12', hasExtension: true, extension: '3' };
  it.each<[string, Partial<RulingDraft>, { table: number; minutes: number } | null, string]>([
    [
      'table and minutes in this round',
      {},
      { table: 12, minutes: 3 },
      '卓12の延長（+3分）をR3のタイマーに追加しました',
    ],
    [
      'typed numbers and full-width digits',
      { round: 3, tableNumber: '１２', extension: 5 },
      { table: 12, minutes: 5 },
      '卓12の延長（+5分）をR3のタイマーに追加しました',
    ],
    ['extension switched off', { hasExtension: false }, null, ''],
    ['a memo', { mode: 'memo' }, null, ''],
    ['another round', { round: '2' }, null, 'R3以外の裁定のため、タイマーの延長には追加していません'],
    [
      'a table that is not a number',
      { tableNumber: 'A3' },
      null,
      'タイマーの延長には、卓番と延長時間（1〜60分）を数字で入力してください',
    ],
    ['0 minutes', { extension: '0' }, null, 'タイマーの延長には、卓番と延長時間（1〜60分）を数字で入力してください'],
    ['no minutes', { extension: null }, null, 'タイマーの延長には、卓番と延長時間（1〜60分）を数字で入力してください'],
  ])('%s', (_name, overrides, extension, note) => {
    const d = draft({ ...given, ...overrides });
    expect(rulingExtension(d, 3)).toEqual(extension);
    expect(extensionNote(d, 3)).toBe(note);
  });
});

describe('memo text', () => {
  it.each([
    [
      'everything',
      {
        round: '2',
        tableNumber: '5',
        players: [player(' Sato ', '警告', ' 見た '), player('Ito')],
        memoText: ' 様子見 ',
      },
      'R2｜卓番: 5\n\nSato 見た ｜Ito\n\n様子見',
    ],
    ['no round', { round: null, tableNumber: '5', memoText: 'm' }, '卓番: 5\n\nm'],
    ['no named player', { tableNumber: '5', players: [player('  ', '警告', 'x')], memoText: 'm' }, 'R1｜卓番: 5\n\nm'],
    ['no table', { tableNumber: '', memoText: 'm' }, 'R1\n\nm'],
    ['nothing', { round: null, tableNumber: '' }, ''],
  ])('%s', (_name, overrides, expected) => {
    expect(memoText(draft({ mode: 'memo', ...overrides }))).toBe(expected);
  });
});

describe('match label', () => {
  it.each([
    ['round', '4', 'R4'],
    ['round', 4, 'R4'],
    ['tournament', 1, 'T1'],
    ['round', null, ''],
    ['round', '', ''],
    ['round', 0, ''],
    ['round', '0', ''],
  ] as const)('%s %j → %j', (roundType, round, label) => {
    expect(matchLabel({ roundType, round })).toBe(label);
  });
});

describe('summary line', () => {
  const line40 = 'あ'.repeat(40);
  const line41 = 'い'.repeat(41);
  it.each([
    [
      'named players, penalty before note',
      {
        text: 'x',
        draft: draft({ players: [player(' Sato ', '警告', ' 見逃し '), player('Ito', '', 'n'), player('', '敗北')] }),
      },
      'Sato 警告 見逃し | Ito n',
    ],
    [
      'penalties of a memo entry still show',
      { text: 'x', draft: draft({ mode: 'memo', players: [player('A', '警告')] }) },
      'A 警告',
    ],
    ['no named player: the last qualifying line', { text: 'R3｜卓番: 1\n\n観察した\n\n', draft: draft() }, '観察した'],
    ['no draft', { text: 'R3｜卓番: 1\n\n事象：後ほど記入' }, '事象：後ほど記入'],
    ['skips table and match-label lines', { text: 'メモ\nT2 卓\n卓番: 3\nR12' }, 'メモ'],
    ['a line starting with R and no digit counts', { text: 'R3\nRound note' }, 'Round note'],
    ['exactly 40 characters is whole', { text: line40 }, line40],
    ['41 characters are cut to 40 and …', { text: line41 }, `${'い'.repeat(40)}…`],
    ['nothing qualifies', { text: '卓番: 1\n  \nR1' }, null],
    ['empty text', { text: '' }, null],
  ])('%s', (_name, entry, expected) => {
    expect(summaryLine(entry)).toBe(expected);
  });
});

describe('completeness', () => {
  const complete = draft({
    round: '4',
    tableNumber: '7',
    players: [player('Sato', '警告')],
    classification: '1-1 余分なカードを見た',
  });
  // Each row breaks the form further; the first unmet condition is the one reported.
  it.each([
    ['complete ruling', complete, null],
    [
      'その他 without text',
      { ...complete, classification: 'その他', customClassification: ' ' },
      'その他の内容を入力してください',
    ],
    ['その他 with text', { ...complete, classification: 'その他', customClassification: 'x' }, null],
    ['no classification', { ...complete, classification: '' }, '分類を選択してください'],
    [
      'name without penalty',
      { ...complete, classification: '', players: [player('Sato'), player('', '警告')] },
      '選手名とペナルティを入力してください',
    ],
    [
      'blank name',
      { ...complete, classification: '', players: [player('  ', '警告')] },
      '選手名とペナルティを入力してください',
    ],
    ['second player complete', { ...complete, players: [player(), player('B', '敗北')] }, null],
    [
      'blank table',
      { ...complete, tableNumber: '  ', players: [player()], classification: '' },
      '卓番を入力してください',
    ],
    ['round 0', { ...complete, round: 0, tableNumber: '', players: [player()] }, 'ラウンドを入力してください'],
    ['round emptied', { ...complete, round: null }, 'ラウンドを入力してください'],
    ['memo complete without round', draft({ mode: 'memo', round: null, tableNumber: '3', memoText: 'm' }), null],
    ['memo without text', draft({ mode: 'memo', tableNumber: '3', memoText: '   ' }), 'メモを入力してください'],
    ['memo without table or text', draft({ mode: 'memo', tableNumber: '', memoText: '' }), '卓番を入力してください'],
  ])('%s', (_name, form, message) => {
    expect(missingField(form)).toBe(message);
  });
});

describe('reading stored values', () => {
  it.each([null, 7, 'x', [1], true])('a draft of %j gives a fresh form at the current round', (raw) => {
    expect(readDraft(raw, '4')).toEqual(newDraft('4'));
  });

  it('keeps a good draft whole, in the written order', () => {
    const good = draft({
      mode: 'memo',
      roundType: 'tournament',
      round: 5,
      tableNumber: '9',
      extension: null,
      hasExtension: true,
      players: [player('a', '警告', 'n'), player('b')],
      classification: 'その他',
      customClassification: 'c',
      incident: 'i',
      remedy: 'r',
      memoText: 'm',
    });
    const read = readDraft(JSON.parse(JSON.stringify(good)), '1');
    expect(read).toEqual({ ...good, extension: '3' });
    expect(Object.keys(read)).toEqual([
      'mode',
      'roundType',
      'round',
      'tableNumber',
      'extension',
      'hasExtension',
      'players',
      'classification',
      'customClassification',
      'incident',
      'remedy',
      'memoText',
    ]);
  });

  // [field, stored, read]
  it.each([
    ['round', null, '4'],
    ['round', '', ''],
    ['round', 7, 7],
    ['round', {}, '4'],
    ['extension', 2, 2],
    ['extension', true, '3'],
    ['mode', 'other', 'ruling'],
    ['roundType', 'round ', 'round'],
    ['hasExtension', 'yes', false],
    ['tableNumber', 12, ''],
    ['players', [], [player()]],
    ['players', 'x', [player()]],
    ['players', [7, { name: 'a', penalty: '罰金', note: 3 }], [player(), player('a')]],
    ['players', Array(6).fill({ name: 'p' }), Array(4).fill(player('p'))],
    ['classification', '9-9 不明', ''],
    ['classification', '2-3 遅刻', '2-3 遅刻'],
    ['memoText', ['x'], ''],
  ])('%s stored as %j reads as %j', (field, stored, read) => {
    expect(readDraft({ [field]: stored }, '4')[field as keyof RulingDraft]).toEqual(read);
  });

  it.each([
    ['not a list', { a: 1 }, 0],
    ['a list', [1, 2, 3], 3],
    ['null', null, 0],
  ])('the navigation counts %s', (_name, raw, count) => {
    expect(logCount(raw)).toBe(count);
  });

  it('keeps every readable entry of a damaged log', () => {
    const good = entryFromDraft(draft({ tableNumber: '1' }), 'a', 1000);
    const raw = [good, 5, null, { text: 'loose', timestamp: 'x' }, { id: 'a', type: 'memo', draft: 'x' }];
    const log = readLog(JSON.parse(JSON.stringify(raw)), '1', ids('n1', 'n2'));
    expect(log).toHaveLength(3);
    expect(log[0]).toEqual(good);
    expect(log[1]).toEqual({ id: 'n1', type: 'ruling', matchType: '', timestamp: 0, text: 'loose', tableNumber: '' });
    expect(log[2]).toMatchObject({ id: 'n2', type: 'memo' });
    expect(log[2].draft).toBeUndefined();
  });
});

describe('the log', () => {
  const a = entryFromDraft(draft({ tableNumber: '1' }), 'a', 1);
  const b = entryFromDraft(draft({ tableNumber: '2' }), 'b', 2);
  const c = entryFromDraft(draft({ tableNumber: '3' }), 'c', 3);

  it('a new entry goes to the front and is opened', () => {
    const form = draft({ mode: 'memo', round: '2', tableNumber: ' 9 ', memoText: 'm' });
    const { log, openId } = saveToLog([a, b], form, null, ids('new'), 500);
    expect(log.map((e) => e.id)).toEqual(['new', 'a', 'b']);
    expect(openId).toBe('new');
    expect(log[0]).toEqual({
      id: 'new',
      type: 'memo',
      matchType: 'R2',
      timestamp: 500,
      text: 'R2｜卓番:  9 \n\nm',
      tableNumber: '9',
      draft: form,
    });
    expect(log[0].draft).not.toBe(form);
    expect(Object.keys(log[0])).toEqual(['id', 'type', 'matchType', 'timestamp', 'text', 'tableNumber', 'draft']);
  });

  it('a correction keeps place and id and takes the newest time', () => {
    const { log, openId } = saveToLog([a, b, c], draft({ tableNumber: '22' }), 'b', ids('unused'), 900);
    expect(log.map((e) => [e.id, e.tableNumber, e.timestamp])).toEqual([
      ['a', '1', 1],
      ['b', '22', 900],
      ['c', '3', 3],
    ]);
    expect(openId).toBe('b');
  });

  it('a correction of a deleted entry changes nothing', () => {
    const { log, openId } = saveToLog([a, c], draft({ tableNumber: '22' }), 'b', ids('unused'), 900);
    expect(log).toEqual([a, c]);
    expect(openId).toBeNull();
  });

  it('deletes one entry by id', () => {
    expect(removeFromLog([a, b, c], 'b')).toEqual([a, c]);
    expect(removeFromLog([a], 'zzz')).toEqual([a]);
  });

  it('clearing keeps mode and round type and takes the current round', () => {
    const form = draft({
      mode: 'memo',
      roundType: 'tournament',
      round: 9,
      tableNumber: '1',
      hasExtension: true,
      extension: 7,
      players: [player('a'), player('b')],
      memoText: 'm',
    });
    expect(clearedDraft(form, '5')).toEqual({ ...newDraft('5'), mode: 'memo', roundType: 'tournament' });
  });
});

describe('ids and times', () => {
  it('gives version-4 UUIDs, with or without randomUUID', () => {
    const plain = {
      getRandomValues: <T extends ArrayBufferView | null>(a: T) =>
        crypto.getRandomValues(a as Uint8Array) as unknown as T,
    };
    const made = new Set([...Array(50)].map(() => newEntryId(plain)));
    expect(made.size).toBe(50);
    for (const id of made) expect(id).toMatch(uuidV4);
    expect(newEntryId()).toMatch(uuidV4);
  });

  it.each([
    [new Date(2026, 0, 2, 3, 4).getTime(), '03:04'],
    [new Date(2026, 0, 2, 23, 59, 59).getTime(), '23:59'],
    [new Date(2026, 0, 2, 0, 0).getTime(), '00:00'],
  ])('%i shows as %s', (ts, shown) => {
    expect(clockTime(ts)).toBe(shown);
  });
});
