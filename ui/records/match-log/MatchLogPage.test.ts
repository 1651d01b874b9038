import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { breakStorage, stubAnimations, stubMatchMedia } from '../../frame/testing/browser';
import { defaultMatchLog, keepCurrentRecord, type MatchLogState } from '../matchLog';
import MatchLogPage from './MatchLogPage.svelte';

const KEY = 'varnel:match-log';
const pageProps = { onSelect: () => {}, theme: 'light' as const, onToggleTheme: () => {}, onContactClick: () => {} };

function open(width = 1280) {
  stubMatchMedia({ width, reducedMotion: true });
  return render(MatchLogPage, pageProps);
}
/** Leaving the page and coming back builds it afresh from storage. */
function reopen(width = 1280) {
  cleanup();
  return open(width);
}

const button = (name: string) => screen.getByRole('button', { name });
const stored = (): MatchLogState => JSON.parse(localStorage.getItem(KEY)!);
const banner = () => screen.getByTestId('turn-banner');
const historyTurns = () => screen.getByTestId('match-history').querySelectorAll('[data-turn]');
const check = (label: string) => screen.getByRole('button', { name: label, pressed: undefined });

// Whole pages in jsdom with role queries are slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  localStorage.clear();
  stubAnimations();
});
afterEach(() => cleanup());

describe('first start', () => {
  it('shows 先攻 turn 1, full counters, two unnamed ability rows, no 前の番 and one history row', () => {
    open();
    expect(banner().textContent).toContain('先攻');
    expect(banner().textContent).toContain('ターン 1');
    expect(banner().dataset.player).toBe('先攻');
    expect(screen.getByTestId('hand-count-0').textContent).toBe('6');
    expect(screen.getByTestId('hand-count-1').textContent).toBe('6');
    expect(screen.getByTestId('sides-0').textContent).toBe('6');
    expect(screen.getByTestId('sides-1').textContent).toBe('6');
    expect(screen.getAllByTestId('ability-row')).toHaveLength(2);
    expect(screen.getByPlaceholderText('特性 1')).toBeTruthy();
    expect(screen.getByPlaceholderText('特性 2')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '前の番' })).toBeNull();
    expect(historyTurns()).toHaveLength(1);
    // The page writes its state once when it is built, with the current record in step.
    expect(stored()).toEqual(keepCurrentRecord(defaultMatchLog()));
  });
});

describe('writing after every change', () => {
  it('keeps checks, counters, names and turns across a rebuild', async () => {
    open();
    await fireEvent.click(check('サポート'));
    await fireEvent.click(button('先攻手札枚数を減らす'));
    await fireEvent.input(screen.getByPlaceholderText('先攻選手'), { target: { value: 'Sato' } });
    await fireEvent.input(screen.getByPlaceholderText('特性 1'), { target: { value: 'かがやく' } });
    await fireEvent.click(button('かがやくを増やす'));
    expect(stored()).toMatchObject({
      player1Name: 'Sato',
      checks: [false, true, false, false, false, false],
      handCounts: [5, 6],
    });
    await fireEvent.click(button('次の番'));
    expect(stored()).toMatchObject({ playerName: '後攻', playerTurn: 1 });

    reopen();
    expect(banner().textContent).toContain('後攻');
    await fireEvent.click(button('前の番'));
    expect(banner().textContent).toContain('Sato');
    expect(check('サポート').getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByTestId('hand-count-0').textContent).toBe('5');
    expect((screen.getByPlaceholderText('特性 1') as HTMLInputElement).value).toBe('かがやく');
  });

  it('moves the hand count with the prizes of the same player', async () => {
    open();
    const [firstSides, secondSides] = screen.getAllByRole('group', { name: /サイド残り$/ });
    await fireEvent.click(within(secondSides).getByRole('button', { name: 'サイド残りを減らす' }));
    expect(screen.getByTestId('sides-1').textContent).toBe('5');
    expect(screen.getByTestId('hand-count-1').textContent).toBe('7');
    await fireEvent.click(within(firstSides).getByRole('button', { name: 'サイド残りを増やす' }));
    expect(screen.getByTestId('sides-0').textContent).toBe('6');
    expect(screen.getByTestId('hand-count-0').textContent).toBe('6');
  });

  it('hides ability rows without losing them and stops at 2 and 8 rows', async () => {
    open();
    expect(button('特性行を減らす')).toHaveProperty('disabled', true);
    await fireEvent.click(button('特性行を追加する'));
    await fireEvent.input(screen.getByPlaceholderText('特性 3'), { target: { value: 'X' } });
    await fireEvent.click(button('Xを増やす'));
    await fireEvent.click(button('特性行を減らす'));
    expect(screen.queryByPlaceholderText('特性 3')).toBeNull();
    await fireEvent.click(button('特性行を追加する'));
    expect((screen.getByPlaceholderText('特性 3') as HTMLInputElement).value).toBe('X');
    for (let i = 0; i < 10; i++) await fireEvent.click(button('特性行を追加する'));
    expect(screen.getAllByTestId('ability-row')).toHaveLength(8);
    expect(button('特性行を追加する')).toHaveProperty('disabled', true);
  });

  it('keeps working in memory when storage refuses writes, and says so', async () => {
    const restore = breakStorage('write');
    try {
      open();
      expect(screen.getByRole('status').textContent).toContain('このページを離れると');
      await fireEvent.click(button('次の番'));
      expect(banner().textContent).toContain('後攻');
    } finally {
      restore();
    }
  });
});

