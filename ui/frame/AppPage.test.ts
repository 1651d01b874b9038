import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AppPage from './AppPage.svelte';
import { stubAnimations, stubMatchMedia } from './testing/browser';

const THEME = 'varnel-theme';
const TUTORIAL = 'varnel-onboarding-completed';

function open(width: number, search = '', props: Record<string, unknown> = {}) {
  stubMatchMedia({ width, reducedMotion: true });
  history.replaceState(null, '', `/app${search}`);
  return render(AppPage, props);
}

const content = () => screen.getByTestId('app-page');
const button = (name: string) => screen.getByRole('button', { name });

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(TUTORIAL, '1');
  document.documentElement.className = '';
  stubAnimations();
});
afterEach(() => cleanup());

describe('start-up with whatever is stored', () => {
  const odd: [string, string][] = [
    ['empty', ''],
    ['JSON object', '{"theme":"dark"}'],
    ['JSON string', '"1"'],
    ['JSON null', 'null'],
    ['garbage', '\u0000\uFFFD garbage'],
    ['huge', 'x'.repeat(300_000)],
  ];

  it.each(odd)('%s under both keys: defaults, tutorial shown, no error', (_name, value) => {
    localStorage.setItem(THEME, value);
    localStorage.setItem(TUTORIAL, value);
    const errors = vi.spyOn(console, 'error');
    open(1280);
    expect(content().dataset.page).toBe('timer');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(screen.getByTestId('tutorial').dataset.step).toBe('welcome');
    expect(localStorage.getItem(THEME)).toBe(value);
    expect(errors).not.toHaveBeenCalled();
  });

  it('a completed tutorial stays away and a stored dark theme is applied', () => {
    localStorage.setItem(THEME, 'dark');
    open(1280);
    expect(screen.queryByTestId('tutorial')).toBeNull();
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(document.documentElement.dataset.keyboard).toBe('closed');
    expect(document.documentElement.style.getPropertyValue('--keyboard-height')).toBe('0px');
  });
});

