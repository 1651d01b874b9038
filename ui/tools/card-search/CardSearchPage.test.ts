import { cleanup, fireEvent, render, screen, within } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { breakStorage, stubAnimations, stubMatchMedia } from '../../frame/testing/browser';
import CardSearchPage from './CardSearchPage.svelte';
import { FRAME_LOAD_TIMEOUT_MS } from './frame-load.svelte';
import { CARD_SEARCH_STATE_KEY, cardSearchUrl, faqSearchUrl } from './search';

const SANDBOX = ['allow-scripts', 'allow-same-origin', 'allow-forms', 'allow-popups', 'allow-popups-to-escape-sandbox'];

function open(width: number) {
  stubMatchMedia({ width, reducedMotion: true });
  return render(CardSearchPage);
}

const frames = () => [...document.querySelectorAll('iframe')];
const frame = (title: string) => screen.queryByTitle(title) as HTMLIFrameElement | null;
const field = () => screen.getByPlaceholderText('カード名やテキストで検索...') as HTMLInputElement;
const stored = () => JSON.parse(localStorage.getItem(CARD_SEARCH_STATE_KEY) ?? 'null');
const hint = () => screen.queryByText('「カード」と「Q&A」を同時に検索できます。');

async function searchFor(text: string, how: 'enter' | 'button' = 'enter') {
  await fireEvent.input(field(), { target: { value: text } });
  if (how === 'enter') await fireEvent.keyDown(field(), { key: 'Enter' });
  else await fireEvent.click(screen.getByRole('button', { name: '検索' }));
  await tick();
}

beforeEach(() => {
  localStorage.clear();
  stubAnimations();
});
afterEach(() => cleanup());

describe('card search, wide window', () => {
  it('shows both frames sandboxed and lazy, with empty searches under the hint', () => {
    open(1280);
    expect(frames().map((f) => f.title)).toEqual(['カード検索', 'Q&A検索']);
    for (const f of frames()) {
      expect(f.getAttribute('sandbox')?.split(' ').sort()).toEqual([...SANDBOX].sort());
      expect(f.getAttribute('loading')).toBe('lazy');
    }
    expect(frame('カード検索')!.getAttribute('src')).toBe(cardSearchUrl(''));
    expect(frame('Q&A検索')!.getAttribute('src')).toBe(faqSearchUrl(''));
    expect(hint()).toBeTruthy();
    expect(screen.queryByRole('tablist')).toBeNull();
  });

  it.each(['enter', 'button'] as const)('submits a trimmed keyword with %s and stores it', async (how) => {
    open(1280);
    await searchFor('  リザードン ex  ', how);
    expect(frame('カード検索')!.getAttribute('src')).toBe(cardSearchUrl('リザードン ex'));
    expect(frame('Q&A検索')!.getAttribute('src')).toBe(faqSearchUrl('リザードン ex'));
    expect(hint()).toBeNull();
    expect(stored()).toEqual({ keyword: 'リザードン ex', activeTab: 'card-search' });
    expect(field().value).toBe('  リザードン ex  ');
  });

  it('the same keyword again keeps the frames as they are', async () => {
    open(1280);
    await searchFor('ピカチュウ');
    const before = frames();
    await searchFor('ピカチュウ ');
    expect(frames()[0]).toBe(before[0]);
    expect(frames()[1]).toBe(before[1]);
  });

  it('an empty submit clears the keyword and brings the hint back', async () => {
    open(1280);
    await searchFor('ピカチュウ');
    await searchFor('   ');
    expect(hint()).toBeTruthy();
    expect(stored().keyword).toBe('');
    expect(frame('カード検索')!.getAttribute('src')).toBe(cardSearchUrl(''));
  });

  it('typing alone stores nothing', async () => {
    open(1280);
    await fireEvent.input(field(), { target: { value: 'x' } });
    expect(localStorage.getItem(CARD_SEARCH_STATE_KEY)).toBeNull();
  });
});

describe('card search, narrow window', () => {
  it('only the active tab has a frame; arrows toggle and move focus', async () => {
    open(600);
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((t) => t.textContent?.trim())).toEqual(['カード検索', 'Q&A検索']);
    expect(tabs.map((t) => [t.getAttribute('aria-selected'), t.tabIndex])).toEqual([
      ['true', 0],
      ['false', -1],
    ]);
    expect(frames().map((f) => f.title)).toEqual(['カード検索']);

    tabs[0].focus();
    const right = new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true });
    tabs[0].dispatchEvent(right);
    await tick();
    expect(right.defaultPrevented).toBe(true);
    expect(frames().map((f) => f.title)).toEqual(['Q&A検索']);
    expect(document.activeElement).toBe(screen.getByRole('tab', { name: 'Q&A検索' }));
    expect(stored()).toEqual({ keyword: '', activeTab: 'faq' });

    await fireEvent.keyDown(document.activeElement!, { key: 'ArrowLeft' });
    expect(frames().map((f) => f.title)).toEqual(['カード検索']);
    await fireEvent.click(screen.getByRole('tab', { name: 'Q&A検索' }));
    expect(screen.getByRole('tab', { name: 'Q&A検索' }).getAttribute('aria-selected')).toBe('true');
  });

  it('switching back creates the card frame afresh', async () => {
    open(600);
    const first = frame('カード検索');
    await fireEvent.click(screen.getByRole('tab', { name: 'Q&A検索' }));
    await fireEvent.click(screen.getByRole('tab', { name: 'カード検索' }));
    expect(frame('カード検索')).not.toBe(first);
  });
});

