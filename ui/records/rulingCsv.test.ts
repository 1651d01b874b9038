import { parse } from 'papaparse';
import { describe, expect, it } from 'vitest';
import { byteOrderMark, csvTextInSlices } from './csv';
import {
  allShareText,
  dateTime,
  entryFromDraft,
  newDraft,
  rulingFileName,
  type Player,
  type RulingDraft,
  type RulingEntry,
} from './ruling';
import { rulingCsv, rulingCsvHeader, rulingCsvInSlices } from './rulingCsv';

// Local time, so the expected text holds in any time zone.
const savedAt = new Date(2026, 8, 6, 14, 3, 27).getTime();

function player(name = '', penalty = '', note = ''): Player {
  return { name, penalty, note };
}

function saved(overrides: Partial<RulingDraft>, id = 'e1'): RulingEntry {
  return entryFromDraft({ ...newDraft('3'), tableNumber: '12', ...overrides }, id, savedAt);
}

/** The file read back as a spreadsheet would: rows of named cells, the mark and the header checked. */
function readBack(text: string): Record<string, string>[] {
  expect(text.startsWith(byteOrderMark)).toBe(true);
  const { data, errors } = parse<string[]>(text.slice(1), { newline: '\r\n' });
  expect(errors).toEqual([]);
  const [header, ...rows] = data;
  expect(header).toEqual(rulingCsvHeader);
  for (const row of rows) expect(row).toHaveLength(rulingCsvHeader.length);
  return rows.map((row) => Object.fromEntries(header.map((name, i) => [name, row[i]])));
}

/** Only the cells that are not empty, so each case names what it expects and nothing else. */
function filled(row: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(row).filter(([, value]) => value !== ''));
}

