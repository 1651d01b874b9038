import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubAnimations, stubMatchMedia } from '../frame/testing/browser';
import ContactHarness from './testing/ContactHarness.svelte';

// The first render loads the dialog and control modules, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const fetchMock = vi.fn();

function openDialog() {
  render(ContactHarness);
  return fireEvent.click(screen.getByRole('button', { name: 'open' }));
}

const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const sendButton = () => screen.queryByRole('button', { name: /送信する|送信中/ }) as HTMLButtonElement | null;

async function fill(email: string, message: string) {
  await fireEvent.input(field('contact-email'), { target: { value: email } });
  await fireEvent.input(field('contact-message'), { target: { value: message } });
}

function answer(status: number, body: unknown) {
  fetchMock.mockResolvedValueOnce(new Response(typeof body === 'string' ? body : JSON.stringify(body), { status }));
}

beforeEach(() => {
  stubMatchMedia({ width: 1280, reducedMotion: true });
  stubAnimations();
  fetchMock.mockReset();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('contact dialog', () => {
  it('shows its fields with their ids, limits and the hidden trap', async () => {
    await openDialog();
    expect(screen.getByRole('dialog', { name: 'アプリ関連連絡' })).toBeTruthy();
    const category = field('contact-category') as unknown as HTMLSelectElement;
    expect([...category.options].map((o) => o.value)).toEqual(['不具合報告', '機能リクエスト', 'その他']);
    expect(category.value).toBe('不具合報告');
    expect(field('contact-email').required).toBe(true);
    const message = field('contact-message') as unknown as HTMLTextAreaElement;
    expect([message.rows, message.maxLength]).toEqual([6, 4000]);
    const trap = field('contact-website');
    expect([trap.tabIndex, trap.autocomplete, trap.name]).toEqual([-1, 'off', 'website']);
    expect(trap.closest('[aria-hidden="true"]')).not.toBeNull();
    expect(sendButton()!.disabled).toBe(true);
  });

  it('counts the trimmed message and marks it above the limit', async () => {
    await openDialog();
    const count = screen.getByTestId('contact-message-count');
    await fill('a@b.jp', '  \n hello \n ');
    expect(count.textContent?.trim()).toBe('5 / 4000');
    expect(sendButton()!.disabled).toBe(false);
    await fill('a@b.jp', 'x'.repeat(4001));
    expect(count.textContent?.trim()).toBe('4001 / 4000');
    expect(count.className).toContain('text-destructive');
    expect(sendButton()!.disabled).toBe(true);
  });

  it('sends trimmed fields, shows success and closes empty after 2 s', async () => {
    // Only the fake clock moves: a real one would close the dialog early on a slow machine.
    vi.useFakeTimers();
    answer(200, { success: true });
    await openDialog();
    await fireEvent.change(field('contact-category'), { target: { value: 'その他' } });
    await fill('  a@b.jp ', ' hello ');
    await fireEvent.click(sendButton()!);
    await vi.waitFor(() => expect(screen.getByText('送信完了！')).toBeTruthy());
    expect(sendButton()).toBeNull();
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toMatch(/^https:\/\/[^/]+\/api\/contact$/);
    expect(JSON.parse(init.body)).toEqual({
      category: 'その他',
      email: 'a@b.jp',
      message: 'hello',
      turnstileToken: '',
      platform: 'web',
      appVersion: __VARNEL_VERSION__,
      website: '',
    });
    await vi.advanceTimersByTimeAsync(1900);
    expect(screen.queryByRole('dialog')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(200);
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await fireEvent.click(screen.getByRole('button', { name: 'open' }));
    expect(field('contact-email').value).toBe('');
    expect(field('contact-message').value).toBe('');
    expect(sendButton()!.textContent).toContain('送信する');
  });

  it('keeps the text on failure, locks sending until 再試行', async () => {
    answer(429, { success: false, error: 'rate_limited' });
    await openDialog();
    await fill('a@b.jp', 'hello');
    await fireEvent.click(sendButton()!);
    await screen.findByText('送信が集中しています。1分ほど待ってからもう一度お試しください。');
    expect(field('contact-message').value).toBe('hello');
    expect(sendButton()!.disabled).toBe(true);
    await fireEvent.click(screen.getByRole('button', { name: '再試行' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(sendButton()!.disabled).toBe(false);
    expect(field('contact-email').value).toBe('a@b.jp');
  });

  it('disables the fields while sending and reads 送信中...', async () => {
    fetchMock.mockReturnValueOnce(new Promise(() => {}));
    await openDialog();
    await fill('a@b.jp', 'hello');
    await fireEvent.click(sendButton()!);
    await tick();
    expect(sendButton()!.textContent).toContain('送信中...');
    for (const id of ['contact-category', 'contact-email', 'contact-message']) expect(field(id).disabled).toBe(true);
  });

  it('closing after an error opens an empty idle form', async () => {
    answer(200, '<html>oops</html>');
    await openDialog();
    await fill('a@b.jp', 'hello');
    await fireEvent.click(sendButton()!);
    await screen.findByText('ネットワークエラーが発生しました。');
    await fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await fireEvent.click(screen.getByRole('button', { name: 'open' }));
    expect(field('contact-message').value).toBe('');
    expect(screen.queryByRole('alert')).toBeNull();
    expect((field('contact-category') as unknown as HTMLSelectElement).value).toBe('不具合報告');
  });
});
