import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubAnimations, stubMatchMedia } from '../frame/testing/browser';
import SettingsPage from './SettingsPage.svelte';

// The first render loads the dialog and control modules, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const updater = vi.hoisted(() => ({
  checkForUpdate: vi.fn(),
  installUpdate: vi.fn(),
}));
vi.mock('./updater', async (original) => ({ ...(await original<typeof import('./updater')>()), ...updater }));

function desktop(on: boolean) {
  if (on) Object.defineProperty(window, '__VARNEL__', { configurable: true, value: { invoke: vi.fn() } });
  else delete (window as { __VARNEL__?: unknown }).__VARNEL__;
}

function show(props: Partial<{ theme: 'light' | 'dark' }> = {}, search = '') {
  history.replaceState(null, '', `/app?page=settings${search}`);
  const handlers = { onSelect: vi.fn(), onToggleTheme: vi.fn(), onContactClick: vi.fn() };
  const view = render(SettingsPage, { theme: props.theme ?? 'light', ...handlers });
  return { ...view, ...handlers };
}

const headings = () => screen.getAllByRole('heading').map((h) => h.textContent?.trim());

beforeEach(() => {
  localStorage.clear();
  stubMatchMedia({ width: 1280, reducedMotion: true });
  stubAnimations();
  updater.checkForUpdate.mockReset();
  updater.installUpdate.mockReset();
});
afterEach(() => {
  cleanup();
  desktop(false);
});

describe('settings page', () => {
  it('shows every card in order on the desktop', () => {
    desktop(true);
    show();
    expect(headings()).toEqual([
      '設定',
      'アプリ設定',
      'データのバックアップ',
      '公式リソース',
      'アップデート',
      'アプリについて',
      '規約とプライバシー',
    ]);
    expect(screen.getByText('アプリの設定とリソース')).toBeTruthy();
    expect(screen.getByText(`v${__VARNEL_VERSION__}`)).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Mirelight' }).getAttribute('href')).toMatch(/^https:\/\//);
  });

  it('has no update card outside the desktop host', () => {
    show();
    expect(headings()).not.toContain('アップデート');
  });

  it.each([
    ['light', 'ライトモード'],
    ['dark', 'ダークモード'],
  ] as const)('theme row in %s reads %s and the switch toggles', async (theme, text) => {
    const { onToggleTheme } = show({ theme });
    expect(screen.getByTestId('theme-mode').textContent).toBe(text);
    await fireEvent.click(screen.getByRole('switch', { name: 'テーマ切替' }));
    expect(onToggleTheme).toHaveBeenCalledOnce();
  });

  it('lists the official resources as outside links', () => {
    show();
    const links = screen.getAllByRole('link').filter((a) => a.textContent?.includes('公式'));
    expect(links.map((a) => a.textContent?.trim())).toEqual(['公式PDF資料', '公式問い合わせ']);
    expect(links.map((a) => new URL(a.getAttribute('href')!).pathname)).toEqual(['/rules/', '/hc/ja']);
    for (const a of links) expect(a.getAttribute('target')).toBe('_blank');
  });

  it('opens the contact dialog and the legal pages', async () => {
    const { onContactClick, onSelect } = show();
    await fireEvent.click(screen.getByRole('button', { name: 'アプリ関連連絡' }));
    expect(onContactClick).toHaveBeenCalledOnce();
    for (const label of ['FAQ', 'プライバシーポリシー', '利用規約'])
      await fireEvent.click(screen.getByRole('button', { name: label }));
    expect(onSelect.mock.calls.map((c) => c[0])).toEqual(['faq', 'privacy', 'terms']);
  });

  it('opens the venue panel on the desktop only', async () => {
    expect(show().queryByRole('button', { name: '会場共有を開く' })).toBeNull();
    cleanup();
    desktop(true);
    const { onSelect } = show();
    await fireEvent.click(screen.getByRole('button', { name: '会場共有を開く' }));
    expect(onSelect).toHaveBeenCalledWith('venue');
  });
});

describe('update check', () => {
  const checkButton = () => screen.getByRole('button', { name: /アップデートを確認|確認中/ });

  it.each([
    [{ status: 'up-to-date' }, '最新版を使用中です'],
    [{ status: 'unsupported' }, '自動更新はまだ利用できません'],
    [{ status: 'error', message: 'offline' }, '確認できませんでした'],
    [
      { status: 'available', update: { version: '2026.9.7', notes: '', date: '' } },
      '新しいバージョン v2026.9.7 が利用できます',
    ],
  ])('%o shows %s', async (result, text) => {
    desktop(true);
    updater.checkForUpdate.mockResolvedValue(result);
    show();
    await fireEvent.click(checkButton());
    await vi.waitFor(() => expect(screen.getByTestId('update-result').textContent).toContain(text));
  });

  it('runs one check at a time, reading 確認中... meanwhile', async () => {
    desktop(true);
    let answer!: (r: unknown) => void;
    updater.checkForUpdate.mockReturnValue(new Promise((r) => (answer = r)));
    show();
    await fireEvent.click(checkButton());
    await fireEvent.click(checkButton());
    expect(checkButton().textContent).toContain('確認中...');
    expect((checkButton() as HTMLButtonElement).disabled).toBe(true);
    expect(updater.checkForUpdate).toHaveBeenCalledOnce();
    answer({ status: 'up-to-date' });
    await vi.waitFor(() => expect(checkButton().textContent).toContain('アップデートを確認'));
  });

  it('a failed install shows the error and enables the buttons again', async () => {
    desktop(true);
    updater.checkForUpdate.mockResolvedValue({
      status: 'available',
      update: { version: '2026.9.7', notes: '', date: '' },
    });
    let finish!: (ok: boolean) => void;
    updater.installUpdate.mockReturnValue(new Promise((r) => (finish = r)));
    show();
    await fireEvent.click(checkButton());
    const install = await screen.findByRole('button', { name: '今すぐ更新して再起動' });
    await fireEvent.click(install);
    expect(screen.getByRole('button', { name: 'インストール中...' })).toHaveProperty('disabled', true);
    expect((checkButton() as HTMLButtonElement).disabled).toBe(true);
    finish(false);
    await vi.waitFor(() => expect(screen.getByTestId('update-result').textContent).toContain('確認できませんでした'));
    expect((checkButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it('starts empty each time the page is shown', async () => {
    desktop(true);
    updater.checkForUpdate.mockResolvedValue({ status: 'up-to-date' });
    const first = show();
    await fireEvent.click(checkButton());
    await screen.findByText('最新版を使用中です');
    first.unmount();
    show();
    await tick();
    expect(screen.queryByText('最新版を使用中です')).toBeNull();
  });
});

describe('diagnostics card', () => {
  it.each<[string, string, string | null, boolean]>([
    ['hidden by default', '', null, false],
    ['shown by the address', '&debug=1', null, true],
    ['shown by the stored plain 1', '', '1', true],
    ['hidden by stored "1" in quotes', '', '"1"', false],
    ['hidden by stored true', '', 'true', false],
  ])('%s', (_, search, stored, visible) => {
    if (stored !== null) localStorage.setItem('varnel:debug', stored);
    show({}, search);
    expect(screen.queryByTestId('diagnostics-card') !== null).toBe(visible);
  });

  it('the test error answers that reporting is off in this build', async () => {
    show({}, '&debug=1');
    const card = screen.getByTestId('diagnostics-card');
    await fireEvent.click(within(card).getByRole('button', { name: 'テストエラーを送信' }));
    expect(within(card).getByText('クラッシュレポートは無効です（DSN未設定）')).toBeTruthy();
  });
});
