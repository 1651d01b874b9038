import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { flushSync, tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stubAnimations, stubMatchMedia } from '../frame/testing/browser';
import { alertController } from './alertController.svelte';
import { resetAudioForTests } from './beeps';
import { defaultNotificationPrefs } from './notificationPrefs';
import TimerCard from './TimerCard.svelte';
import TimerPage from './TimerPage.svelte';
import { timerStore } from './timerStore.svelte';
import { timerTool } from './index';
import { startText } from './timerView';

const T = new Date(2026, 8, 6, 14, 5, 0).getTime();
// Component set-up is slow on a busy machine; nothing here measures time.
vi.setConfig({ testTimeout: 30_000 });

function resetSingletons() {
  timerStore.reset();
  timerStore.round = 1;
  timerStore.setBase(1500);
  alertController.prefs = { ...defaultNotificationPrefs };
  alertController.permission = 'granted';
}

function open(width = 1280) {
  stubMatchMedia({ width, reducedMotion: true });
  return render(TimerPage, {});
}

const button = (name: string) => screen.getByRole('button', { name });
const dialog = () => screen.queryByRole('dialog');

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(T);
  localStorage.clear();
  sessionStorage.clear();
  stubAnimations();
  resetSingletons();
});
afterEach(() => {
  cleanup();
  // Timers the dialogs left pending would otherwise never fire, and the libraries that wait on
  // them would stay waiting for the next file.
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
});

