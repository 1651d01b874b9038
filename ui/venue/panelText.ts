// The words and number formats of the venue panel and its sidebar mark. Pure: the mark's part is
// read on every redraw of the sidebar, so it stays free of the page and of the engine.
import type { LinkPhase, SyncMark } from './venueState.svelte';

/** The sidebar's text for each mark while a session runs: open sidebar, then collapsed rail. */
export const markTexts: Record<Exclude<SyncMark, 'off'>, { open: string; collapsed: string }> = {
  synced: { open: '同期中', collapsed: '同期' },
  unsynced: { open: '未同期', collapsed: '未同期' },
  waiting: { open: '承認待ち', collapsed: '待機' },
  refused: { open: '参加拒否', collapsed: '拒否' },
};

/** What a joined laptop's link phase reads as: a headline and, where it helps, what happens next. */
export const linkTexts: Record<LinkPhase, { title: string; detail: string }> = {
  connecting: { title: '接続中', detail: 'ホストに接続しています…' },
  waiting: { title: '承認待ち', detail: 'ホストの画面で承認されるのを待っています。' },
  connected: { title: '接続済み', detail: 'ホストと同期しています。' },
  closed: { title: '切断', detail: '接続が切れました。自動で再接続します。' },
  refused: { title: '拒否', detail: 'ホストがこの端末の参加を断りました。' },
};

/** The prefix of a join code's QR text, read case-insensitively as the host does. */
export const joinCodeScheme = 'VARNEL-VENUE:';

/** Whether a scanned text is a venue join code (and not, say, a pairing sheet's address). */
export function isJoinCodeText(text: string): boolean {
  return text.trim().toUpperCase().startsWith(joinCodeScheme);
}

/**
 * The typed code in groups of six for reading aloud: "1R2M02-510ZC0-…". Spaces and hyphens
 * anywhere are dropped first, so the host may send it grouped or not.
 */
export function typedGroups(typed: string): string[] {
  const plain = typed.replace(/[\s-]+/g, '').toUpperCase();
  const groups: string[] = [];
  for (let i = 0; i < plain.length; i += 6) groups.push(plain.slice(i, i + 6));
  return groups;
}

/** The first 8 hex digits of a device fingerprint in two groups ("AB12 CD34"); enough to tell two laptops apart by eye. */
export function shortFingerprint(device: string): string {
  const hex = device
    .replace(/[^0-9a-f]/gi, '')
    .slice(0, 8)
    .toUpperCase();
  return hex.length > 4 ? `${hex.slice(0, 4)} ${hex.slice(4)}` : hex;
}

/** A device's name as shown; the host may know none. */
export function deviceName(name: string): string {
  const trimmed = name.trim();
  return trimmed === '' ? '名前のない端末' : trimmed;
}

/** "+1.234 秒": how far this laptop's clock is from the host's. */
export function offsetText(offsetMs: number | null): string | null {
  if (offsetMs === null || !Number.isFinite(offsetMs)) return null;
  const seconds = (Math.abs(offsetMs) / 1000).toFixed(3);
  // -0.0004 s rounds to 0.000: no sign then, rather than a "-0.000" that looks like a fault.
  const sign = seconds === '0.000' ? '±' : offsetMs < 0 ? '-' : '+';
  return `${sign}${seconds} 秒`;
}

/** "12 ms": one round trip to the host. */
export function rttText(rttMs: number | null): string | null {
  if (rttMs === null || !Number.isFinite(rttMs) || rttMs < 0) return null;
  return `${Math.round(rttMs)} ms`;
}

/** "14:05": when a join code stops being taken, in local time. */
export function clockText(ms: number): string {
  const at = new Date(ms);
  return `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
}
