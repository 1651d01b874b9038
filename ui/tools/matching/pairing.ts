// The saved pairing-sheet address: the test it must pass, reading it (with the move from the
// earlier build's key) and its share text. No DOM.
import { isHttpsUrl } from '../../frame/share/share';
import { readText, removeKey, writeText } from '../../frame/storage';

export const MATCHING_URL_KEY = 'varnel:matching-url';
export const LEGACY_MATCHING_URL_KEY = 'tolvin:matching-url';

export const PAIRING_SHARE_PREFIX = '本日のマッチング表：';
export const URL_ERROR = 'https:// で始まる有効なURLを入力してください。';
export const CAMERA_ERROR = 'カメラにアクセスできませんでした。カメラの権限を確認してください。';
export const URL_TOO_LONG_ERROR = 'URLが長すぎて開けません。短いURLを入力してください。';
export const OPEN_ERROR = 'リンクを開けませんでした。既定のブラウザの設定を確認してください。';

/** The longest address the host hands to the browser, in UTF-8 bytes (kMaxUrlLength in url_policy.cpp). */
export const MAX_OPENABLE_URL_BYTES = 32 * 1024;

// What the host takes for characters that hide where an address leads (url_text.cpp).
const HIDDEN_CHARACTERS = /[\u0085\u200B-\u200F\u2028-\u202E\u2066-\u2069]/u;

/** Spaces and control characters, which the address parser would quietly drop or encode. */
function hasControlOrSpace(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code <= 0x20 || code === 0x7f) return true;
  }
  return false;
}

/** %XX sequences as bytes, read as UTF-8, as the host reads an address's destination. */
function percentDecoded(text: string): string {
  if (!text.includes('%')) return text;
  const bytes: number[] = [];
  const raw = new TextEncoder().encode(text);
  for (let i = 0; i < raw.length; i++) {
    const hex = raw[i] === 0x25 ? String.fromCharCode(raw[i + 1] ?? 0, raw[i + 2] ?? 0) : '';
    if (/^[0-9A-Fa-f]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else bytes.push(raw[i]);
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

/**
 * Why an address cannot be the pairing sheet, or '' when it can. Besides being https, it must
 * pass the host's own test for addresses it opens (url_policy.cpp): an address taken here but
 * refused there could be saved and shown, yet never opened.
 */
export function pairingUrlError(candidate: string): string {
  if (!isHttpsUrl(candidate)) return URL_ERROR;
  // Never shorter in UTF-8 than in UTF-16 units: a 100 KB paste is not encoded to be measured.
  if (candidate.length > MAX_OPENABLE_URL_BYTES || new TextEncoder().encode(candidate).length > MAX_OPENABLE_URL_BYTES)
    return URL_TOO_LONG_ERROR;
  if (hasControlOrSpace(candidate) || HIDDEN_CHARACTERS.test(candidate)) return URL_ERROR;
  // The parser also takes "https:host" and backslashes; the host wants "https://" as written.
  if (!/^https:\/\//i.test(candidate)) return URL_ERROR;
  const authority = candidate.slice('https://'.length).split(/[/?#]/, 1)[0];
  if (HIDDEN_CHARACTERS.test(percentDecoded(authority))) return URL_ERROR;
  const host = authority.slice(authority.lastIndexOf('@') + 1);
  const name = host.startsWith('[') ? host.slice(0, host.indexOf(']') + 1) : host.split(':', 1)[0];
  if (name === '' || /[\\%]/.test(name)) return URL_ERROR;
  return '';
}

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