describe('stored state', () => {
  it('a stored keyword and tab come back', () => {
    localStorage.setItem(CARD_SEARCH_STATE_KEY, JSON.stringify({ keyword: 'ミュウ', activeTab: 'faq' }));
    open(600);
    expect(field().value).toBe('ミュウ');
    expect(frames().map((f) => f.getAttribute('src'))).toEqual([faqSearchUrl('ミュウ')]);
    expect(hint()).toBeNull();
  });

  it.each(['{not json', '"faq"', '[1]', '{"keyword":3,"activeTab":"other"}', 'x'.repeat(100_000)])(
    'an odd stored value %# starts empty on the card tab',
    (text) => {
      localStorage.setItem(CARD_SEARCH_STATE_KEY, text);
      open(600);
      expect(field().value).toBe('');
      expect(screen.getByRole('tab', { name: 'カード検索' }).getAttribute('aria-selected')).toBe('true');
    },
  );

  it('storage errors change nothing on screen', async () => {
    const restore = breakStorage('all');
    try {
      open(1280);
      await searchFor('ピカチュウ');
      expect(frame('カード検索')!.getAttribute('src')).toBe(cardSearchUrl('ピカチュウ'));
    } finally {
      restore();
    }
  });
});

describe('a frame that cannot load', () => {
  const pane = (tab: string) => document.querySelector(`[data-testid="search-pane"][data-tab="${tab}"]`) as HTMLElement;
  const statuses = () =>
    [...document.querySelectorAll<HTMLElement>('[data-testid="search-pane"]')].map((p) => p.dataset.status);
  let online = true;
  let refuse = false;
  const calls: { cmd: string; args: unknown }[] = [];

  beforeEach(() => {
    vi.useFakeTimers();
    online = true;
    refuse = false;
    calls.length = 0;
    vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => online);
    Object.defineProperty(window, '__VARNEL__', {
      configurable: true,
      value: {
        invoke: (cmd: string, args: unknown) => {
          calls.push({ cmd, args });
          return refuse ? Promise.reject(new Error('refused')) : Promise.resolve(null);
        },
      },
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    delete (window as { __VARNEL__?: unknown }).__VARNEL__;
  });

  it('each pane says it is loading, then offers a retry and the browser after the time-out', async () => {
    open(1280);
    await searchFor('ピカチュウ');
    expect(statuses()).toEqual(['loading', 'loading']);
    expect(within(pane('card-search')).getByRole('status').textContent).toContain('カード検索を読み込み中');
    expect(within(pane('faq')).getByRole('status').textContent).toContain('Q&A検索を読み込み中');

    // The card frame loads in time; the Q&A frame does not.
    await fireEvent.load(frame('カード検索')!);
    await vi.advanceTimersByTimeAsync(FRAME_LOAD_TIMEOUT_MS);
    expect(statuses()).toEqual(['loaded', 'timeout']);
    expect(within(pane('card-search')).queryByRole('alert')).toBeNull();
    const alert = within(pane('faq')).getByRole('alert');
    expect(alert.textContent).toContain('Q&A検索を表示できません');

    await fireEvent.click(within(alert).getByRole('button', { name: 'ブラウザで開く' }));
    expect(calls).toEqual([{ cmd: 'opener.open_url', args: { url: faqSearchUrl('ピカチュウ') } }]);

    // Retry builds the frame again; its late load takes the message away.
    const old = frame('Q&A検索');
    await fireEvent.click(within(alert).getByRole('button', { name: '再読み込み' }));
    expect(frame('Q&A検索')).not.toBe(old);
    expect(frame('Q&A検索')!.getAttribute('src')).toBe(faqSearchUrl('ピカチュウ'));
    expect(statuses()).toEqual(['loaded', 'loading']);
    await vi.advanceTimersByTimeAsync(FRAME_LOAD_TIMEOUT_MS);
    await fireEvent.load(frame('Q&A検索')!);
    expect(statuses()).toEqual(['loaded', 'loaded']);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('offline, both panes say so at once and try again when the network returns', async () => {
    online = false;
    open(1280);
    await tick();
    expect(statuses()).toEqual(['offline', 'offline']);
    expect(screen.getAllByRole('alert')[0].textContent).toContain('インターネットに接続されていません');
    // Buttons above the empty-keyword hint still take clicks.
    expect(hint()).toBeTruthy();
    const before = frames();
    online = true;
    window.dispatchEvent(new Event('online'));
    await tick();
    expect(statuses()).toEqual(['loading', 'loading']);
    expect(frames()[0]).not.toBe(before[0]);
    online = false;
    window.dispatchEvent(new Event('offline'));
    await tick();
    expect(statuses()).toEqual(['offline', 'offline']);
  });

  it('a refused opener says so beside the buttons', async () => {
    refuse = true;
    online = false;
    open(600);
    await tick();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await fireEvent.click(screen.getByRole('button', { name: 'ブラウザで開く' }));
    await vi.waitFor(() => expect(screen.getByRole('alert').textContent).toContain('リンクを開けませんでした'));
  });
});
