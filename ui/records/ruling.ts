// The ruling record: the form (draft), the saved entries and the texts they share. Pure; the page
// and the storage glue call these.
import { defaultExtensionMinutes, parseExtensionMinutes, parseTableNumber } from '../timer/tableExtensions';
import { dateStamp } from './dates';

export const penalties = ['警告', 'サイドペナルティ1枚', 'サイドペナルティ3枚', '敗北', '参加資格の停止'] as const;

export const classificationGroups: readonly { heading: string; choices: readonly string[] }[] = [
  {
    heading: '1. プレイエラー',
    choices: [
      '1-1 余分なカードを見た',
      '1-2 余分なカードを手札に加えた',
      '1-3 非公開のカードを混ぜてしまった',
      '1-4 本来できない行動',
      '1-5 処理忘れ',
      '1-6 ダメージの誤り',
      '1-7 対戦準備の誤り',
      '1-8 不十分なシャッフル',
      '1-9 カードを落とした',
      '1-10 遅いプレイ',
      '1-11 対戦相手のプレイエラーの見逃し',
    ],
  },
  {
    heading: '2. イベント上のエラー',
    choices: ['2-1 区別がつくカード/デッキシールド', '2-2 デッキ/デッキリストの問題', '2-3 遅刻', '2-4 アドバイス行為'],
  },
  {
    heading: '3. 悪質な行為',
    choices: [
      '3-1 遅延行為',
      '3-2 意図的な違反行為',
      '3-3 買収・共謀・捏造行為',
      '3-4 攻撃的な行為',
      '3-5 窃盗行為',
      '3-6 詐称行為',
      '3-7 非紳士的行為',
    ],
  },
];
export const otherClassification = 'その他';

export type Mode = 'ruling' | 'memo';
export type RoundType = 'round' | 'tournament';
export const roundTypeLabels: Record<RoundType, string> = { round: 'ラウンド', tournament: '本戦' };
export const roundTypePrefix: Record<RoundType, string> = { round: 'R', tournament: 'T' };

export const maxPlayers = 4;
export const maxPlayerName = 30;
export const maxMemoText = 2000;
export const defaultExtension = String(defaultExtensionMinutes);

export interface Player {
  name: string;
  penalty: string;
  note: string;
}

/** A number field's value: digits when filled in for the user, a number once typed, null when emptied. */
export type FieldNumber = string | number | null;

/** Field order is the order written. */
export interface RulingDraft {
  mode: Mode;
  roundType: RoundType;
  round: FieldNumber;
  tableNumber: string;
  extension: FieldNumber;
  hasExtension: boolean;
  players: Player[];
  classification: string;
  customClassification: string;
  incident: string;
  remedy: string;
  memoText: string;
}

export interface RulingEntry {
  id: string;
  type: Mode;
  matchType: string;
  timestamp: number;
  text: string;
  tableNumber: string;
  draft?: RulingDraft;
}

export function emptyPlayer(): Player {
  return { name: '', penalty: '', note: '' };
}

/** A fresh form; `round` is the timer's current round as text. */
export function newDraft(currentRound: string): RulingDraft {
  return {
    mode: 'ruling',
    roundType: 'round',
    round: currentRound,
    tableNumber: '',
    extension: defaultExtension,
    hasExtension: false,
    players: [emptyPlayer()],
    classification: '',
    customClassification: '',
    incident: '',
    remedy: '',
    memoText: '',
  };
}

/** The form after a save or a cancelled correction: mode and round type stay. */
export function clearedDraft(draft: RulingDraft, currentRound: string): RulingDraft {
  return { ...newDraft(currentRound), mode: draft.mode, roundType: draft.roundType };
}

export function copyDraft(draft: RulingDraft): RulingDraft {
  return { ...draft, players: draft.players.map((p) => ({ ...p })) };
}

// ---- Reading stored values -----------------------------------------------------------------------

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function fieldNumber(value: unknown, fallback: string): FieldNumber {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  return fallback;
}