describe('ruling log CSV', () => {
  it.each<[string, RulingEntry, Record<string, string>]>([
    [
      'a ruling with an extension, commas, quotes and line breaks',
      saved({
        round: '3',
        hasExtension: true,
        extension: '5',
        players: [player('佐藤, 太郎', '警告', '"見逃し"あり'), player('Ito', '', 'ID 123\n再確認')],
        classification: '1-5 処理忘れ',
        incident: '山札を、2枚\r\n見た "わざとではない"',
        remedy: '戻して\nシャッフル',
      }),
      {
        日時: '2026/09/06 14:03',
        種類: '裁定',
        ラウンド: 'R3',
        卓番: '12',
        延長: '5分',
        選手1: '佐藤, 太郎',
        選手1ペナルティ: '警告',
        選手1備考: '"見逃し"あり',
        選手2: 'Ito',
        選手2備考: 'ID 123\n再確認',
        分類: '1-5 処理忘れ',
        事象: '山札を、2枚\r\n見た "わざとではない"',
        修復: '戻して\nシャッフル',
      },
    ],
    [
      'a ruling without an extension, emoji and the other classification',
      saved({
        roundType: 'tournament',
        round: 1,
        players: [player('🃏カード😀', '敗北')],
        classification: 'その他',
        customClassification: '  独自の分類 👍 ',
      }),
      {
        日時: '2026/09/06 14:03',
        種類: '裁定',
        ラウンド: 'T1',
        卓番: '12',
        延長: 'なし',
        選手1: '🃏カード😀',
        選手1ペナルティ: '敗北',
        分類: '独自の分類 👍',
      },
    ],
    [
      'a ruling whose extension is switched on with no minutes',
      saved({ hasExtension: true, extension: null, players: [player('A', '警告')], classification: '2-3 遅刻' }),
      {
        日時: '2026/09/06 14:03',
        種類: '裁定',
        ラウンド: 'R3',
        卓番: '12',
        選手1: 'A',
        選手1ペナルティ: '警告',
        分類: '2-3 遅刻',
      },
    ],
    [
      'a memo keeps the ruling columns empty though its form still holds them',
      saved({
        mode: 'memo',
        round: '',
        hasExtension: true,
        players: [player(' 山田 ', '警告', '観戦'), player(), player('', '', '名前なしの備考')],
        classification: '1-1 余分なカードを見た',
        incident: '前の入力',
        remedy: '前の入力',
        memoText: '観察メモ、\n"引用"',
      }),
      {
        日時: '2026/09/06 14:03',
        種類: 'メモ',
        卓番: '12',
        選手1: '山田',
        選手1備考: '観戦',
        選手3備考: '名前なしの備考',
        メモ: '観察メモ、\n"引用"',
      },
    ],
    [
      'an entry stored without its form fills the columns it carries',
      {
        id: 'old',
        type: 'ruling',
        matchType: 'R2',
        timestamp: 0,
        text: 'R2｜卓番: 7\n\n事象：古い記録, "引用"',
        tableNumber: '7',
      },
      { 種類: '裁定', ラウンド: 'R2', 卓番: '7' },
    ],
    [
      'cells that start like formulas stay text',
      saved({
        players: [player('=HYPERLINK("http://x")', '警告', '+1'), player('@SUM(A1)', '', '-2\n=1+1')],
        classification: '1-6 ダメージの誤り',
        incident: '=1+1\n2行目',
      }),
      {
        日時: '2026/09/06 14:03',
        種類: '裁定',
        ラウンド: 'R3',
        卓番: '12',
        延長: 'なし',
        選手1: `'=HYPERLINK("http://x")`,
        選手1ペナルティ: '警告',
        選手1備考: "'+1",
        選手2: "'@SUM(A1)",
        選手2備考: "'-2\n=1+1",
        分類: '1-6 ダメージの誤り',
        事象: "'=1+1\n2行目",
      },
    ],
  ])('%s', (_, entry, expected) => {
    const [row] = readBack(rulingCsv([entry]));
    const { 共有テキスト: shared, ...rest } = filled(row);
    expect(rest).toEqual(expected);
    // The entry's own share text, character for character.
    expect(shared).toBe(entry.text);
  });

  it('writes a row per entry in the log order, CRLF between rows and the header alone for an empty log', () => {
    const log = [saved({ memoText: 'b', mode: 'memo' }, 'b'), saved({ memoText: 'a', mode: 'memo' }, 'a')];
    expect(readBack(rulingCsv(log)).map((row) => row['メモ'])).toEqual(['b', 'a']);
    expect(rulingCsv([])).toBe(byteOrderMark + rulingCsvHeader.join(','));
    const text = rulingCsv(log);
    // Every line end outside the quoted share texts is CRLF.
    expect(text.replace(/"(?:[^"]|"")*"/g, '').match(/\r?\n/g)).toEqual(['\r\n', '\r\n']);
  });

  it('gives the same file in slices as at once, pausing between them', async () => {
    const log = Array.from({ length: 601 }, (_, i) =>
      saved({ mode: 'memo', memoText: `メモ${i}, "${i}"\n次の行`, players: [player(`選手${i}`)] }, `e${i}`),
    );
    let pauses = 0;
    const pause = async () => void pauses++;
    expect(await rulingCsvInSlices(log, pause)).toBe(rulingCsv(log));
    expect(pauses).toBe(2);
    const rows = [
      ['a', 'b,c'],
      ['"d"', 'e\nf'],
      ['g', 'h'],
    ];
    expect(await csvTextInSlices(['x', 'y'], rows, (r) => r, pause, 2)).toBe(
      `${byteOrderMark}x,y\r\na,"b,c"\r\n"""d""","e\nf"\r\ng,h`,
    );
  });
});

describe('the whole log at once', () => {
  it('joins every share text with a blank line, in the log order', () => {
    expect(allShareText([{ text: '卓番: 1\n\nA' }, { text: '卓番: 2' }, { text: 'R1｜卓番: 3' }])).toBe(
      '卓番: 1\n\nA\n\n卓番: 2\n\nR1｜卓番: 3',
    );
    expect(allShareText([])).toBe('');
  });

  it.each([
    [new Date(2026, 0, 5, 0, 0).getTime(), 'ruling-log-2026-01-05', '2026/01/05 00:00'],
    [new Date(2026, 11, 31, 23, 59).getTime(), 'ruling-log-2026-12-31', '2026/12/31 23:59'],
  ])('dates the file name and the time in local time (%i)', (time, name, written) => {
    expect(rulingFileName(time)).toBe(name);
    expect(dateTime(time)).toBe(written);
  });
});
