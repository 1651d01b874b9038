import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { rulingDraftKey, rulingLogKey } from '../records/rulingStorage';
import { matchLogKey } from '../records/matchLogStorage';
import { tutorialStorageKey } from '../frame/tutorial/completion';
import { themeStorageKey } from '../frame/theme';
import { timerStateKey } from '../timer/timerState';
import { tableExtensionsKey } from '../timer/tableExtensionState';
import { notificationPrefsKey } from '../timer/notificationPrefs';
import { hallPairingCodeKey } from '../timer/fullscreen/pairingCode';
import { BREAK_SCHEDULE_KEY } from '../tools/break-manager/stored';
import { CARD_SEARCH_STATE_KEY } from '../tools/card-search/search';
import { LEGACY_MATCHING_URL_KEY, MATCHING_URL_KEY } from '../tools/matching/pairing';
import {
  archiveFileName,
  archivePieces,
  archiveText,
  archivedKeys,
  buildArchive,
  checkArchive,
  notArchived,
  planRestore,
  readStored,
  writeAll,
  writeFailure,
  type StorageLike,
} from './dayArchive';

type Op = 'set' | 'remove';

/** A Storage stand-in; `fails(op, n)` says whether the n-th call (from 1) of that kind throws. */
class FakeStorage implements StorageLike {
  readonly map: Map<string, string>;
  readonly calls = { set: 0, remove: 0 };
  constructor(
    entries: Record<string, string> = {},
    private readonly fails: (op: Op, n: number) => boolean = () => false,
  ) {
    this.map = new Map(Object.entries(entries));
  }
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.fails('set', ++this.calls.set)) throw new DOMException('full', 'QuotaExceededError');
    this.map.set(key, String(value));
  }
  removeItem(key: string) {
    if (this.fails('remove', ++this.calls.remove)) throw new DOMException('blocked', 'SecurityError');
    this.map.delete(key);
  }
  snapshot() {
    return Object.fromEntries([...this.map].sort());
  }
}

const rulings = (n: number) =>
  JSON.stringify(Array.from({ length: n }, (_, i) => ({ id: `r${i}`, type: 'ruling', text: `卓${i} 裁定` })));

// A day as the tools leave it: JSON documents, bare texts, an empty text, a legacy key.
const day: Record<string, string> = {
  'varnel:timer-state': JSON.stringify({ running: true, baseSeconds: 3000, round: 4, timers: {} }),
  'varnel:table-extensions': JSON.stringify({ round: 4, extensions: [{ table: 12, minutes: 3 }] }),
  'varnel:ruling-log': rulings(12),
  'varnel:ruling-draft': '{"tableNumber":"7","incident":"改行\\nと\\"引用\\" と 😀"}',
  'varnel:match-log': JSON.stringify({ player1Name: 'サトシ', player2Name: '', maxReachedTurn: 5 }),
  'varnel:break-schedule': JSON.stringify({ namesInput: 'A\nB\n\nC', schedule: [{ name: 'A', round: 2 }] }),
  'tolvin:matching-url': 'https://pairing.example/t/1',
  'tolvin:card-search-state': '{"keyword":"ピカチュウ","activeTab":"faq"}',
  'varnel-theme': 'dark',
  'varnel-onboarding-completed': '',
};

const good = () =>
  JSON.parse(archiveText(buildArchive(new FakeStorage(day), '2026.9.6', new Date(0)))) as Record<string, unknown>;
const withChange = (change: (file: Record<string, unknown>) => void) => {
  const file = good();
  change(file);
  return JSON.stringify(file);
};
const withKeys = (keys: Record<string, unknown>) => withChange((file) => (file.keys = keys));

describe('the archived keys', () => {
  it('hold every key the tools store', () => {
    const toolKeys = [
      timerStateKey,
      tableExtensionsKey,
      rulingLogKey,
      rulingDraftKey,
      matchLogKey,
      BREAK_SCHEDULE_KEY,
      MATCHING_URL_KEY,
      LEGACY_MATCHING_URL_KEY,
      CARD_SEARCH_STATE_KEY,
      themeStorageKey,
      notificationPrefsKey,
      hallPairingCodeKey,
      tutorialStorageKey,
    ];
    expect([...archivedKeys].sort()).toEqual([...toolKeys].sort());
  });

  // A key added later fails here until it is archived or listed as not the user's data.
  it('leave out no key-like name of the sources without a reason', () => {
    const root = process.cwd();
    const names = new Set<string>();
    const walk = (dir: string) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        if (entry.name === 'node_modules' || entry.name === 'dist' || entry.name === 'e2e') continue;
        const path = join(dir, entry.name);
        if (entry.isDirectory()) walk(path);
        else if (/\.(ts|svelte)$/.test(entry.name) && !entry.name.endsWith('.test.ts'))
          for (const m of readFileSync(path, 'utf8').matchAll(/'((?:varnel|tolvin)[:-][a-z0-9:-]+)'/g)) names.add(m[1]);
      }
    };
    walk(root);
    const unclassified = [...names].filter((name) => !archivedKeys.includes(name) && !(name in notArchived));
    expect(unclassified).toEqual([]);
    expect(archivedKeys.filter((key) => key in notArchived)).toEqual([]);
  });
});