describe('wide layout', () => {
  it('docked at 1280: sidebar open, entries in order, the shown page marked, footer closed', async () => {
    open(1280, '?page=match-log');
    const sidebar = screen.getByTestId('sidebar');
    expect(sidebar.dataset.collapsed).toBe('false');
    const entries = within(sidebar)
      .getAllByRole('button')
      .map((b) => b.getAttribute('aria-label'));
    expect(entries).toEqual([
      'サイドバーを折りたたむ',
      'タイマー',
      'カード検索',
      '卓付きログ',
      '裁定記録',
      'マッチング',
      '休憩管理',
      'アプリ関連連絡',
    ]);
    expect(within(sidebar).getByRole('switch', { name: 'テーマ切替' })).toBeTruthy();
    expect(within(sidebar).getByRole('link', { name: '公式PDF資料' })).toBeTruthy();
    expect(within(sidebar).getByRole('link', { name: '公式問い合わせ' })).toBeTruthy();
    expect(button('卓付きログ').getAttribute('aria-current')).toBe('page');
    expect(screen.getByText('v2026.9.6')).toBeTruthy();
    expect(button('フッターを開く').getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByTestId('tab-bar')).toBeNull();
    expect(screen.queryByRole('button', { name: '設定' })).toBeNull();
  });

  it('between 768 and 1023 the rail floats open over a backdrop and a chosen tool closes it', async () => {
    open(900);
    const sidebar = screen.getByTestId('sidebar');
    expect(sidebar.dataset.collapsed).toBe('true');
    await fireEvent.click(button('サイドバーを展開'));
    expect(sidebar.dataset.collapsed).toBe('false');
    await fireEvent.click(button('カード検索'));
    expect(content().dataset.page).toBe('card-search');
    expect(sidebar.dataset.collapsed).toBe('true');
    expect(screen.queryByTestId('sidebar-backdrop')).toBeNull();

    await fireEvent.click(button('サイドバーを展開'));
    await fireEvent.click(screen.getByTestId('sidebar-backdrop'));
    expect(sidebar.dataset.collapsed).toBe('true');

    await fireEvent.click(button('サイドバーを展開'));
    await fireEvent.keyDown(screen.getByTestId('sidebar-backdrop'), { key: 'Escape' });
    expect(sidebar.dataset.collapsed).toBe('true');
  });

  it('closeOverlay collapses the floating sidebar, and answers false when nothing is open', async () => {
    const view = open(900);
    const page = view.component as unknown as { closeOverlay(): boolean; goBack(): boolean };
    expect(page.closeOverlay()).toBe(false);
    await fireEvent.click(button('サイドバーを展開'));
    expect(page.closeOverlay()).toBe(true);
    await tick();
    expect(screen.getByTestId('sidebar').dataset.collapsed).toBe('true');
  });

  it('the footer opens with the notice only on card search, and its links navigate', async () => {
    open(1280, '?page=card-search');
    await fireEvent.click(button('フッターを開く'));
    expect(button('フッターを閉じる').getAttribute('aria-expanded')).toBe('true');
    expect(screen.queryByText(/登録商標です$/)).toBeTruthy();
    await fireEvent.click(button('プライバシーポリシー'));
    expect(content().dataset.page).toBe('privacy');
    expect(screen.queryByText(/登録商標です$/)).toBeNull();
    expect(screen.getByText(/^当アプリはファンアプリであり/)).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Mirelight' })).toBeTruthy();
  });

  it('the theme switch flips the theme and stores it', async () => {
    open(1280);
    const sw = screen.getByRole('switch', { name: 'テーマ切替' });
    expect(sw.getAttribute('aria-checked')).toBe('false');
    await fireEvent.click(sw);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(localStorage.getItem(THEME)).toBe('dark');
    expect(screen.getByRole('switch', { name: 'テーマ切替' }).getAttribute('aria-checked')).toBe('true');
  });
});

describe('narrow layout', () => {
  it('has the top bar and the tabs in tab order, and no sidebar or footer', () => {
    open(600);
    const tabs = within(screen.getByTestId('tab-bar'))
      .getAllByRole('button')
      .map((b) => b.getAttribute('aria-label'));
    expect(tabs).toEqual(['休憩', '卓ログ', 'タイマー', '検索', '裁定', 'マッチ']);
    expect(screen.queryByTestId('sidebar')).toBeNull();
    expect(screen.queryByTestId('app-footer')).toBeNull();
  });

  it('the gear twice returns to the page shown before, and goBack walks the history', async () => {
    const view = open(600);
    const page = view.component as unknown as { goBack(): boolean };
    await fireEvent.click(button('卓ログ'));
    await fireEvent.click(button('設定'));
    expect(content().dataset.page).toBe('settings');
    await fireEvent.click(button('設定'));
    expect(content().dataset.page).toBe('match-log');
    // Leaving settings by the gear consumed its entry: only the timer is left behind.
    expect(page.goBack()).toBe(true);
    await tick();
    expect(content().dataset.page).toBe('timer');
    expect(page.goBack()).toBe(false);
  });
});

describe('slots', () => {
  it('shows the readouts only when their sources are given, as the rules say', () => {
    const timer = { running: true, baseSeconds: 3000, round: 3 };
    const status = { rulingLogCount: 2, remaining: 1234, mm: '20', ss: '34' };
    open(1280, '', { timer, status });
    expect(screen.getAllByTestId('timer-readout').map((e) => e.textContent)).toEqual(['R3 20:34']);
    expect(screen.getAllByTestId('ruling-readout').map((e) => e.textContent)).toEqual(['2']);
  });

  it('starts the given service once and stops it when the page closes', () => {
    const stop = vi.fn();
    const start = vi.fn(() => stop);
    const view = open(1280, '', { start });
    expect(start).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(stop).toHaveBeenCalledTimes(1);
  });
});
