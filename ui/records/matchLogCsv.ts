// The match log as a spreadsheet: one row per half-turn played, in playing order.
import { csvText } from './csv';
import {
  checkLabels,
  playedHalfTurns,
  playerNames,
  usedAbilities,
  type HalfTurn,
  type MatchLogState,
} from './matchLog';

export const matchLogCsvHeader: readonly string[] = [
  'ターン',
  '手番',
  '選手',
  ...checkLabels,
  '手札数',
  'サイド残り（先攻）',
  'サイド残り（後攻）',
  '特性使用回数',
  '特性の内訳',
];

/** A set check is ○; the sides are both players' as the record holds them. */
export function matchLogCsvRow(state: MatchLogState, { turn, player, record }: HalfTurn): string[] {
  const typed = (player === 0 ? state.player1Name : state.player2Name).trim();
  return [
    String(turn),
    playerNames[player],
    typed,
    ...record.checks.map((set) => (set ? '○' : '')),
    String(record.handCount),
    String(record.sides[0]),
    String(record.sides[1]),
    String(record.abilities.reduce((sum, n) => sum + n, 0)),
    usedAbilities(state, player, record).join('、'),
  ];
}

export function matchLogCsv(state: MatchLogState): string {
  return csvText(
    matchLogCsvHeader,
    playedHalfTurns(state).map((half) => matchLogCsvRow(state, half)),
  );
}
