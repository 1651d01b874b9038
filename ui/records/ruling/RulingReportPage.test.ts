import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { breakStorage, stubAnimations, stubMatchMedia } from '../../frame/testing/browser';
import { entryFromDraft, newDraft, type RulingDraft, type RulingEntry } from '../ruling';
import { freshExtensionState } from '../../timer/tableExtensions';
import { tableExtensions } from '../../timer/tableExtensionStore.svelte';
import { timerStore } from '../../timer/timerStore.svelte';
import RulingReportPage from './RulingReportPage.svelte';

const DRAFT = 'varnel:ruling-draft';
const LOG = 'varnel:ruling-log';
const TIMER = 'varnel:timer-state';
const pageProps = { onSelect: () => {}, theme: 'light' as const, onToggleTheme: () => {}, onContactClick: () => {} };
const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function open(width = 1280) {
  stubMatchMedia({ width, reducedMotion: true });
  return render(RulingReportPage, pageProps);
}
function reopen() {
  cleanup();
  return open();
}

const button = (name: string) => screen.getByRole('button', { name });
const saveButton = () => screen.getByRole('button', { name: /保存$/ });
const field = (placeholder: string) => screen.getByPlaceholderText(placeholder) as HTMLInputElement;
const storedLog = (): RulingEntry[] => JSON.parse(localStorage.getItem(LOG) ?? 'null');
const storedDraft = (): RulingDraft | null => JSON.parse(localStorage.getItem(DRAFT) ?? 'null');
const entries = () => screen.queryAllByTestId('ruling-entry');

async function type(element: HTMLElement, value: string) {
  await fireEvent.input(element, { target: { value } });
  await tick();
}
async function choose(name: string, value: string) {
  const select = screen.getByRole('combobox', { name }) as HTMLSelectElement;
  select.value = value;
  await fireEvent.change(select);
  await tick();
}
/** A complete ruling at table `table`. */
async function fillRuling(table: string, name = 'Sato') {
  await type(screen.getByRole('textbox', { name: '卓番' }), table);
  await type(field('選手名'), name);
  await choose('選手1のペナルティ', '警告');
  await choose('分類', '1-5 処理忘れ');
}

// Whole pages in jsdom with role queries are slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(TIMER, JSON.stringify({ round: 4 }));
  stubAnimations();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the form', () => {
  it('a new form takes the timer’s round and is saveable once complete', async () => {
    open();
    expect((screen.getByRole('spinbutton', { name: 'ラウンド番号' }) as HTMLInputElement).value).toBe('4');
    expect(saveButton()).toHaveProperty('disabled', true);
    const reason = document.getElementById(saveButton().getAttribute('aria-describedby')!);
    expect(reason?.textContent).toBe('卓番を入力してください');
    await fillRuling('7');
    expect(saveButton()).toHaveProperty('disabled', false);
    await choose('分類', 'その他');
    expect(saveButton()).toHaveProperty('disabled', true);
    await type(field('その他の内容を入力'), '独自');
    expect(saveButton()).toHaveProperty('disabled', false);
  });

  it('is stored after every change but not merely by being shown', async () => {
    open();
    await tick();
    expect(localStorage.getItem(DRAFT)).toBeNull();
    await type(screen.getByRole('textbox', { name: '卓番' }), '12');
    expect(storedDraft()).toMatchObject({ mode: 'ruling', round: '4', tableNumber: '12', extension: '3' });
    await fireEvent.click(screen.getByRole('tab', { name: 'メモ' }));
    await tick();
    await type(field('観察メモを記入'), 'm');
    expect(storedDraft()).toMatchObject({ mode: 'memo', memoText: 'm' });
    reopen();
    expect(screen.getByRole('tab', { name: 'メモ' }).getAttribute('aria-selected')).toBe('true');
    expect(field('観察メモを記入').value).toBe('m');
  });

  it('adds up to four players and never deletes the last', async () => {
    open();
    expect(screen.queryByRole('button', { name: '選手を削除' })).toBeNull();
    for (let i = 0; i < 3; i++) await fireEvent.click(button('選手を追加'));
    expect(screen.getAllByTestId('ruling-player')).toHaveLength(4);
    expect(screen.queryByRole('button', { name: '選手を追加' })).toBeNull();
    expect(screen.getByRole('combobox', { name: '選手4のペナルティ' })).toBeTruthy();
    for (let i = 0; i < 5; i++) {
      const remaining = screen.queryAllByRole('button', { name: '選手を削除' });
      if (remaining[0]) await fireEvent.click(remaining[0]);
    }
    expect(screen.getAllByTestId('ruling-player')).toHaveLength(1);
    expect(screen.queryByRole('button', { name: '選手を削除' })).toBeNull();
  });

  it.each([
    ['absent', null],
    ['garbage', '{"mode":'],
    ['a JSON list', '[1]'],
    ['wrong types', JSON.stringify({ mode: 3, players: 'x', round: {}, hasExtension: 'yes' })],
  ])('a draft that is %s opens a fresh form at the current round', (_name, value) => {
    if (value !== null) localStorage.setItem(DRAFT, value);
    open();
    expect((screen.getByRole('spinbutton', { name: 'ラウンド番号' }) as HTMLInputElement).value).toBe('4');
    expect(screen.getAllByTestId('ruling-player')).toHaveLength(1);
    expect(screen.getByRole('tab', { name: '裁定' }).getAttribute('aria-selected')).toBe('true');
  });
});