const knownClassifications = new Set<string>([...classificationGroups.flatMap((g) => g.choices), otherClassification]);
const knownPenalties = new Set<string>(penalties);

function readPlayer(value: unknown): Player {
  if (!isObject(value)) return emptyPlayer();
  const penalty = text(value.penalty);
  return { name: text(value.name), penalty: knownPenalties.has(penalty) ? penalty : '', note: text(value.note) };
}

/**
 * A stored form: absent or null fields take their defaults, and so does a field of the wrong type.
 * A penalty or classification outside the lists reads as none, since no choice could show it.
 */
export function readDraft(raw: unknown, currentRound: string): RulingDraft {
  const draft = newDraft(currentRound);
  if (!isObject(raw)) return draft;
  if (raw.mode === 'memo') draft.mode = 'memo';
  if (raw.roundType === 'tournament') draft.roundType = 'tournament';
  draft.round = fieldNumber(raw.round, currentRound);
  draft.tableNumber = text(raw.tableNumber);
  draft.extension = fieldNumber(raw.extension, defaultExtension);
  draft.hasExtension = raw.hasExtension === true;
  if (Array.isArray(raw.players) && raw.players.length > 0)
    draft.players = raw.players.slice(0, maxPlayers).map(readPlayer);
  const classification = text(raw.classification);
  draft.classification = knownClassifications.has(classification) ? classification : '';
  draft.customClassification = text(raw.customClassification);
  draft.incident = text(raw.incident);
  draft.remedy = text(raw.remedy);
  draft.memoText = text(raw.memoText);
  return draft;
}

/** An entry that can still be shown, shared and deleted; null for anything that is not an object. */
export function readEntry(value: unknown, currentRound: string, newId: () => string): RulingEntry | null {
  if (!isObject(value)) return null;
  const entry: RulingEntry = {
    id: typeof value.id === 'string' && value.id !== '' ? value.id : newId(),
    type: value.type === 'memo' ? 'memo' : 'ruling',
    matchType: text(value.matchType),
    timestamp: typeof value.timestamp === 'number' && Number.isFinite(value.timestamp) ? value.timestamp : 0,
    text: text(value.text),
    tableNumber: text(value.tableNumber),
  };
  if (isObject(value.draft)) entry.draft = readDraft(value.draft, currentRound);
  return entry;
}

/** The stored log; anything but a list is an empty one. Repeated ids get fresh ones so each entry stays addressable. */
export function readLog(raw: unknown, currentRound: string, newId: () => string): RulingEntry[] {
  if (!Array.isArray(raw)) return [];
  const seen = new Set<string>();
  const entries: RulingEntry[] = [];
  for (const value of raw) {
    const entry = readEntry(value, currentRound, newId);
    if (!entry) continue;
    if (seen.has(entry.id)) entry.id = newId();
    seen.add(entry.id);
    entries.push(entry);
  }
  return entries;
}

/** Length of the stored list: the navigation's count. */
export function logCount(raw: unknown): number {
  return Array.isArray(raw) ? raw.length : 0;
}

// ---- Texts -------------------------------------------------------------------------------------------

function fieldText(value: FieldNumber): string {
  if (value === null) return '';
  return typeof value === 'number' ? String(value) : value;
}

/** Entered: not empty and not 0. */
export function hasRound(round: FieldNumber): boolean {
  const written = fieldText(round).trim();
  return written !== '' && Number(written) !== 0;
}

/** R3 or T1; empty without a round. The number as written in the field. */
export function matchLabel(draft: Pick<RulingDraft, 'roundType' | 'round'>): string {
  if (!hasRound(draft.round)) return '';
  return roundTypePrefix[draft.roundType] + fieldText(draft.round).trim();
}

/** The classification written into the text; empty when none. */
export function classificationText(draft: RulingDraft): string {
  if (draft.classification === otherClassification) return draft.customClassification.trim();
  return draft.classification;
}

/** The extension's minutes as written, when the switch is on and they are above 0; null otherwise. */
export function writtenExtension(draft: Pick<RulingDraft, 'hasExtension' | 'extension'>): string | null {
  if (!draft.hasExtension) return null;
  const written = fieldText(draft.extension).trim();
  const minutes = written === '' ? NaN : Number(written);
  return Number.isFinite(minutes) && minutes > 0 ? written : null;
}

