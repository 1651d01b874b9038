import { parse } from 'papaparse';
import { describe, expect, it } from 'vitest';
import { byteOrderMark } from './csv';
import {
  changeAbility,
  changeHand,
  changePrize,
  defaultMatchLog,
  keepCurrentRecord,
  matchLogFileName,
  matchLogText,
  nextHalfTurn,
  playedHalfTurns,
  setAbilityName,
  setPlayerName,
  toggleCheck,
  type MatchLogState,
} from './matchLog';
import { matchLogCsv, matchLogCsvHeader } from './matchLogCsv';

function run(state: MatchLogState, ...steps: ((s: MatchLogState) => MatchLogState)[]): MatchLogState {
  return steps.reduce((s, step) => step(s), state);
}

// Three half-turns as a judge logs them: 先攻 T1 energy and deck check; 後攻 T1 a supporter, a card
// drawn, a prize taken; 先攻 T2 (current) a retreat and an ability used twice. 後攻 has no typed name.
const fixture = run(
  keepCurrentRecord(defaultMatchLog()),
  (s) => setPlayerName(s, 0, ' Sato, "Jr." '),
  (s) => toggleCheck(s, 0),
  (s) => toggleCheck(s, 5),
  nextHalfTurn,
  (s) => toggleCheck(s, 1),
  (s) => changeHand(s, 1, 1),
  (s) => changePrize(s, 1, -1),
  nextHalfTurn,
  (s) => toggleCheck(s, 4),
  (s) => setAbilityName(s, 1, 'かがやく'),
  (s) => changeAbility(s, 1, 1),
  (s) => changeAbility(s, 1, 1),
  (s) => changeAbility(s, 3, 1),
);

describe('match log export', () => {
  it('lists the half-turns played in playing order, not the one ahead', () => {
    expect(playedHalfTurns(fixture).map(({ turn, player }) => `T${turn}/${player}`)).toEqual(['T1/0', 'T1/1', 'T2/0']);
    expect(playedHalfTurns(keepCurrentRecord(defaultMatchLog()))).toHaveLength(1);
  });

  it('writes a turn-by-turn text for a chat', () => {
    expect(matchLogText(fixture)).toBe(
      [
        '試合記録：Sato, "Jr."（先攻） 対 後攻',
        '現在：ターン2 Sato, "Jr."（先攻）',
        '',
        'T1 Sato, "Jr."（先攻）：エネルギー、デッキ確認済み｜手札6枚｜サイド残り6',
        'T1 後攻：サポート｜手札8枚｜サイド残り5',
        'T2 Sato, "Jr."（先攻）：にげる、デッキ確認済み｜手札6枚｜サイド残り6｜かがやく×2｜特性 4×1',
      ].join('\n'),
    );
  });

  it('writes a CSV row per half-turn that reads back to the records', () => {
    const text = matchLogCsv(fixture);
    expect(text.startsWith(byteOrderMark)).toBe(true);
    expect(text.split('\r\n')).toHaveLength(4);
    const { data, errors } = parse<string[]>(text.slice(1), { newline: '\r\n' });
    expect(errors).toEqual([]);
    expect(data).toEqual([
      [...matchLogCsvHeader],
      ['1', '先攻', 'Sato, "Jr."', '○', '', '', '', '', '○', '6', '6', '6', '0', ''],
      ['1', '後攻', '', '', '○', '', '', '', '', '8', '6', '5', '0', ''],
      ['2', '先攻', 'Sato, "Jr."', '', '', '', '', '○', '○', '6', '6', '5', '3', 'かがやく×2、特性 4×1'],
    ]);
    expect(data[0]).toEqual([
      'ターン',
      '手番',
      '選手',
      'エネルギー',
      'サポート',
      'スタジアム貼る',
      'スタジアム使う',
      'にげる',
      'デッキ確認済み',
      '手札数',
      'サイド残り（先攻）',
      'サイド残り（後攻）',
      '特性使用回数',
      '特性の内訳',
    ]);
  });

  it('dates its file name in local time', () => {
    expect(matchLogFileName(new Date(2026, 8, 6, 23, 59).getTime())).toBe('match-log-2026-09-06');
  });
});
