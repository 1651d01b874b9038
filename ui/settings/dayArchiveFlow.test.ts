import { describe, expect, it, vi } from 'vitest';
import type { OpenAnswer, SaveAnswer } from '../frame/files';
import { archiveText, buildArchive } from './dayArchive';
import { DayArchiveFlow, restoredFlagKey, type DayArchiveDeps } from './dayArchiveFlow.svelte';

class MemoryStorage {
  map: Map<string, string>;
  failSets = false;
  constructor(entries: Record<string, string> = {}) {
    this.map = new Map(Object.entries(entries));
  }
  getItem(key: string) {
    return this.map.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failSets) throw new DOMException('full', 'QuotaExceededError');
    this.map.set(key, value);
  }
  removeItem(key: string) {
    this.map.delete(key);
  }
  snapshot() {
    return Object.fromEntries(this.map);
  }
}

const now = { 'varnel:ruling-log': '[{"id":"a"}]', 'varnel-theme': 'dark' };
const fileOf = (keys: Record<string, string>) =>
  archiveText(buildArchive(new MemoryStorage(keys), '2026.9.6', new Date('2026-09-06T01:02:03Z')));
const dayFile = fileOf({ 'varnel:ruling-log': '[{"id":"b"},{"id":"c"}]', 'varnel:match-log': '{}' });

function setup(
  options: {
    save?: () => Promise<SaveAnswer>;
    open?: () => Promise<OpenAnswer>;
    session?: Record<string, string>;
  } = {},
) {
  const storage = new MemoryStorage(now);
  const session = new MemoryStorage(options.session);
  const deps: DayArchiveDeps = {
    storage: () => storage,
    session: () => session,
    save: vi.fn(options.save ?? (async (name: string) => ({ status: 'saved' as const, name: `${name}.json` }))),
    open: vi.fn(options.open ?? (async () => ({ status: 'opened' as const, name: 'day.json', text: dayFile }))),
    now: () => new Date(2026, 8, 6, 10),
    version: '2026.9.6',
    reload: vi.fn(),
  };
  return { flow: new DayArchiveFlow(deps), deps, storage, session };
}

describe('saving the day', () => {
  it('hands the stored values to the save dialog under the day’s name', async () => {
    const { flow, deps } = setup();
    await flow.save();
    const [name, kind, text] = vi.mocked(deps.save).mock.calls[0];
    expect([name, kind]).toEqual(['varnel-day-2026-09-06', 'json']);
    expect(JSON.parse(text).keys).toEqual(now);
    expect(flow.status).toEqual({ tone: 'done', text: '「varnel-day-2026-09-06.json」に保存しました' });
    expect(flow.busy).toBeNull();
  });

  it.each([
    ['cancelled', async () => ({ status: 'cancelled' as const }), { tone: 'info', text: '保存をキャンセルしました' }],
    [
      'refused by the host',
      () => Promise.reject(new Error('disk full')),
      { tone: 'error', text: '保存できませんでした（disk full）' },
    ],
  ])('says so when %s, and never that it saved', async (_, save, status) => {
    const { flow } = setup({ save });
    await flow.save();
    expect(flow.status).toEqual(status);
    expect(flow.busy).toBeNull();
  });
});

describe('restoring a day', () => {
  it('shows the plan first and writes nothing until the user confirms', async () => {
    const { flow, storage, deps } = setup();
    await flow.open();
    expect(flow.pending?.fileName).toBe('day.json');
    expect(flow.pending?.plan.rows.find((r) => r.label === '裁定記録')).toMatchObject({ now: '1件', after: '2件' });
    expect(flow.pending?.plan.removed.map((r) => r.key)).toEqual(['varnel-theme']);
    expect(storage.snapshot()).toEqual(now);

    await flow.confirm();
    expect(storage.snapshot()).toEqual({ 'varnel:ruling-log': '[{"id":"b"},{"id":"c"}]', 'varnel:match-log': '{}' });
    expect(deps.reload).toHaveBeenCalledOnce();
  });

  it('writes nothing when the user cancels the confirmation', async () => {
    const { flow, storage, deps } = setup();
    await flow.open();
    flow.cancel();
    expect(flow.pending).toBeNull();
    expect(flow.status).toEqual({ tone: 'info', text: '復元をキャンセルしました' });
    await flow.confirm();
    expect(storage.snapshot()).toEqual(now);
    expect(deps.reload).not.toHaveBeenCalled();
  });

  it.each([
    ['no file is picked', async () => ({ status: 'cancelled' as const }), /^復元をキャンセルしました$/],
    [
      'the file is broken',
      async () => ({ status: 'opened' as const, name: 'x.json', text: '{"kind":' }),
      /^「x\.json」は復元できません：JSON/,
    ],
    [
      'the file comes from a newer program',
      async () => ({ status: 'opened' as const, name: 'x.json', text: dayFile.replace('"format": 1', '"format": 2') }),
      /新しいバージョン/,
    ],
    [
      'the file cannot be read',
      () => Promise.reject(new Error('too big')),
      /^ファイルを読み込めませんでした（too big）$/,
    ],
  ])('changes nothing when %s', async (_, open, message) => {
    const { flow, storage } = setup({ open });
    await flow.open();
    expect(flow.pending).toBeNull();
    expect(flow.status?.text).toMatch(message);
    expect(storage.snapshot()).toEqual(now);
  });

  it('keeps the old day and says why when storage refuses the writes', async () => {
    const { flow, storage, deps } = setup();
    await flow.open();
    storage.failSets = true;
    await flow.confirm();
    expect(flow.status).toEqual({
      tone: 'error',
      text: '復元できませんでした（保存領域の空きが足りません）。データは元のままです',
    });
    storage.failSets = false;
    expect(storage.snapshot()).toEqual(now);
    expect(deps.reload).not.toHaveBeenCalled();
    expect(flow.busy).toBeNull();
  });

  it('tells the page after the reload that the day was restored, once', async () => {
    const first = setup();
    await first.flow.open();
    await first.flow.confirm();
    const carried = first.session.snapshot();
    expect(carried).toEqual({ [restoredFlagKey]: 'day.json' });

    const after = setup({ session: carried });
    expect(after.flow.status).toEqual({ tone: 'done', text: '「day.json」から復元しました' });
    expect(after.session.snapshot()).toEqual({});
  });
});