describe('controls', () => {
  it.each([
    ['never started', 'nothing', false],
    ['running', 'start', true],
    ['started and stopped', 'start stop', true],
  ])('reset when %s: asks first %s', async (_name, act, asks) => {
    for (const step of act.split(' ')) if (step !== 'nothing') timerStore[step as 'start' | 'stop']();
    open();
    await fireEvent.click(button('リセット'));
    await tick();
    if (!asks) {
      expect(dialog()).toBeNull();
      expect(timerStore.round).toBe(1);
      return;
    }
    const confirm = within(dialog()!);
    expect(confirm.getByText('タイマーをリセットしますか？')).toBeTruthy();
    expect(confirm.getByText('進行中のラウンドが破棄されます。この操作は取り消せません。')).toBeTruthy();
    await fireEvent.click(confirm.getByRole('button', { name: 'リセット' }));
    await tick();
    expect(timerStore.round).toBe(2);
    expect(timerStore.roundStartedAt).toBeNull();
  });

  it('start, share text and stop', async () => {
    timerStore.round = 3;
    open();
    expect(screen.queryByTestId('timer-share')).toBeNull();
    await fireEvent.click(button('スタート'));
    expect(timerStore.running).toBe(true);
    expect(screen.getByText('ラウンド開始時刻を他のアプリで共有')).toBeTruthy();
    await fireEvent.click(button('ストップ'));
    expect(timerStore.running).toBe(false);
    expect(screen.getByTestId('timer-share')).toBeTruthy();
    expect(within(screen.getByTestId('timer-share')).getAllByRole('button').length).toBeGreaterThan(0);
    expect(startText(3, T)).toBe('R3 14:05 スタート');
    expect(startText(3, new Date(2026, 8, 6, 9, 5).getTime())).toBe('R3 09:05 スタート');
  });

  it('quick buttons switch sound and notifications with their names', async () => {
    open();
    await fireEvent.click(button('サウンドをオンにする'));
    expect(alertController.prefs.muted).toBe(false);
    expect(button('サウンドをオフにする')).toBeTruthy();
    await fireEvent.click(button('プッシュ通知をオフにする'));
    expect(alertController.prefs.enabled).toBe(false);
    expect(button('プッシュ通知をオンにする')).toBeTruthy();
  });

  it('round navigation: no previous button in round 1, a placeholder holds its place', async () => {
    open();
    expect(screen.queryByRole('button', { name: '前のラウンド' })).toBeNull();
    await fireEvent.click(button('次のラウンド'));
    expect(timerStore.round).toBe(2);
    expect(screen.getByText('Round 2')).toBeTruthy();
    await fireEvent.click(button('前のラウンド'));
    expect(timerStore.round).toBe(1);
  });

  it('one minute less and more: buttons and keys, only once the round has started', async () => {
    open();
    const less = button('−1分') as HTMLButtonElement;
    const more = button('+1分') as HTMLButtonElement;
    expect([less.disabled, more.disabled]).toEqual([true, true]);
    await fireEvent.keyDown(window, { key: '+' });
    expect(timerStore.getMainRemaining()).toBe(1500);
    await fireEvent.click(button('スタート'));
    expect([less.disabled, more.disabled]).toEqual([false, false]);
    await fireEvent.click(more);
    expect(timerStore.getMainRemaining()).toBe(1560);
    await fireEvent.keyDown(window, { key: '-' });
    await fireEvent.keyDown(window, { key: '-' });
    expect(timerStore.getMainRemaining()).toBe(1440);
    await fireEvent.click(button('ストップ'));
    await fireEvent.keyDown(window, { key: '=' });
    expect(timerStore.timers['メインタイマー']).toEqual({ startedAt: null, pausedRemaining: 1500 });
    expect(timerStore.round).toBe(1);
    expect(timerStore.roundStartedAt).toBe(T);
  });

  it('the remaining time set directly, from the time left, running and then paused', async () => {
    open();
    expect((button('残り時間を設定') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.click(button('スタート'));
    vi.advanceTimersByTime(100_000);
    await fireEvent.click(button('残り時間を設定'));
    const d = within(await screen.findByRole('dialog'));
    const minutes = d.getByLabelText('分') as HTMLInputElement;
    const seconds = d.getByLabelText('秒') as HTMLInputElement;
    expect([minutes.value, seconds.value]).toEqual(['23', '20']);
    await fireEvent.input(minutes, { target: { value: '2' } });
    await fireEvent.input(seconds, { target: { value: '75' } });
    expect(seconds.value).toBe('59');
    await fireEvent.click(d.getByRole('button', { name: '設定' }));
    expect(timerStore.getMainRemaining()).toBe(179);
    expect([timerStore.running, timerStore.round, timerStore.roundStartedAt, timerStore.baseSeconds]).toEqual([
      true,
      1,
      T,
      1500,
    ]);
    await vi.waitFor(() => expect(dialog()).toBeNull());
    await fireEvent.click(button('ストップ'));
    await fireEvent.click(button('残り時間を設定'));
    const again = within(await screen.findByRole('dialog'));
    await fireEvent.input(again.getByLabelText('分'), { target: { value: '' } });
    await fireEvent.input(again.getByLabelText('秒'), { target: { value: '30' } });
    await fireEvent.click(again.getByRole('button', { name: '設定' }));
    expect(timerStore.timers['メインタイマー']).toEqual({ startedAt: null, pausedRemaining: 30 });
  });

  it('the scheduled end follows the start, a minute more, the end and a stop', async () => {
    open();
    const end = () => screen.getByTestId('timer-scheduled-end').textContent?.trim();
    expect(end()).toBe('');
    await fireEvent.click(button('スタート'));
    expect(end()).toBe('終了予定 14:30');
    await fireEvent.click(button('+1分'));
    expect(end()).toBe('終了予定 14:31');
    vi.advanceTimersByTime(1560_000);
    await tick();
    expect(end()).toBe('終了 14:31');
    await fireEvent.click(button('ストップ'));
    expect(end()).toBe('');
  });

  it('a 10:00 limit shows the 10-minute card disabled', () => {
    timerStore.setBase(600);
    open();
    const timers = screen.getAllByRole('timer');
    expect(timers.map((t) => t.getAttribute('aria-label'))).toEqual([
      '残り10分: 無効',
      '残り5分: 05分00秒',
      '残り3分: 07分00秒',
    ]);
    expect(timers[0].textContent).toBe('--:--');
    const card = screen.getAllByTestId('timer-small-card')[0];
    expect(card.className).toContain('opacity-60');
    expect(within(card).getByText('無効')).toBeTruthy();
  });
});

describe('settings dialog', () => {
  async function openSettings() {
    await fireEvent.click(button('設定'));
    // The dialog's chunk arrives first.
    return within(await screen.findByRole('dialog'));
  }

  it('fills the fields from the store and clamps edits', async () => {
    timerStore.setBase(25 * 60 + 7);
    open();
    const d = await openSettings();
    const minutes = d.getByLabelText('分') as HTMLInputElement;
    const seconds = d.getByLabelText('秒') as HTMLInputElement;
    expect([minutes.id, minutes.value, seconds.id, seconds.value]).toEqual([
      'timer-minutes',
      '25',
      'timer-seconds',
      '7',
    ]);
    await fireEvent.input(minutes, { target: { value: '120' } });
    await fireEvent.input(seconds, { target: { value: '75' } });
    expect([minutes.value, seconds.value]).toEqual(['90', '59']);
    await fireEvent.click(d.getByRole('button', { name: '確定' }));
    expect(timerStore.baseSeconds).toBe(5400);
    // Closed (it may still be leaving).
    expect(screen.queryByText('タイマーと通知の設定')?.dataset.state ?? 'closed').toBe('closed');
  });

  it('an emptied field counts as 0', async () => {
    open();
    const d = await openSettings();
    await fireEvent.input(d.getByLabelText('分'), { target: { value: '' } });
    await fireEvent.input(d.getByLabelText('秒'), { target: { value: '45' } });
    await fireEvent.click(d.getByRole('button', { name: '確定' }));
    expect(timerStore.baseSeconds).toBe(45);
  });

  it('confirming the unchanged limit leaves a running round running', async () => {
    timerStore.start();
    open();
    const d = await openSettings();
    await fireEvent.click(d.getByRole('button', { name: '確定' }));
    expect(timerStore.running).toBe(true);
  });

  // A new limit resets every countdown: asked first only while a round is under way.
  it.each([
    ['never started', 'nothing', 20, false],
    ['running', 'start', 20, true],
    ['started and stopped', 'start stop', 20, true],
    ['running, the same limit', 'start', 25, false],
  ])('確定 when %s (%s), %i minutes: asks first %s', async (_name, act, newMinutes, asks) => {
    for (const step of act.split(' ')) if (step !== 'nothing') timerStore[step as 'start' | 'stop']();
    const runningBefore = timerStore.running;
    open();
    const d = await openSettings();
    await fireEvent.input(d.getByLabelText('分'), { target: { value: String(newMinutes) } });
    await fireEvent.click(d.getByRole('button', { name: '確定' }));
    await tick();
    const question = () => screen.queryByRole('dialog', { name: '制限時間を変更しますか？' });
    if (!asks) {
      expect(question()).toBeNull();
      expect(timerStore.baseSeconds).toBe(newMinutes * 60);
      expect(timerStore.running).toBe(newMinutes === 25 && runningBefore);
      return;
    }
    const q = within(question()!);
    expect(q.getByText('進行中のタイマーはすべて停止し、新しい制限時間から数え直します。')).toBeTruthy();
    // Cancel: nothing changed, the settings stay open with the edit.
    await fireEvent.click(q.getByRole('button', { name: 'キャンセル' }));
    await tick();
    expect([timerStore.baseSeconds, timerStore.running]).toEqual([1500, runningBefore]);
    expect((d.getByLabelText('分') as HTMLInputElement).value).toBe(String(newMinutes));
    await fireEvent.click(d.getByRole('button', { name: '確定' }));
    await tick();
    await fireEvent.click(within(question()!).getByRole('button', { name: '変更' }));
    await tick();
    expect([timerStore.baseSeconds, timerStore.running]).toEqual([newMinutes * 60, false]);
    expect(timerStore.timers['メインタイマー']).toEqual({ startedAt: null, pausedRemaining: null });
  });

  it('the sound test beeps once at once, with the sound off too', async () => {
    const starts: number[] = [];
    class FakeAudioContext {
      state = 'running';
      currentTime = 3;
      destination = {};
      createOscillator = () => ({ frequency: {}, connect() {}, start: (at: number) => starts.push(at), stop() {} });
      createGain = () => ({ gain: { setValueAtTime() {}, linearRampToValueAtTime() {} }, connect() {} });
      suspend = async () => {};
      resume = async () => {};
    }
    // The beeps keep the audio context of whoever played first.
    resetAudioForTests();
    vi.stubGlobal('AudioContext', FakeAudioContext);
    try {
      alertController.setMuted(true);
      open();
      const d = await openSettings();
      await fireEvent.click(d.getByRole('button', { name: 'テスト再生' }));
      expect(starts).toEqual([3]);
    } finally {
      resetAudioForTests();
      vi.unstubAllGlobals();
    }
  });

  it('advance notice choices, a value that is none of them, and the blocked line', async () => {
    alertController.prefs = { ...defaultNotificationPrefs, secondsBefore: 45 };
    alertController.permission = 'denied';
    open();
    const d = await openSettings();
    const group = d.getByRole('group', { name: '事前通知' });
    const choices = within(group).getAllByRole('button');
    expect(choices.map((c) => [c.textContent?.trim(), c.getAttribute('aria-pressed')])).toEqual([
      ['30秒', 'false'],
      ['1分', 'false'],
      ['3分', 'false'],
      ['5分', 'false'],
    ]);
    expect(d.getByText('メインタイマー終了の45秒前にお知らせします')).toBeTruthy();
    expect(d.getByText('通知がブロックされています。ブラウザの設定から通知を許可してください。')).toBeTruthy();
    expect(d.getByRole('switch', { name: 'プッシュ通知の切り替え' }).getAttribute('aria-checked')).toBe('false');
    await fireEvent.click(choices[1]);
    expect(alertController.prefs.secondsBefore).toBe(60);
    expect(d.getByText('メインタイマー終了の1分前にお知らせします')).toBeTruthy();
    await fireEvent.click(d.getByRole('switch', { name: 'サウンドの切り替え' }));
    expect(alertController.prefs.muted).toBe(false);
  });
});

describe('notification banner', () => {
  it('shows while undecided, and closing it lasts for the run', async () => {
    alertController.permission = 'default';
    const first = open();
    expect(screen.getByText('タイマー通知を有効にしますか？')).toBeTruthy();
    await fireEvent.click(button('閉じる'));
    expect(screen.queryByTestId('notification-banner')).toBeNull();
    expect(sessionStorage.getItem('notif-banner-dismissed')).toBe('1');
    first.unmount();
    open();
    expect(screen.queryByTestId('notification-banner')).toBeNull();
  });

  it('goes once permission is granted', async () => {
    alertController.permission = 'default';
    open();
    alertController.permission = 'granted';
    flushSync();
    expect(screen.queryByTestId('notification-banner')).toBeNull();
  });
});

describe('paused', () => {
  const ringWord = () => screen.queryByTestId('timer-state-word');
  const ringCard = () => screen.getAllByTestId('timer-card')[0];

  it.each([
    ['running', 'start', 0, null, false],
    ['stopped after a start', 'start stop', 0, '一時停止中', true],
    ['stopped in the warning phase', 'start stop', 1_480_000, '一時停止中 · 残りわずか', true],
    ['never started', 'nothing', 0, null, false],
    ['stopped after the end', 'start stop', 1_600_000, '終了', false],
  ])('%s: the word under the ring and the muted colour', (_name, act, elapsed, word, muted) => {
    for (const step of act.split(' ')) {
      if (step === 'start') timerStore.start(T - elapsed);
      if (step === 'stop') timerStore.stop(T);
    }
    open();
    expect(ringWord()?.textContent?.trim() ?? null).toBe(word);
    expect(ringCard().dataset.paused === 'true').toBe(muted);
    const digits = screen.getByRole('img').querySelector('text')!;
    expect(digits.style.fill === 'var(--muted-foreground)').toBe(muted);
    // The small countdowns follow the main one (in the warning phase they have ended).
    const small = screen.getAllByRole('timer')[2];
    expect(small.style.color === 'var(--muted-foreground)').toBe(muted && elapsed === 0);
  });
});

describe('TimerCard', () => {
  const entry = (startedAt: number) => ({ startedAt, pausedRemaining: null });

  it('the ring turns to warning, then ended, then counts past the end', async () => {
    stubMatchMedia({ reducedMotion: true });
    render(TimerCard, { duration: 60, running: true, timerState: entry(T), warningAt: 30, overtime: true });
    const ring = () => screen.getByRole('img');
    const card = () => screen.getByTestId('timer-card');
    // The state in a word as well as the colour; the live region says it to a screen reader.
    const word = () => screen.queryByTestId('timer-state-word');
    expect(ring().getAttribute('aria-label')).toBe('タイマー: 01分00秒');
    expect(card().dataset.state).toBe('timer');
    expect(word()).toBeNull();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(card().dataset.state).toBe('warning');
    expect(word()?.textContent?.trim()).toBe('残りわずか');
    expect(screen.getByTestId('timer-live').textContent).toBe('タイマーの残り時間がわずかです');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(card().dataset.state).toBe('destructive');
    expect(ring().textContent).toContain('-00:00');
    expect(word()?.textContent?.trim()).toBe('終了');
    expect(screen.getByTestId('timer-live').textContent).toBe('タイマーが終了しました');
    await vi.advanceTimersByTimeAsync(1_000);
    expect(ring().textContent).toContain('-00:01');
    expect(ring().getAttribute('aria-label')).toBe('タイマー: 00分01秒経過');
    expect(word()?.textContent?.trim()).toBe('時間超過');
    expect(word()?.getAttribute('aria-hidden')).toBe('true');
  });

  it.each([
    ['paused in the warning', 20, '残りわずか'],
    ['stopped after the end', 0, '終了'],
    ['paused with time to spare', 45, null],
  ])('%s: the word under the ring', (_name, pausedRemaining, expected) => {
    render(TimerCard, {
      duration: 60,
      running: false,
      timerState: { startedAt: null, pausedRemaining },
      warningAt: 30,
      overtime: true,
    });
    expect(screen.queryByTestId('timer-state-word')?.textContent?.trim() ?? null).toBe(expected);
  });

  it('each second puts new text nodes in the ring and the cards instead of editing the shown ones', async () => {
    timerStore.start(T);
    open();
    const texts = () => [screen.getByRole('img').querySelector('text')!, ...screen.getAllByRole('timer')];
    const before = texts().map((e) => ({ node: e.firstChild, text: e.textContent }));
    expect(before.map((b) => b.text)).toEqual(['25:00', '15:00', '20:00', '22:00']);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(texts().map((e) => e.textContent)).toEqual(['24:59', '14:59', '19:59', '21:59']);
    texts().forEach((e, i) => {
      expect(e.firstChild).not.toBe(before[i].node);
      expect(before[i].node?.textContent).toBe(before[i].text);
    });
  });

  it('a compact card stays at 00:00 after its end', async () => {
    render(TimerCard, { duration: 5, running: true, timerState: entry(T), compact: true, label: '残り3分' });
    await vi.advanceTimersByTimeAsync(8_000);
    expect(screen.getByRole('timer').textContent).toBe('00:00');
    expect(screen.getByTestId('timer-card').dataset.state).toBe('destructive');
  });
});

describe('navigation readout', () => {
  const readout = (activePage: string) => timerTool.readout!({ activePage });

  it('is hidden at full length and stopped', () => {
    expect(readout('timer')).toBeNull();
  });

  it('shows the round and remaining time while running; the tab only on other pages', () => {
    timerStore.round = 3;
    timerStore.start(T - 65_500);
    expect(readout('timer')).toEqual({ open: 'R3 23:55', collapsed: { kind: 'text', text: '23:55' }, tab: undefined });
    expect(readout('card-search')?.tab).toEqual({ kind: 'text', text: '23:55' });
    timerStore.stop();
    expect(readout('card-search')).toEqual({
      open: 'R3 23:55',
      collapsed: { kind: 'text', text: '23:55' },
      tab: undefined,
    });
  });
});
