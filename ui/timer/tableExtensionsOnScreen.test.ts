// The table extensions as the timer page and the full-screen view draw them, and the pairing
// code in the view.
import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubAnimations, stubMatchMedia } from '../frame/testing/browser';
import { MATCHING_URL_KEY } from '../tools/matching/pairing';
import { alertController } from './alertController.svelte';
import HallClock from './fullscreen/HallClock.svelte';
import { hallPairingCode } from './fullscreen/hallPairingCode.svelte';
import { hallPairingCodeKey } from './fullscreen/pairingCode';
import { defaultNotificationPrefs } from './notificationPrefs';
import { freshExtensionState } from './tableExtensions';
import { tableExtensions } from './tableExtensionStore.svelte';
import TimerPage from './TimerPage.svelte';
import { timerStore } from './timerStore.svelte';

const T = new Date(2026, 8, 6, 14, 5, 0).getTime();
vi.setConfig({ testTimeout: 30_000 });

const button = (name: string) => screen.getByRole('button', { name });
const pageTexts = () => screen.queryAllByTestId('timer-extension-text').map((e) => e.textContent);
const hallTexts = () =>
  screen.queryAllByTestId('fullscreen-extension').map((e) => e.textContent?.replace(/\s+/g, ' ').trim());

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(T);
  localStorage.clear();
  stubAnimations();
  stubMatchMedia({ width: 1280, reducedMotion: true });
  timerStore.reset();
  timerStore.round = 1;
  timerStore.setBase(60);
  tableExtensions.state = freshExtensionState(1);
  alertController.prefs = { ...defaultNotificationPrefs };
});
afterEach(() => {
  alertController.dispose();
  cleanup();
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

describe('the timer page', () => {
  async function addByHand(table: string, minutes: string) {
    await fireEvent.click(button('延長を追加'));
    const d = within(await screen.findByRole('dialog', { name: '延長を追加' }));
    await fireEvent.input(d.getByLabelText('卓番'), { target: { value: table } });
    await fireEvent.input(d.getByLabelText('延長（分）'), { target: { value: minutes } });
    return d;
  }

  it('lists each table until the end, then counts it down, paused with the round; removed by hand', async () => {
    // As in the program: the controller carries the overtime over a stop.
    alertController.init();
    render(TimerPage, {});
    expect(screen.queryByRole('list', { name: '卓の延長' })).toBeNull();
    const d = await addByHand('１２', '3');
    await fireEvent.click(d.getByRole('button', { name: '追加' }));
    await tick();
    expect(pageTexts()).toEqual(['卓12 +3分']);

    await fireEvent.click(button('スタート'));
    await vi.advanceTimersByTimeAsync(59_000);
    expect(pageTexts()).toEqual(['卓12 +3分']);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(pageTexts()).toEqual(['卓12 +3分 残り03:00']);
    await vi.advanceTimersByTimeAsync(19_000);
    expect(pageTexts()).toEqual(['卓12 +3分 残り02:41']);
    await fireEvent.click(button('ストップ'));
    await vi.advanceTimersByTimeAsync(30_000);
    expect(pageTexts()).toEqual(['卓12 +3分 残り02:41']);
    await fireEvent.click(button('スタート'));
    await vi.advanceTimersByTimeAsync(161_000);
    expect(pageTexts()).toEqual(['卓12 +3分 終了']);
    expect(screen.getByTestId('timer-extension').dataset.phase).toBe('ended');

    await fireEvent.click(button('卓12の延長を削除'));
    expect(pageTexts()).toEqual([]);
    expect(screen.queryByRole('list', { name: '卓の延長' })).toBeNull();
  });

  it('the dialog adds nothing without a table number, and tells when a table gets a new figure', async () => {
    tableExtensions.add(12, 3);
    render(TimerPage, {});
    let d = await addByHand('A3', '3');
    const add = d.getByRole('button', { name: '追加' }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    expect(d.getByText('卓番を数字で入力してください')).toBeTruthy();
    await fireEvent.input(d.getByLabelText('卓番'), { target: { value: '12' } });
    await fireEvent.input(d.getByLabelText('延長（分）'), { target: { value: '5' } });
    expect(d.getByText('卓12 +3分 を 卓12 +5分 に置き換えます')).toBeTruthy();
    // Enter in a field adds, as the button does.
    await fireEvent.submit(d.getByLabelText('延長（分）').closest('form')!);
    await tick();
    expect(pageTexts()).toEqual(['卓12 +5分']);
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    d = await addByHand('4', '61');
    expect(d.getByText('延長時間は1〜60分で入力してください')).toBeTruthy();
  });

  it('a reset to the next round clears the list', async () => {
    tableExtensions.add(12, 3);
    timerStore.start();
    render(TimerPage, {});
    expect(pageTexts()).toEqual(['卓12 +3分']);
    await fireEvent.click(button('リセット'));
    await fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'リセット' }));
    await tick();
    expect(timerStore.round).toBe(2);
    expect(pageTexts()).toEqual([]);
  });
});