function extensionPart(draft: RulingDraft): string {
  if (!draft.hasExtension) return '｜延長なし';
  const written = writtenExtension(draft);
  return written !== null ? `｜延長 +${written}分` : '';
}

export function rulingText(draft: RulingDraft): string {
  const label = matchLabel(draft);
  const lines = [`${label ? `${label}｜` : ''}卓番: ${draft.tableNumber}${extensionPart(draft)}`];
  const items = draft.players
    .filter((p) => p.name !== '' || p.penalty !== '')
    .map((p) => `${p.name || '（名前なし）'}選手${p.note ? ` ${p.note}` : ''}${p.penalty ? ` ${p.penalty}` : ''}`);
  if (items.length > 0) lines.push('', items.join(' ｜'));
  const classification = classificationText(draft);
  if (classification) lines.push('', `裁定分類：${classification}`);
  lines.push('', `事象：${draft.incident.trim() || '後ほど記入'}`);
  lines.push('', `修復：${draft.remedy.trim() || '後ほど記入'}`);
  return lines.join('\n');
}

export function memoText(draft: RulingDraft): string {
  const label = matchLabel(draft);
  const header = [label, draft.tableNumber ? `卓番: ${draft.tableNumber}` : ''].filter(Boolean).join('｜');
  const players = draft.players
    .filter((p) => p.name.trim() !== '')
    .map((p) => (p.note.trim() ? `${p.name.trim()} ${p.note.trim()}` : p.name.trim()))
    .join(' ｜');
  return [header, players, draft.memoText.trim()].filter(Boolean).join('\n\n');
}

export function entryText(draft: RulingDraft): string {
  return draft.mode === 'memo' ? memoText(draft) : rulingText(draft);
}

export const summaryLength = 40;

