// The saved pairing-sheet address: the test it must pass, reading it (with the move from the
// earlier build's key) and its share text. No DOM.
import { isHttpsUrl } from '../../frame/share/share';
import { readText, removeKey, writeText } from '../../frame/storage';
import hiddenTable from '../../../hidden-characters.json';

export const MATCHING_URL_KEY = 'varnel:matching-url';
export const LEGACY_MATCHING_URL_KEY = 'tolvin:matching-url';

export const PAIRING_SHARE_PREFIX = '本日のマッチング表：';
export const URL_ERROR = 'https:// で始まる有効なURLを入力してください。';
export const CAMERA_ERROR = 'カメラにアクセスできませんでした。カメラの権限を確認してください。';
export const URL_TOO_LONG_ERROR = 'URLが長すぎて開けません。短いURLを入力してください。';
export const OPEN_ERROR = 'リンクを開けませんでした。既定のブラウザの設定を確認してください。';

/** The longest address the host hands to the browser, in UTF-8 bytes (kMaxUrlLength in url_policy.cpp). */
export const MAX_OPENABLE_URL_BYTES = 32 * 1024;

/** Rounds of percent-decoding the host reads an address through (kMaxDecodeRounds in url_text.hpp). */
export const MAX_DECODE_ROUNDS = 4;

// The host's table of code points that hide where an address leads (url_text.cpp reads the same file).
const HIDDEN_RANGES = hiddenTable.ranges.map(([first, last]) => [parseInt(first, 16), parseInt(last, 16)] as const);

function hasHiddenCharacters(text: string): boolean {
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    if (HIDDEN_RANGES.some(([first, last]) => code >= first && code <= last)) return true;
  }
  return false;
}

/** Spaces and control characters, which the address parser would quietly drop or encode. */
function hasControlOrSpace(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code <= 0x20 || code === 0x7f) return true;
  }
  return false;
}

const isHexDigit = (byte: number | undefined) =>
  byte !== undefined && ((byte >= 0x30 && byte <= 0x39) || ((byte | 0x20) >= 0x61 && (byte | 0x20) <= 0x66));

/** %XX sequences as bytes; a malformed escape stays as it is (percent_decode in url_text.cpp). */
function percentDecoded(bytes: Uint8Array): Uint8Array {
  const out: number[] = [];
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 0x25 && isHexDigit(bytes[i + 1]) && isHexDigit(bytes[i + 2])) {
      out.push(parseInt(String.fromCharCode(bytes[i + 1], bytes[i + 2]), 16));
      i += 2;
    } else out.push(bytes[i]);
  }
  return new Uint8Array(out);
}

/** As the host reads it: a hidden character as written or after any decoding round, or escapes left after the last. */
function hidesCharacters(url: string): boolean {
  let layer: Uint8Array = new TextEncoder().encode(url);
  for (let round = 0; ; round++) {
    if (hasHiddenCharacters(new TextDecoder().decode(layer))) return true;
    const next = percentDecoded(layer);
    if (next.length === layer.length) return false;
    if (round === MAX_DECODE_ROUNDS) return true;
    layer = next;
  }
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
  if (hasControlOrSpace(candidate) || hidesCharacters(candidate)) return URL_ERROR;
  // The parser also takes "https:host" and backslashes; the host wants "https://" as written.
  if (!/^https:\/\//i.test(candidate)) return URL_ERROR;
  const authority = candidate.slice('https://'.length).split(/[/?#]/, 1)[0];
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