describe('the full-screen view', () => {
  const open = () => render(HallClock, { onLeave: () => {}, onAdjust: () => {} });

  it('shows the tables, then once the round is over their countdowns soonest first, the ended last', async () => {
    tableExtensions.add(12, 3);
    tableExtensions.add(4, 1);
    tableExtensions.add(30, 2);
    open();
    expect(screen.queryByTestId('fullscreen-extensions')).toBeTruthy();
    expect(hallTexts()).toEqual(['卓4 +1分', '卓12 +3分', '卓30 +2分']);
    timerStore.start();
    await vi.advanceTimersByTimeAsync(60_000 + 30_000);
    expect(hallTexts()).toEqual(['卓4 +1分 残り00:30', '卓30 +2分 残り01:30', '卓12 +3分 残り02:30']);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(hallTexts()).toEqual(['卓30 +2分 残り00:30', '卓12 +3分 残り01:30', '卓4 +1分 終了']);
  });

  it('has no extension row and no code button with nothing to show', () => {
    open();
    expect(screen.queryByTestId('fullscreen-extensions')).toBeNull();
    expect(screen.queryByTestId('fullscreen-pairing-toggle')).toBeNull();
    expect(screen.queryByTestId('fullscreen-pairing-code')).toBeNull();
  });

  it.each([
    ['no address', null],
    ['an address the pairing page refuses', 'http://example.com/pairings'],
  ])('with %s there is no code, even if it was last shown', (_name, saved) => {
    if (saved) localStorage.setItem(MATCHING_URL_KEY, saved);
    localStorage.setItem(hallPairingCodeKey, '{"shown":true}');
    hallPairingCode.shown = true;
    open();
    expect(screen.queryByTestId('fullscreen-pairing-toggle')).toBeNull();
    expect(screen.queryByTestId('fullscreen-pairing-code')).toBeNull();
  });

  it('a saved address: the button shows the code with its caption and hides it again, remembered', async () => {
    localStorage.setItem(MATCHING_URL_KEY, 'https://pairings.example.jp/r/3');
    hallPairingCode.shown = false;
    open();
    const toggle = button('対戦表QRを表示');
    expect(toggle.getAttribute('aria-pressed')).toBe('false');
    expect(toggle.getAttribute('title')).toBe('対戦表QRを表示 (Q)');
    await fireEvent.click(toggle);
    const figure = await screen.findByTestId('fullscreen-pairing-code');
    expect(figure.textContent?.replace(/\s+/g, ' ').trim()).toBe('対戦表はこちら pairings.example.jp');
    const svg = within(figure).getByRole('img', { name: '対戦表のURLのQRコード' });
    expect(svg.querySelector('rect')?.getAttribute('fill')).toBe('#fff');
    expect(svg.querySelector('path')?.getAttribute('d')).toMatch(/^M4 4h7v1h-7z/);
    expect(button('対戦表QRを隠す').getAttribute('aria-pressed')).toBe('true');
    expect(JSON.parse(localStorage.getItem(hallPairingCodeKey)!)).toEqual({ shown: true });
    await fireEvent.click(button('対戦表QRを隠す'));
    flushSync();
    expect(screen.queryByTestId('fullscreen-pairing-code')).toBeNull();
    expect(JSON.parse(localStorage.getItem(hallPairingCodeKey)!)).toEqual({ shown: false });
  });
});