/** The line under an entry's header; null when there is none. */
export function summaryLine(entry: Pick<RulingEntry, 'text' | 'draft'>): string | null {
  const players = entry.draft?.players ?? [];
  const items = players
    .filter((p) => p.name.trim() !== '')
    .map((p) => [p.name.trim(), p.penalty, p.note.trim()].filter(Boolean).join(' '));
  if (items.length > 0) return items.join(' | ');
  const lines = entry.text.split('\n');
  for (let i = lines.length - 1; i >= 0; i--) {
    const line = lines[i].trim();
    if (line === '' || line.startsWith('卓番') || /^[RT][0-9]/.test(line)) continue;
    const chars = Array.from(line);
    return chars.length > summaryLength ? `${chars.slice(0, summaryLength).join('')}…` : line;
  }
  return null;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** HH:MM in local time. */
export function clockTime(timestamp: number): string {
  const date = new Date(timestamp);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** YYYY/MM/DD HH:MM in local time, a form spreadsheets read as a date; empty for an entry without one. */
export function dateTime(timestamp: number): string {
  if (timestamp <= 0) return '';
  const date = new Date(timestamp);
  return `${date.getFullYear()}/${pad(date.getMonth() + 1)}/${pad(date.getDate())} ${clockTime(timestamp)}`;
}

// ---- The timer's table extensions ------------------------------------------------------------------------

/** The round as written is the timer's round `currentRound`. */
function isRound(draft: Pick<RulingDraft, 'round'>, currentRound: number): boolean {
  const written = fieldText(draft.round).normalize('NFKC').trim();
  return /^\d+$/.test(written) && Number(written) === currentRound;
}

/**
 * The time a saved ruling adds at its table in the timer's round `currentRound`, or null: a memo,
 * no extension, a table or minutes that are not whole numbers, or a ruling written for another
 * round (entered late, it must not extend a table of the round now running).
 */
export function rulingExtension(draft: RulingDraft, currentRound: number): { table: number; minutes: number } | null {
  if (draft.mode !== 'ruling' || !draft.hasExtension) return null;
  const table = parseTableNumber(draft.tableNumber);
  const minutes = parseExtensionMinutes(draft.extension);
  if (table === null || minutes === null || !isRound(draft, currentRound)) return null;
  return { table, minutes };
}

/** What a save did with the ruling's extension, in a line; empty when it has none. */
export function extensionNote(draft: RulingDraft, currentRound: number): string {
  const given = rulingExtension(draft, currentRound);
  if (given) return `卓${given.table}の延長（+${given.minutes}分）をR${currentRound}のタイマーに追加しました`;
  if (draft.mode !== 'ruling' || !draft.hasExtension) return '';
  if (parseTableNumber(draft.tableNumber) === null || parseExtensionMinutes(draft.extension) === null)
    return 'タイマーの延長には、卓番と延長時間（1〜60分）を数字で入力してください';
  return `R${currentRound}以外の裁定のため、タイマーの延長には追加していません`;
}

// ---- Completeness --------------------------------------------------------------------------------------

/** The message of the first unmet condition, in the order tested; null when the form is complete. */
export function missingField(draft: RulingDraft): string | null {
  const table = draft.tableNumber.trim() !== '';
  if (draft.mode === 'memo') {
    if (!table) return '卓番を入力してください';
    if (draft.memoText.trim() === '') return 'メモを入力してください';
    return null;
  }
  if (!hasRound(draft.round)) return 'ラウンドを入力してください';
  if (!table) return '卓番を入力してください';
  if (!draft.players.some((p) => p.name.trim() !== '' && p.penalty !== ''))
    return '選手名とペナルティを入力してください';
  if (draft.classification === '') return '分類を選択してください';
  if (draft.classification === otherClassification && draft.customClassification.trim() === '')
    return 'その他の内容を入力してください';
  return null;
}

// ---- The log ---------------------------------------------------------------------------------------------

/** The entry a save writes, for the form as it stands. */
export function entryFromDraft(draft: RulingDraft, id: string, timestamp: number): RulingEntry {
  return {
    id,
    type: draft.mode,
    matchType: matchLabel(draft),
    timestamp,
    text: entryText(draft),
    tableNumber: draft.tableNumber.trim(),
    draft: copyDraft(draft),
  };
}

/**
 * A save: a correction replaces its entry in place (same id, same position); a new entry goes to the
 * front. A correction whose entry was deleted meanwhile changes nothing. Answers the new list and the
 * id to open, if any.
 */
export function saveToLog(
  log: readonly RulingEntry[],
  draft: RulingDraft,
  editingId: string | null,
  newId: () => string,
  now: number,
): { log: RulingEntry[]; openId: string | null } {
  if (editingId !== null) {
    const index = log.findIndex((e) => e.id === editingId);
    if (index < 0) return { log: [...log], openId: null };
    const next = [...log];
    next[index] = entryFromDraft(draft, editingId, now);
    return { log: next, openId: editingId };
  }
  const entry = entryFromDraft(draft, newId(), now);
  return { log: [entry, ...log], openId: entry.id };
}

export function removeFromLog(log: readonly RulingEntry[], id: string): RulingEntry[] {
  return log.filter((e) => e.id !== id);
}

// ---- Ids ---------------------------------------------------------------------------------------------------

type CryptoLike = Pick<Crypto, 'getRandomValues'> & { randomUUID?: () => string };

/** A random version-4 UUID in its 36-character form. */
export function newEntryId(source: CryptoLike | undefined = globalThis.crypto): string {
  if (source?.randomUUID) return source.randomUUID();
  const bytes = new Uint8Array(16);
  if (source) source.getRandomValues(bytes);
  else for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// ---- The whole log at once --------------------------------------------------------------------------------

/** Every entry's share text in the log's order, a blank line between two. */
export function allShareText(log: readonly Pick<RulingEntry, 'text'>[]): string {
  return log.map((e) => e.text).join('\n\n');
}

/** The name an export suggests, dated with the day it is made: ruling-log-2026-09-06. */
export function rulingFileName(now: number): string {
  return `ruling-log-${dateStamp(now)}`;
}
