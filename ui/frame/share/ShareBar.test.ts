import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import ShareBar from './ShareBar.svelte';

const COPY = 'クリップボードにコピー';
const COPIED = 'コピーしました';
const SHARE = '共有';

let writeText: Mock<(text: string) => Promise<void>>;
let invoke: Mock<(command: string, args?: Record<string, unknown>) => Promise<unknown>>;
const stubbed: string[] = [];

function stubNavigator(members: Record<string, unknown>) {
  for (const [key, value] of Object.entries(members)) {
    Object.defineProperty(navigator, key, { value, configurable: true, writable: true });
    stubbed.push(key);
  }
}

/** Lets pending promises (clipboard, share, host) settle without moving the clock. */
const settle = () => vi.advanceTimersByTimeAsync(0);

const button = (name: string) => screen.getByRole('button', { name });
const names = () => screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'));

beforeEach(() => {
  vi.useFakeTimers();
  writeText = vi.fn(async (_text: string) => {});
  stubNavigator({ clipboard: { writeText } });
  invoke = vi.fn(async (_command: string, _args?: Record<string, unknown>) => null as unknown);
  window.__VARNEL__ = { invoke };
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VARNEL__;
  for (const key of stubbed.splice(0)) delete (navigator as unknown as Record<string, unknown>)[key];
});

describe('ShareBar buttons', () => {
  it.each([
    ['with a system share facility', { share: vi.fn() }, true],
    ['when canShare refuses text', { share: vi.fn(), canShare: () => false }, false],
    ['without a system share facility', {}, false],
  ])('%s', (_case, members, offered) => {
    stubNavigator(members);
    render(ShareBar, { text: 'x' });
    expect(names()).toEqual([
      'Discordで共有',
      'LINEで共有',
      'WhatsAppで共有',
      'Messengerで共有',
      ...(offered ? [SHARE] : []),
      COPY,
    ]);
  });

  it('an app button copies the current text, then opens the app address', async () => {
    const { rerender } = render(ShareBar, { text: 'first' });
    await rerender({ text: 'ラウンド2 開始' });

    await fireEvent.click(button('LINEで共有'));
    await settle();
    expect(writeText).toHaveBeenCalledWith('ラウンド2 開始');
    expect(invoke).toHaveBeenCalledWith('opener.open_url', {
      url: 'https://line.me/R/share?text=%E3%83%A9%E3%82%A6%E3%83%B3%E3%83%892%20%E9%96%8B%E5%A7%8B',
    });
  });
});

describe('ShareBar copy button', () => {
  it('shows the copied state for 2000 ms after a successful copy', async () => {
    render(ShareBar, { text: '卓12 1-0' });

    await fireEvent.click(button(COPY));
    await settle();
    expect(writeText).toHaveBeenCalledWith('卓12 1-0');
    const copied = button(COPIED);
    expect(copied.querySelector('.lucide-check')).not.toBeNull();
    expect(copied.className).toContain('bg-primary');

    await vi.advanceTimersByTimeAsync(1999);
    expect(button(COPIED)).toBeTruthy();
    await vi.advanceTimersByTimeAsync(1);
    const resting = button(COPY);
    expect(resting.querySelector('.lucide-copy')).not.toBeNull();
    expect(resting.className).not.toContain('bg-primary');
  });

  it('a second copy while copied keeps the state for 2000 ms from the second click', async () => {
    render(ShareBar, { text: 'x' });
    await fireEvent.click(button(COPY));
    await settle();
    await vi.advanceTimersByTimeAsync(1500);

    await fireEvent.click(button(COPIED));
    await settle();
    await vi.advanceTimersByTimeAsync(1999);
    expect(button(COPIED)).toBeTruthy();
    await vi.advanceTimersByTimeAsync(1);
    expect(button(COPY)).toBeTruthy();
  });

  it('copies an empty text like any other', async () => {
    render(ShareBar, { text: '' });
    await fireEvent.click(button(COPY));
    await settle();
    expect(writeText).toHaveBeenCalledWith('');
    expect(button(COPIED)).toBeTruthy();
  });

  it.each([
    ['write rejects', () => Promise.reject(new DOMException('no focus', 'NotAllowedError'))],
    [
      'write throws',
      () => {
        throw new Error('sync');
      },
    ],
  ])('changes nothing when the %s', async (_case, failure) => {
    writeText.mockImplementation(failure);
    render(ShareBar, { text: 'x' });

    await fireEvent.click(button(COPY));
    await settle();
    expect(screen.queryByRole('button', { name: COPIED })).toBeNull();
    expect(button(COPY).className).not.toContain('bg-primary');
  });
});

describe('ShareBar system share button', () => {
  it.each([
    ['completed share', () => Promise.resolve(), true],
    ['cancel (AbortError)', () => Promise.reject(new DOMException('Share canceled', 'AbortError')), true],
    ['dismissed sheet', () => Promise.reject(new Error('The sheet was dismissed')), true],
    ['not allowed', () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')), false],
    ['other failure', () => Promise.reject(new TypeError('boom')), false],
  ])('after a %s the button is kept: %s', async (_case, outcome, kept) => {
    const share = vi.fn(outcome);
    stubNavigator({ share });
    render(ShareBar, { text: '結果\n1-0' });

    await fireEvent.click(button(SHARE));
    await settle();
    expect(writeText).toHaveBeenCalledWith('結果\n1-0');
    expect(share).toHaveBeenCalledWith({ text: '結果\n1-0' });
    expect(screen.queryByRole('button', { name: SHARE }) !== null).toBe(kept);
    // The other buttons stay whatever happened.
    expect(names()).toEqual(expect.arrayContaining(['Discordで共有', 'Messengerで共有', COPY]));
  });

  it('stays away for the life of the bar once withdrawn', async () => {
    const share = vi.fn((): Promise<void> => Promise.reject(new TypeError('boom')));
    stubNavigator({ share });
    const { rerender } = render(ShareBar, { text: 'a' });

    await fireEvent.click(button(SHARE));
    await settle();
    share.mockResolvedValue(undefined);
    await rerender({ text: 'b' });
    await fireEvent.click(button(COPY));
    await settle();
    await vi.advanceTimersByTimeAsync(5000);
    expect(screen.queryByRole('button', { name: SHARE })).toBeNull();
  });

  it('comes back in a bar shown afresh', async () => {
    stubNavigator({ share: vi.fn(() => Promise.reject(new TypeError('boom'))) });
    render(ShareBar, { text: 'a' });
    await fireEvent.click(button(SHARE));
    await settle();
    cleanup();

    render(ShareBar, { text: 'a' });
    expect(button(SHARE)).toBeTruthy();
  });
});
