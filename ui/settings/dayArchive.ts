// The day archive: every stored value of the tools in one JSON file, and the way back. The values
// travel as the exact stored strings, so nothing is reinterpreted on the way out or in; the tools'
// own tolerant loaders read them after a restore as they would after a restart. Pure: the storage
// is passed in.
import * as v from 'valibot';
import { MAX_FILE_BYTES } from '../frame/files';

/** The file's own format; a file of a higher one comes from a newer program and is refused. */
export const archiveFormat = 1;
export const archiveKind = 'varnel-day';

export type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

interface ArchivedKey {
  key: string;
  /** How the confirmation names the value when it is about to go. */
  label: string;
}

export interface ArchiveGroup {
  label: string;
  keys: readonly ArchivedKey[];
  /** A short account of the group's stored values (key → raw text, absent keys missing). */
  summary: (values: StoredValues) => string;
}

export type StoredValues = Partial<Record<string, string>>;

/** Tolerant: the tools ignore what they cannot read, so the summary does too. */
function parsed(text: string | undefined): unknown {
  if (text === undefined || text === '') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function record(value: unknown): Record<string, unknown> | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

const none = 'なし';

function timerSummary(values: StoredValues): string {
  const state = record(parsed(values['varnel:timer-state']));
  const extensions = record(parsed(values['varnel:table-extensions']))?.extensions;
  const parts: string[] = [];
  if (state) {
    const round = typeof state.round === 'number' && Number.isFinite(state.round) ? state.round : 1;
    parts.push(`ラウンド${round}` + (state.running === true ? '（進行中）' : ''));
  }
  if (Array.isArray(extensions) && extensions.length > 0) parts.push(`延長${extensions.length}卓`);
  return parts.join('・') || none;
}

function rulingSummary(values: StoredValues): string {
  const log = parsed(values['varnel:ruling-log']);
  // The record shows every object in the list; anything else in it is dropped.
  const count = Array.isArray(log) ? log.filter((entry) => record(entry)).length : 0;
  const draft = values['varnel:ruling-draft'] !== undefined;
  if (count === 0 && !draft) return none;
  return `${count}件` + (draft ? '（下書きあり）' : '');
}

function matchLogSummary(values: StoredValues): string {
  const state = record(parsed(values['varnel:match-log']));
  if (!state) return none;
  const name = (value: unknown, fallback: string) =>
    typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
  const turn = typeof state.maxReachedTurn === 'number' && state.maxReachedTurn >= 1 ? state.maxReachedTurn : 1;
  return `${name(state.player1Name, '先攻')} 対 ${name(state.player2Name, '後攻')}・${Math.floor(turn)}ターン`;
}

function breakSummary(values: StoredValues): string {
  const doc = record(parsed(values['varnel:break-schedule']));
  if (!doc) return none;
  const names = typeof doc.namesInput === 'string' ? doc.namesInput.split('\n').filter((n) => n.trim()).length : 0;
  const breaks = Array.isArray(doc.schedule) ? doc.schedule.length : 0;
  return `スタッフ${names}名・休憩${breaks}件`;
}

function matchingSummary(values: StoredValues): string {
  return values['varnel:matching-url'] || values['tolvin:matching-url'] ? 'アドレス保存済み' : none;
}

function cardSearchSummary(values: StoredValues): string {
  const keyword = record(parsed(values['tolvin:card-search-state']))?.keyword;
  return typeof keyword === 'string' && keyword !== '' ? `「${keyword}」` : none;
}

const preferenceKeys: readonly ArchivedKey[] = [
  { key: 'varnel-theme', label: 'テーマ' },
  { key: 'varnel:notification-prefs', label: '通知設定' },
  { key: 'varnel:hall-pairing-code', label: '大画面の対戦表QR' },
  { key: 'varnel-onboarding-completed', label: 'チュートリアル完了' },
];

/**
 * Every key the tools store for the user, by tool: the one list both the archive and the restore
 * read. Not here, on purpose: "varnel:debug" (a support switch typed in by hand, never written by
 * the program) and the session flags, which belong to one run. See `notArchived`.
 */
export const archiveGroups: readonly ArchiveGroup[] = [
  {
    label: 'タイマー',
    keys: [
      { key: 'varnel:timer-state', label: 'タイマーの状態' },
      { key: 'varnel:table-extensions', label: '卓の延長' },
    ],
    summary: timerSummary,
  },
  {
    label: '裁定記録',
    keys: [
      { key: 'varnel:ruling-log', label: '裁定記録' },
      { key: 'varnel:ruling-draft', label: '裁定記録の下書き' },
    ],
    summary: rulingSummary,
  },
  { label: '卓付きログ', keys: [{ key: 'varnel:match-log', label: '卓付きログ' }], summary: matchLogSummary },
  { label: '休憩管理', keys: [{ key: 'varnel:break-schedule', label: '休憩管理' }], summary: breakSummary },
  {
    label: 'マッチング',
    keys: [
      { key: 'varnel:matching-url', label: '対戦表のアドレス' },
      // An earlier build's key, still moved over by the matching page on its first visit.
      { key: 'tolvin:matching-url', label: '対戦表のアドレス（旧形式）' },
    ],
    summary: matchingSummary,
  },
  {
    label: 'カード検索',
    keys: [{ key: 'tolvin:card-search-state', label: 'カード検索のキーワード' }],
    summary: cardSearchSummary,
  },
  {
    label: '設定',
    keys: preferenceKeys,
    summary: (values) => {
      const count = preferenceKeys.filter(({ key }) => values[key] !== undefined).length;
      return count === 0 ? none : `${count}項目`;
    },
  },
];

export const archivedKeys: readonly string[] = archiveGroups.flatMap((group) => group.keys.map(({ key }) => key));

/** Names of the program's own that look like storage keys but are not the user's data, and why. */
export const notArchived: Readonly<Record<string, string>> = {
  'varnel:debug': 'support switch, set by hand and never written by the program',
  'varnel:day-restored': 'session flag: the page after a restore says it was restored',
  'varnel-day': 'the kind written into an archive file',
  'varnel:hall-window': 'broadcast channel name',
  'varnel-hall': 'browser window name of the hall page',
  'varnel:main-script': 'performance mark of the start-up trace',
  'varnel-page-shells': 'build plugin name',
  'varnel-font-files': 'build plugin name',
  'varnel-updater-key-unset': 'placeholder of the build setting',
  'varnel:ruling-log-replaced': 'window event name',
  'varnel:match-log-replaced': 'window event name',
  'varnel:venue-session': 'this laptop in a venue session: belongs to the machine, not to the day',
  'varnel:venue-docs': "the venue session's working copy; the day's records are in the tools' own keys",
  'varnel:venue-table': "this laptop's table in a venue session, forgotten when the session ends",
};

// ---- Archive ---------------------------------------------------------------------------------------

export interface DayArchive {
  kind: typeof archiveKind;
  format: number;
  /** The program's version that wrote the file. */
  version: string;
  /** ISO 8601, UTC. */
  savedAt: string;
  /** Archived keys present in storage → their stored text, exactly. */
  keys: StoredValues;
}

/** The archived keys' stored texts; absent keys stay absent. Throws when storage cannot be read. */
export function readStored(storage: Pick<Storage, 'getItem'>): StoredValues {
  const values: StoredValues = {};
  for (const key of archivedKeys) {
    const value = storage.getItem(key);
    if (value !== null) values[key] = value;
  }
  return values;
}

export function buildArchive(storage: Pick<Storage, 'getItem'>, version: string, now: Date): DayArchive {
  return { kind: archiveKind, format: archiveFormat, version, savedAt: now.toISOString(), keys: readStored(storage) };
}

/** UTF-16 units escaped in one piece: small enough that no piece holds up a frame. */
export const pieceLength = 128 * 1024;

/**
 * The file's text in pieces, so a large day can be written out between frames. Joined, the pieces
 * are `JSON.stringify(archive, null, 2)`.
 */
export function* archivePieces(archive: DayArchive, length = pieceLength): Generator<string> {
  const head = { kind: archive.kind, format: archive.format, version: archive.version, savedAt: archive.savedAt };
  yield JSON.stringify(head, null, 2).slice(0, -2) + ',\n  "keys": {';
  const keys = Object.entries(archive.keys).filter((entry): entry is [string, string] => entry[1] !== undefined);
  if (keys.length === 0) {
    yield '}\n}';
    return;
  }
  for (const [i, [key, value]] of keys.entries()) {
    yield `${i === 0 ? '' : ','}\n    ${JSON.stringify(key)}: "`;
    for (let start = 0; start < value.length;) {
      let end = Math.min(start + length, value.length);
      // Never between the halves of a surrogate pair, which would be escaped apart.
      const last = value.charCodeAt(end - 1);
      if (end < value.length && last >= 0xd800 && last <= 0xdbff) end += end - start > 1 ? -1 : 1;
      yield JSON.stringify(value.slice(start, end)).slice(1, -1);
      start = end;
    }
    yield '"';
  }
  yield '\n  }\n}';
}

export function archiveText(archive: DayArchive): string {
  return [...archivePieces(archive)].join('');
}

const pad = (n: number) => String(n).padStart(2, '0');

/** The suggested file name, by the local date: varnel-day-2026-09-06. */
export function archiveFileName(now: Date): string {
  return `varnel-day-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// ---- Reading a file back -----------------------------------------------------------------------------

const archiveSchema = v.strictObject({
  kind: v.literal(archiveKind),
  format: v.literal(archiveFormat),
  version: v.pipe(v.string(), v.nonEmpty(), v.maxLength(64)),
  savedAt: v.pipe(v.string(), v.isoTimestamp()),
  keys: v.pipe(
    // A list passes as an object to the schema, and would read as an empty day.
    v.custom<object>((value) => !Array.isArray(value)),
    v.strictObject(Object.fromEntries(archivedKeys.map((key) => [key, v.optional(v.string())]))),
  ),
});

export type ArchiveCheck = { ok: true; archive: DayArchive } | { ok: false; message: string };

const refuse = (message: string): ArchiveCheck => ({ ok: false, message });

/**
 * Decoded binary carries NULs, other control characters or replacement characters, which no
 * archive written here has outside its strings (JSON escapes them there).
 */
function looksBinary(text: string): boolean {
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if ((c < 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d && c !== 0x0b && c !== 0x0c) || c === 0xfffd) return true;
  }
  return false;
}

function utf8Bytes(text: string): number {
  // A UTF-16 unit is at most three UTF-8 bytes; count exactly only when it could matter.
  if (text.length * 3 <= MAX_FILE_BYTES) return text.length;
  if (text.length > MAX_FILE_BYTES) return text.length;
  return new TextEncoder().encode(text).length;
}

function fieldName(path: readonly { key: unknown }[] | undefined): string {
  return (path ?? []).map((item) => String(item.key)).join('.');
}

/** A Japanese reason for the first problem the schema found. */
function issueMessage(issue: v.BaseIssue<unknown>): string {
  const field = fieldName(issue.path as { key: unknown }[] | undefined);
  if (issue.type === 'strict_object' && issue.expected === 'never') return `ファイルに不明な項目「${field}」があります`;
  if (issue.type === 'strict_object' && issue.received === 'undefined')
    return `ファイルに必要な項目「${field}」がありません`;
  if (field.startsWith('keys.')) return `「${field.slice(5)}」の値が文字列ではありません`;
  if (issue.type === 'iso_timestamp') return `保存日時「${field}」が日時として読めません`;
  return `ファイルの項目「${field}」の値が正しくありません`;
}

/** Checks a file's text; every refusal carries the reason to show. Nothing is changed here. */
export function checkArchive(text: string): ArchiveCheck {
  if (utf8Bytes(text) > MAX_FILE_BYTES) return refuse('ファイルが大きすぎます（32MBまで）');
  if (text.trim() === '') return refuse('ファイルが空です');
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return refuse(
      looksBinary(text) ? 'テキストのファイルではありません' : 'JSONとして読み取れません（ファイルが壊れています）',
    );
  }
  const top = record(raw);
  if (!top || top.kind !== archiveKind) return refuse('ヴァーネルのデータファイルではありません');
  const format = top.format;
  if (typeof format !== 'number' || !Number.isInteger(format) || format < 1)
    return refuse('ファイルの形式番号が正しくありません');
  if (format > archiveFormat) {
    const made = typeof top.version === 'string' && top.version.length <= 64 ? `（v${top.version}）` : '';
    return refuse(
      `新しいバージョンのヴァーネル${made}で作られたファイルのため読み込めません。アップデートしてからお試しください`,
    );
  }
  const result = v.safeParse(archiveSchema, raw, { abortEarly: true });
  if (!result.success) return refuse(issueMessage(result.issues[0]));
  return { ok: true, archive: result.output as DayArchive };
}

// ---- Restore -------------------------------------------------------------------------------------

export interface PlanRow {
  label: string;
  /** What is stored now, and what the file would leave. */
  now: string;
  after: string;
  changed: boolean;
}

export interface RestorePlan {
  rows: PlanRow[];
  /** Keys stored now that the file does not have: restoring removes them. */
  removed: { key: string; label: string }[];
}

/** One tool's line of the confirmation; summarising a large log takes a parse, so one at a time. */
export function planRow(group: ArchiveGroup, archive: DayArchive, current: StoredValues): PlanRow {
  return {
    label: group.label,
    now: group.summary(current),
    after: group.summary(archive.keys),
    changed: group.keys.some(({ key }) => current[key] !== archive.keys[key]),
  };
}

export function removedKeys(archive: DayArchive, current: StoredValues): RestorePlan['removed'] {
  return archiveGroups.flatMap((group) =>
    group.keys.filter(({ key }) => current[key] !== undefined && archive.keys[key] === undefined),
  );
}

export function planRestore(archive: DayArchive, current: StoredValues): RestorePlan {
  return {
    rows: archiveGroups.map((group) => planRow(group, archive, current)),
    removed: removedKeys(archive, current),
  };
}

export type WriteResult = { ok: true } | { ok: false; error: unknown; rolledBack: boolean };

/**
 * Makes the archived keys hold exactly `values` (keys not in it are removed), all or nothing: when
 * any write fails, every key already changed goes back to the text it held before, or away if it
 * was absent.
 */
export function writeAll(storage: StorageLike, values: StoredValues): WriteResult {
  let before: Map<string, string | null>;
  try {
    before = new Map(archivedKeys.map((key) => [key, storage.getItem(key)]));
  } catch (error) {
    return { ok: false, error, rolledBack: true };
  }
  const size = (text: string | null | undefined) => text?.length ?? 0;
  // Values that shrink most go first and the removals right after the first write, so space is freed
  // before it is taken; and a store that refuses writes fails on the first one, before anything changed.
  // A value already stored as it is needs no write.
  const sets = archivedKeys
    .filter((key) => values[key] !== undefined && values[key] !== before.get(key))
    .sort((a, b) => size(values[a]) - size(before.get(a)) - (size(values[b]) - size(before.get(b))));
  const removals = archivedKeys.filter((key) => values[key] === undefined && before.get(key) !== null);
  const steps = [...sets.slice(0, 1), ...removals, ...sets.slice(1)];
  const touched: string[] = [];
  try {
    for (const key of steps) {
      const value = values[key];
      if (value === undefined) storage.removeItem(key);
      else storage.setItem(key, value);
      touched.push(key);
    }
    return { ok: true };
  } catch (error) {
    return { ok: false, error, rolledBack: putBack(storage, touched, before) };
  }
}

/** The old texts fitted together before, so with the new ones gone they fit again. */
function putBack(
  storage: StorageLike,
  touched: readonly string[],
  before: ReadonlyMap<string, string | null>,
): boolean {
  let whole = true;
  for (const key of touched) {
    try {
      storage.removeItem(key);
    } catch {
      whole = false;
    }
  }
  for (const key of touched) {
    const value = before.get(key);
    if (value === null || value === undefined) continue;
    try {
      storage.setItem(key, value);
    } catch {
      whole = false;
    }
  }
  return whole;
}

/** Why a write failed, in words for the page. */
export function writeFailure(error: unknown): string {
  const name = error instanceof Error || error instanceof DOMException ? error.name : '';
  return name === 'QuotaExceededError' ? '保存領域の空きが足りません' : '保存領域に書き込めません';
}