describe('saving, correcting and deleting', () => {
  it('saves to the front, opens the entry, clears the form and shares the exact text', async () => {
    open();
    await fillRuling('7');
    await fireEvent.click(saveButton());
    await tick();
    const log = storedLog();
    expect(log).toHaveLength(1);
    expect(log[0].id).toMatch(uuidV4);
    expect(log[0]).toMatchObject({ type: 'ruling', matchType: 'R4', tableNumber: '7' });
    expect(log[0].text).toBe(
      'R4｜卓番: 7｜延長なし\n\nSato選手 警告\n\n裁定分類：1-5 処理忘れ\n\n事象：後ほど記入\n\n修復：後ほど記入',
    );
    expect(entries()[0].dataset.open).toBe('true');
    expect(screen.getByTestId('ruling-entry-text').textContent).toBe(log[0].text);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toContain('(1件)');
    // The form is cleared and stored so.
    expect(field('選手名').value).toBe('');
    expect(storedDraft()).toMatchObject({
      tableNumber: '',
      players: [{ name: '', penalty: '', note: '' }],
      round: '4',
    });
  });

  it('keeps a saved entry on screen when storage refuses it, and says it is not stored', async () => {
    open();
    await fillRuling('7');
    expect(screen.queryByText(/このページを離れると/)).toBeNull();
    const restore = breakStorage('write');
    try {
      await fireEvent.click(saveButton());
      await tick();
    } finally {
      restore();
    }
    expect(entries()).toHaveLength(1);
    expect(screen.getByText(/このページを離れると/)).toBeTruthy();
    expect(localStorage.getItem(LOG)).toBeNull();
  });

  it('corrects in place with a newer time, and キャンセル leaves the entry alone', async () => {
    const older = entryFromDraft(
      { ...newDraft('1'), tableNumber: '1', memoText: 'a', mode: 'memo' },
      'a0000000-0000-4000-8000-000000000000',
      1000,
    );
    const target = entryFromDraft(
      { ...newDraft('2'), tableNumber: '2', mode: 'memo', memoText: 'b' },
      'b0000000-0000-4000-8000-000000000000',
      2000,
    );
    localStorage.setItem(LOG, JSON.stringify([older, target]));
    open();
    await fireEvent.click(within(entries()[1]).getAllByRole('button')[0]);
    await fireEvent.click(button('修正'));
    expect(screen.getByText('ログを編集中')).toBeTruthy();
    expect(field('観察メモを記入').value).toBe('b');
    await fireEvent.click(button('キャンセル'));
    expect(screen.queryByText('ログを編集中')).toBeNull();
    expect(storedLog()[1]).toEqual(target);

    await fireEvent.click(button('修正'));
    await type(field('観察メモを記入'), 'b2');
    expect(button('更新して保存')).toBeTruthy();
    await fireEvent.click(button('更新して保存'));
    const log = storedLog();
    expect(log.map((e) => e.id)).toEqual([older.id, target.id]);
    expect(log[1].text).toBe('R2｜卓番: 2\n\nb2');
    expect(log[1].timestamp).toBeGreaterThan(2000);
    expect(entries()[1].dataset.open).toBe('true');
  });

  it('an entry without a draft can be shown and deleted but not corrected', async () => {
    localStorage.setItem(
      LOG,
      JSON.stringify([
        { id: 'x', type: 'memo', matchType: '', timestamp: 0, text: '卓番: 3\n\n古いメモ', tableNumber: '3' },
      ]),
    );
    open();
    expect(screen.getByTestId('ruling-entry-summary').textContent).toBe('古いメモ');
    await fireEvent.click(within(entries()[0]).getAllByRole('button')[0]);
    expect(screen.queryByRole('button', { name: '修正' })).toBeNull();
    await fireEvent.click(button('削除'));
    expect(storedLog()).toEqual([]);
    expect(screen.getByText('まだ入力がありません')).toBeTruthy();
  });

  it('deleting all asks first; キャンセル keeps every entry', async () => {
    const list = [1, 2, 3].map((n) => entryFromDraft({ ...newDraft('1'), tableNumber: String(n) }, `id-${n}`, n));
    localStorage.setItem(LOG, JSON.stringify(list));
    open();
    await fireEvent.click(button('すべて削除'));
    let dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('ログをすべて削除')).toBeTruthy();
    expect(within(dialog).getByText('すべての報告ログを削除します。この操作は元に戻せません。')).toBeTruthy();
    await fireEvent.click(within(dialog).getByRole('button', { name: 'キャンセル' }));
    expect(storedLog()).toHaveLength(3);
    await fireEvent.click(button('すべて削除'));
    dialog = await screen.findByRole('dialog');
    await fireEvent.click(within(dialog).getByRole('button', { name: '削除' }));
    expect(storedLog()).toEqual([]);
    expect(entries()).toHaveLength(0);
  });

  it('opens one entry at a time', async () => {
    const list = [1, 2].map((n) => entryFromDraft({ ...newDraft('1'), tableNumber: String(n) }, `id-${n}`, n));
    localStorage.setItem(LOG, JSON.stringify(list));
    open();
    const header = (i: number) => within(entries()[i]).getAllByRole('button')[0];
    await fireEvent.click(header(0));
    await fireEvent.click(header(1));
    expect(entries().map((e) => e.dataset.open)).toEqual(['false', 'true']);
    await fireEvent.click(header(1));
    expect(entries().map((e) => e.dataset.open)).toEqual(['false', 'false']);
  });

  it.each([
    ['garbage', '\u0000'],
    ['an object', '{"a":1}'],
    ['a list of odd values', '[1, null, "x"]'],
  ])('a log that is %s opens empty', (_name, value) => {
    localStorage.setItem(LOG, value);
    open();
    expect(screen.getByText('まだ入力がありません')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'すべて削除' })).toBeNull();
  });
});

