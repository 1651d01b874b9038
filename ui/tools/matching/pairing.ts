// The saved pairing-sheet address: reading it (with the move from the earlier build's key) and
// its share text. No DOM.
import { readText, removeKey, writeText } from '../../frame/storage';

export const MATCHING_URL_KEY = 'varnel:matching-url';
export const LEGACY_MATCHING_URL_KEY = 'tolvin:matching-url';

export const PAIRING_SHARE_PREFIX = '本日のマッチング表：';
export const URL_ERROR = 'https:// で始まる有効なURLを入力してください。';
export const CAMERA_ERROR = 'カメラにアクセスできませんでした。カメラの権限を確認してください。';

/** The stored address as bare text, or ''; a value under the legacy key is moved on the way. */
export function loadSavedPairingUrl(): string {
  const current = readText(MATCHING_URL_KEY);
  if (current) return current;
  const legacy = readText(LEGACY_MATCHING_URL_KEY);
  if (!legacy) return '';
  writeText(MATCHING_URL_KEY, legacy);
  // A refused write counts as a storage error; the legacy value then stays where it is.
  if (readText(MATCHING_URL_KEY) !== legacy) return '';
  removeKey(LEGACY_MATCHING_URL_KEY);
  return legacy;
}

export function savePairingUrl(url: string): void {
  writeText(MATCHING_URL_KEY, url);
}

export function forgetPairingUrl(): void {
  removeKey(MATCHING_URL_KEY);
  removeKey(LEGACY_MATCHING_URL_KEY);
}

export function pairingShareText(url: string): string {
  return PAIRING_SHARE_PREFIX + url;
}
