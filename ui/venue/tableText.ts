// The words of the panel's match-log card. Apart from panelText, which the sidebar's mark loads on
// every page: these need the match log's own module.
import { displayName, type MatchLogState } from '../records/matchLog';
import type { TableShare } from './venueState.svelte';

/** How this laptop's table stands, in one line. */
export function tableShareText(share: TableShare, table: number): string {
  switch (share) {
    case 'shared':
      return `卓 ${table} の記録として共有中`;
    case 'waiting':
      return `卓 ${table}: ホストにある記録を確認しています…`;
    case 'conflict':
      return `卓 ${table}: どちらの記録を使うか選んでください`;
    case 'off':
      return `卓 ${table}（共有していません）`;
  }
}

/** One table's line in the list: who plays, and how far the match has come. */
export function tableSummary(log: MatchLogState): { players: string; progress: string } {
  const [first, second] = log.remainingSides;
  return {
    players: `${displayName(log, 0)} 対 ${displayName(log, 1)}`,
    progress: `ターン ${log.playerTurn}・${log.playerName}の番・サイド ${first}-${second}`,
  };
}