describe("a ruling's extension at the timer", () => {
  const given = () => tableExtensions.views().map((v) => v.text);
  async function withExtension(minutes: string) {
    await fireEvent.click(screen.getByRole('switch', { name: '延長' }));
    await tick();
    await type(screen.getByRole('spinbutton', { name: '延長時間（分）' }), minutes);
  }

  beforeEach(() => {
    timerStore.reset();
    timerStore.round = 4;
    tableExtensions.state = freshExtensionState(4);
  });

  it('is given to its table in the round; a correction moves it; the page says what it did', async () => {
    open();
    await fillRuling('12');
    await withExtension('3');
    await fireEvent.click(saveButton());
    await tick();
    expect(given()).toEqual(['卓12 +3分']);
    expect(screen.getByRole('status').textContent?.trim()).toBe('卓12の延長（+3分）をR4のタイマーに追加しました');
    expect(JSON.parse(localStorage.getItem('varnel:table-extensions')!)).toMatchObject({
      round: 4,
      extensions: [{ table: 12, minutes: 3, source: storedLog()[0].id }],
    });

    await fireEvent.click(within(entries()[0]).getByRole('button', { name: '修正' }));
    await tick();
    await type(screen.getByRole('textbox', { name: '卓番' }), '13');
    await fireEvent.click(screen.getByRole('button', { name: '更新して保存' }));
    await tick();
    expect(given()).toEqual(['卓13 +3分']);
  });

  it('a ruling of another round extends nothing, and says so', async () => {
    open();
    await fillRuling('12');
    await type(screen.getByRole('spinbutton', { name: 'ラウンド番号' }), '3');
    await withExtension('3');
    await fireEvent.click(saveButton());
    await tick();
    expect(given()).toEqual([]);
    expect(screen.getByRole('status').textContent?.trim()).toBe(
      'R4以外の裁定のため、タイマーの延長には追加していません',
    );
  });
});