describe('archive', () => {
  it('keeps the stored strings exactly, absent keys absent, other keys out', () => {
    const storage = new FakeStorage({ ...day, 'varnel:debug': '1', unrelated: 'x' });
    const file = JSON.parse(archiveText(buildArchive(storage, '2026.9.6', new Date(Date.UTC(2026, 8, 6, 9, 30)))));
    expect(file).toEqual({
      kind: 'varnel-day',
      format: 1,
      version: '2026.9.6',
      savedAt: '2026-09-06T09:30:00.000Z',
      keys: day,
    });
  });

  // Written out piece by piece; the pieces must make the same JSON whatever their length.
  it.each([1, 2, 3, 7, 4096])('writes the file in pieces of %i units as one JSON text', (length) => {
    for (const keys of [{ ...day, 'varnel:ruling-draft': '😀a😀😀"\\\n\u0000😀' }, {}]) {
      const archive = buildArchive(new FakeStorage(keys), '2026.9.6', new Date(0));
      expect([...archivePieces(archive, length)].join('')).toBe(JSON.stringify(archive, null, 2));
    }
  });

  it('suggests a name by the local date', () => {
    expect(archiveFileName(new Date(2026, 0, 5, 23, 59))).toBe('varnel-day-2026-01-05');
  });
});

describe('checkArchive', () => {
  const bytes = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0xff, 0xfe, 0x7b]);
  it.each([
    ['an empty file', '', /ファイルが空です/],
    ['white space only', ' \n\t', /ファイルが空です/],
    ['binary', new TextDecoder().decode(bytes), /テキストのファイルではありません/],
    ['50 MB of junk', 'あ'.repeat(50 * 1024 * 1024), /大きすぎます/],
    ['junk under the limit', '{'.repeat(100_000), /JSONとして読み取れません/],
    ['cut-off JSON', archiveText(buildArchive(new FakeStorage(day), '2026.9.6', new Date(0))).slice(0, -20), /JSON/],
    ['a JSON list', '[]', /ヴァーネルのデータファイルではありません/],
    ['JSON null', 'null', /ヴァーネルのデータファイルではありません/],
    ['another kind', withChange((f) => (f.kind = 'other')), /ヴァーネルのデータファイルではありません/],
    ['no kind', withChange((f) => delete f.kind), /ヴァーネルのデータファイルではありません/],
    ['format as text', withChange((f) => (f.format = '1')), /形式番号/],
    ['format 0', withChange((f) => (f.format = 0)), /形式番号/],
    ['format 1.5', withChange((f) => (f.format = 1.5)), /形式番号/],
    [
      'a newer format, with fields of its own',
      withChange((f) => Object.assign(f, { format: 2, version: '2027.1.0', keys: { 'varnel:new': 1 }, extra: [] })),
      /新しいバージョンのヴァーネル（v2027\.1\.0）で作られた/,
    ],
    ['missing savedAt', withChange((f) => delete f.savedAt), /必要な項目「savedAt」がありません/],
    ['missing keys', withChange((f) => delete f.keys), /必要な項目「keys」がありません/],
    ['missing version', withChange((f) => delete f.version), /必要な項目「version」がありません/],
    ['an extra field', withChange((f) => (f.note = 'x')), /不明な項目「note」/],
    ['an unknown key', withKeys({ 'varnel:debug': '1' }), /不明な項目「keys\.varnel:debug」/],
    [
      'a prototype key',
      '{"kind":"varnel-day","format":1,"version":"1","savedAt":"2026-01-01T00:00:00Z","keys":{"__proto__":"x"}}',
      /不明な項目「keys\.__proto__」/,
    ],
    ['a number value', withKeys({ 'varnel:ruling-log': 12 }), /「varnel:ruling-log」の値が文字列ではありません/],
    ['a null value', withKeys({ 'varnel-theme': null }), /「varnel-theme」の値が文字列ではありません/],
    ['a parsed value', withKeys({ 'varnel:match-log': { turn: 1 } }), /「varnel:match-log」の値が文字列ではありません/],
    ['keys as a list', withKeys([] as unknown as Record<string, unknown>), /「keys」の値が正しくありません/],
    ['version as a number', withChange((f) => (f.version = 2026)), /「version」の値が正しくありません/],
    ['an empty version', withChange((f) => (f.version = '')), /「version」の値が正しくありません/],
    ['savedAt not a time', withChange((f) => (f.savedAt = 'yesterday')), /保存日時「savedAt」/],
  ])('refuses %s', (_, text, message) => {
    const check = checkArchive(text);
    expect(check.ok).toBe(false);
    if (!check.ok) expect(check.message).toMatch(message);
  });

  it.each([
    ['a whole day', day],
    ['an empty day', {}],
  ])('accepts %s', (_, keys) => {
    const text = archiveText(buildArchive(new FakeStorage(keys), '2026.9.6', new Date(0)));
    expect(checkArchive(text)).toEqual({ ok: true, archive: JSON.parse(text) });
  });
});