describe('stored values', () => {
  it.each([
    ['garbage', '\u0000{'],
    ['a JSON list', '[1,2]'],
    ['a JSON string', '"x"'],
    [
      'wrong field types',
      JSON.stringify({ playerTurn: 'x', aMemory: 4, checks: {}, abilityCount: 'many', handCounts: null }),
    ],
  ])('%s opens as a first start', (_name, value) => {
    localStorage.setItem(KEY, value);
    const errors = vi.spyOn(console, 'error');
    open();
    expect(banner().textContent).toContain('ターン 1');
    expect(historyTurns()).toHaveLength(1);
    expect(errors).not.toHaveBeenCalled();
  });

  it('opens a log at its limits', () => {
    const full = defaultMatchLog();
    full.playerName = '後攻';
    full.playerTurn = 15;
    full.maxReachedTurn = 15;
    full.abilityCount = 8;
    full.aMemory = full.aMemory.map((r) => ({ ...r, handCount: 9, checks: r.checks.map(() => true) }));
    localStorage.setItem(KEY, JSON.stringify(full));
    open();
    expect(historyTurns()).toHaveLength(15);
    expect(button('次の番')).toHaveProperty('disabled', true);
    expect(screen.getByText('記録できるのは15ターンまでです')).toBeTruthy();
  });
});

describe('history', () => {
  it('is a table from 1024 px with both players and the deck-check badge', async () => {
    open(1280);
    await fireEvent.click(check('デッキ確認済み'));
    await fireEvent.click(button('次の番'));
    await fireEvent.click(button('次の番'));
    const table = screen.getByTestId('match-history');
    expect(table.tagName).toBe('TABLE');
    const headers = within(table)
      .getAllByRole('columnheader')
      .map((h) => h.textContent?.trim());
    expect(headers.slice(0, 3)).toEqual(['先攻 デッキ確認済み', 'T', '後攻']);
    expect(headers.slice(3)).toEqual([
      'エネ',
      'サポ',
      'スタ貼',
      'スタ使',
      'にげる',
      '手札数',
      'サイド',
      '',
      'エネ',
      'サポ',
      'スタ貼',
      'スタ使',
      'にげる',
      '手札数',
      'サイド',
    ]);
    const rows = [...historyTurns()].map((r) => [(r as HTMLElement).dataset.turn, (r as HTMLElement).dataset.current]);
    expect(rows).toEqual([
      ['2', 'true'],
      ['1', 'false'],
    ]);
  });

  it('is a list below 1024 px with the badge only on the record that carries it', async () => {
    open(600);
    await fireEvent.click(check('デッキ確認済み'));
    await fireEvent.click(button('次の番'));
    const list = screen.getByTestId('match-history');
    expect(list.tagName).toBe('OL');
    const block = list.querySelector('[data-turn="1"]') as HTMLElement;
    expect(block.textContent).toContain('T1');
    expect(within(block).getAllByText('デッキ確認済み')).toHaveLength(1);
    expect(block.textContent).toContain('手札数: 6');
    expect(block.textContent).toContain('サイド: 6');
  });

  it.each([
    ['table', 1280],
    ['list', 600],
  ])('as a %s, shows a half-turn not yet played as "—", not as 手札 0 / サイド 6', async (_layout, width) => {
    open(width);
    const turn = (n: number) => screen.getByTestId('match-history').querySelector(`[data-turn="${n}"]`) as HTMLElement;
    expect(within(turn(1)).getAllByTestId('unplayed')).toHaveLength(1);
    await fireEvent.click(button('次の番'));
    expect(within(turn(1)).queryAllByTestId('unplayed')).toHaveLength(0);
    await fireEvent.click(button('次の番'));
    expect(within(turn(2)).getAllByTestId('unplayed')).toHaveLength(1);
    expect(turn(2).textContent).toContain('—');
  });

  it('narrow name fields take at most 30 characters, wide ones any', () => {
    open(600);
    expect(screen.getByPlaceholderText('先攻選手').getAttribute('maxlength')).toBe('30');
    reopen(1280);
    expect(screen.getByPlaceholderText('先攻選手').hasAttribute('maxlength')).toBe(false);
  });
});

describe('clearing', () => {
  it.each([
    ['いいえ keeps everything', 'いいえ', 2],
    ['はい returns to the defaults', 'はい', 1],
  ])('%s', async (_name, answer, turn) => {
    open();
    await fireEvent.click(button('次の番'));
    await fireEvent.click(button('次の番'));
    await fireEvent.click(button('記録をクリアする'));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('試合記録を削除しますか？')).toBeTruthy();
    await fireEvent.click(within(dialog).getByRole('button', { name: answer }));
    expect(stored().playerTurn).toBe(turn);
    if (turn === 1) expect(stored()).toEqual(keepCurrentRecord(defaultMatchLog()));
  });
});