describe('restore', () => {
  it('round-trips: archive, check and write give back the stored values', () => {
    const original = new FakeStorage({ ...day, 'varnel:debug': '1' });
    const check = checkArchive(archiveText(buildArchive(original, '2026.9.6', new Date())));
    if (!check.ok) throw new Error(check.message);
    // Another day on the machine now, with keys the file does not have.
    const target = new FakeStorage({
      'varnel:ruling-log': rulings(3),
      'varnel:matching-url': 'https://other.example/',
      'varnel:notification-prefs': '{}',
      'varnel:debug': '0',
      unrelated: 'kept',
    });
    expect(writeAll(target, check.archive.keys)).toEqual({ ok: true });
    expect(target.snapshot()).toEqual({ ...day, 'varnel:debug': '0', unrelated: 'kept' });
  });

  it('plans per tool what is stored now and what the file leaves, and which keys go', () => {
    const current = {
      'varnel:ruling-log': rulings(12),
      'varnel:matching-url': 'https://x.example/',
      'varnel-theme': 'dark',
    };
    const file = { 'varnel:ruling-log': rulings(3), 'varnel:ruling-draft': '{}', 'varnel-theme': 'dark' };
    const archive = { kind: 'varnel-day' as const, format: 1, version: '2026.9.6', savedAt: '', keys: file };
    const plan = planRestore(archive, current);
    expect(plan.rows.map((r) => `${r.label}: ${r.now} → ${r.after}${r.changed ? '' : '（変更なし）'}`)).toEqual([
      'タイマー: なし → なし（変更なし）',
      '裁定記録: 12件 → 3件（下書きあり）',
      '卓付きログ: なし → なし（変更なし）',
      '休憩管理: なし → なし（変更なし）',
      'マッチング: アドレス保存済み → なし',
      'カード検索: なし → なし（変更なし）',
      '設定: 1項目 → 1項目（変更なし）',
    ]);
    expect(plan.removed).toEqual([{ key: 'varnel:matching-url', label: '対戦表のアドレス' }]);
    expect(planRestore({ ...archive, keys: day }, day).rows.map((r) => r.now)).toEqual([
      'ラウンド4（進行中）・延長1卓',
      '12件（下書きあり）',
      'サトシ 対 後攻・5ターン',
      'スタッフ3名・休憩1件',
      'アドレス保存済み',
      '「ピカチュウ」',
      '2項目',
    ]);
  });

  it('reads unreadable stored values as the tools do, without failing', () => {
    const broken = Object.fromEntries(archivedKeys.map((key) => [key, '{not json']));
    const archive = { kind: 'varnel-day' as const, format: 1, version: '1', savedAt: '', keys: {} };
    expect(planRestore(archive, broken).rows.map((r) => r.now)).toEqual([
      'なし',
      '0件（下書きあり）',
      'なし',
      'なし',
      'アドレス保存済み',
      'なし',
      '4項目',
    ]);
  });

  const before = { ...day, 'varnel:notification-prefs': '{"sound":true}', unrelated: 'kept' };
  // Every value differs from the stored one, some shrink and some grow, one key goes.
  const file: Record<string, string | undefined> = {
    ...Object.fromEntries(Object.entries(day).map(([key, value]) => [key, value + ' '])),
    'varnel:ruling-log': rulings(500),
    'varnel:match-log': '{}',
    'tolvin:matching-url': undefined,
  };
  const writesInFile = Object.values(file).filter((value) => value !== undefined).length;

  const failures: [string, (op: Op, n: number) => boolean][] = [
    // Every point of failure, from the first write to the last.
    ...Array.from({ length: writesInFile }, (_, i): [string, (op: Op, n: number) => boolean] => [
      `write ${i + 1}`,
      (op, n) => op === 'set' && n === i + 1,
    ]),
    ['the removal of a key the file lacks', (op, n) => op === 'remove' && n === 1],
    ['every write (a store that refuses all)', (op) => op === 'set'],
  ];
  it.each(failures)('puts every key back when %s fails', (_, fails) => {
    const storage = new FakeStorage(before, fails);
    const result = writeAll(storage, file);
    expect(result).toMatchObject({ ok: false, rolledBack: true });
    expect(storage.snapshot()).toEqual(Object.fromEntries(Object.entries(before).sort()));
  });

  it.each([
    [new DOMException('full', 'QuotaExceededError'), '保存領域の空きが足りません'],
    [new DOMException('blocked', 'SecurityError'), '保存領域に書き込めません'],
  ])('names the cause of %s', (error, text) => {
    expect(writeFailure(error)).toBe(text);
  });

  it('says so when the old values cannot all be put back', () => {
    const storage = new FakeStorage(before, (op, n) => op === 'set' && n >= 3);
    expect(writeAll(storage, file)).toMatchObject({ ok: false, rolledBack: false });
  });

  it('reads nothing but the archived keys', () => {
    expect(readStored(new FakeStorage({ unrelated: 'x', 'varnel-theme': 'light' }))).toEqual({
      'varnel-theme': 'light',
    });
  });
});
