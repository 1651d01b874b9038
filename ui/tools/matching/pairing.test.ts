import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import hiddenTable from '../../../hidden-characters.json';
import { isHttpsUrl } from '../../frame/share';
import { breakStorage } from '../../frame/testing/browser';
import {
  LEGACY_MATCHING_URL_KEY,
  MATCHING_URL_KEY,
  MAX_OPENABLE_URL_BYTES,
  OPEN_ERROR,
  URL_ERROR,
  URL_TOO_LONG_ERROR,
  loadSavedPairingUrl,
  pairingShareText,
  pairingUrlError,
} from './pairing';
import { PairingState } from './pairing-state.svelte';

const quietDeps = {
  openUrl: vi.fn(),
  acquireWakeLock: vi.fn(),
  releaseWakeLock: vi.fn(),
};

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('loadSavedPairingUrl', () => {
  it.each([
    ['nothing stored', {}, '', {}],
    [
      'current key',
      { [MATCHING_URL_KEY]: 'https://a.example/' },
      'https://a.example/',
      { [MATCHING_URL_KEY]: 'https://a.example/' },
    ],
    [
      'legacy only: moved',
      { [LEGACY_MATCHING_URL_KEY]: 'https://old.example/' },
      'https://old.example/',
      { [MATCHING_URL_KEY]: 'https://old.example/' },
    ],
    [
      'legacy only, not an address: moved all the same',
      { [LEGACY_MATCHING_URL_KEY]: 'hello' },
      'hello',
      { [MATCHING_URL_KEY]: 'hello' },
    ],
    [
      'both: current wins, legacy left alone',
      { [MATCHING_URL_KEY]: 'https://new.example/', [LEGACY_MATCHING_URL_KEY]: 'https://old.example/' },
      'https://new.example/',
      { [MATCHING_URL_KEY]: 'https://new.example/', [LEGACY_MATCHING_URL_KEY]: 'https://old.example/' },
    ],
    [
      'empty current falls back to legacy',
      { [MATCHING_URL_KEY]: '', [LEGACY_MATCHING_URL_KEY]: 'https://old.example/' },
      'https://old.example/',
      { [MATCHING_URL_KEY]: 'https://old.example/' },
    ],
  ])('%s', (_label, before, result, after) => {
    for (const [k, v] of Object.entries(before)) localStorage.setItem(k, v);
    expect(loadSavedPairingUrl()).toBe(result);
    const left: Record<string, string> = {};
    for (const k of [MATCHING_URL_KEY, LEGACY_MATCHING_URL_KEY]) {
      const v = localStorage.getItem(k);
      if (v !== null) left[k] = v;
    }
    expect(left).toEqual(after);
  });

  it('an unreadable store gives an empty address', () => {
    localStorage.setItem(MATCHING_URL_KEY, 'https://a.example/');
    const restore = breakStorage('read');
    expect(loadSavedPairingUrl()).toBe('');
    restore();
  });

  it('a refused move gives an empty address and keeps the legacy value', () => {
    localStorage.setItem(LEGACY_MATCHING_URL_KEY, 'https://old.example/');
    const restore = breakStorage('write');
    expect(loadSavedPairingUrl()).toBe('');
    restore();
    expect(localStorage.getItem(LEGACY_MATCHING_URL_KEY)).toBe('https://old.example/');
  });
});

/** An https address padded to exactly `bytes` UTF-8 bytes with `fill` (one byte or three). */
const addressOf = (bytes: number, fill = 'x') => {
  const head = 'https://pairings.example/r?q=';
  const unit = new TextEncoder().encode(fill).length;
  return head + fill.repeat(Math.floor((bytes - head.length) / unit)) + 'x'.repeat((bytes - head.length) % unit);
};

/** Offers the candidate with an old address saved; the message it gets, and what is saved after. */
function offer(candidate: string) {
  localStorage.setItem(MATCHING_URL_KEY, 'https://old.example/');
  const state = new PairingState(quietDeps);
  state.acceptPairingUrl(candidate);
  expect(state.view).toBe('ready');
  return { message: state.error, saved: state.savedUrl, stored: localStorage.getItem(MATCHING_URL_KEY) };
}

describe('acceptPairingUrl', () => {
  it.each([
    // label, candidate, the message ('' when taken)
    ['https address', 'https://pairings.example/event/1', ''],
    ['capital scheme, kept as typed', 'HTTPS://Pairings.Example/x', ''],
    ['with query and fragment', 'https://a.example/p?r=3#t', ''],
    ['Japanese host and path', 'https://例え.jp/ペアリング', ''],
    ['user, port and bracketed host', 'https://u:p@[::1]:8443/r', ''],
    ['escapes in the path', 'https://a.example/%E3%81%82', ''],
    ['exactly the host limit', addressOf(MAX_OPENABLE_URL_BYTES), ''],
    ['http', 'http://pairings.example/', URL_ERROR],
    ['bare host', 'pairings.example/event', URL_ERROR],
    ['free text', '第3ラウンド', URL_ERROR],
    ['space inside the host', 'https://a b.example/', URL_ERROR],
    ['javascript', 'javascript:alert(1)', URL_ERROR],
    ['empty', '', URL_ERROR],
  ])('%s', (_label, candidate, message) => {
    const kept = message === '' ? candidate : 'https://old.example/';
    expect(offer(candidate)).toEqual({ message, saved: kept, stored: kept });
  });

  // Each of these parses as an https address, but the host would refuse to open it.
  it.each([
    ['one byte over the host limit', addressOf(MAX_OPENABLE_URL_BYTES + 1), URL_TOO_LONG_ERROR],
    ['over the limit in UTF-8 only', addressOf(MAX_OPENABLE_URL_BYTES + 3, 'あ'), URL_TOO_LONG_ERROR],
    ['100 KB, refused at once', `https://a.example/${'x'.repeat(100_000)}`, URL_TOO_LONG_ERROR],
    ['space in the path', 'https://a.example/r 1', URL_ERROR],
    ['line feed inside the host', 'https://a.exa\nmple/', URL_ERROR],
    ['tab at the end', 'https://a.example/\t', URL_ERROR],
    ['no slashes after the scheme', 'https:a.example/x', URL_ERROR],
    ['backslashes for slashes', 'https:\\\\a.example\\x', URL_ERROR],
    ['backslash right after the host', 'https://a.example\\x', URL_ERROR],
    ['escape in the host', 'https://a%2Eexample/', URL_ERROR],
    ['zero-width space in the path', 'https://a.example/r\u200B1', URL_ERROR],
    ['right-to-left override in the query', 'https://a.example/?q=\u202Etxt', URL_ERROR],
    ['escaped zero-width space before the host', 'https://x%E2%80%8By@a.example/', URL_ERROR],
    ['Arabic letter mark', 'https://a.example/r\u061C1', URL_ERROR],
    ['word joiner', 'https://a.example/r\u20601', URL_ERROR],
    ['byte order mark', 'https://a.example/\uFEFFr', URL_ERROR],
    ['soft hyphen in the host', 'https://a\u00AD.example/', URL_ERROR],
    ['Hangul filler', 'https://a.example/\u3164', URL_ERROR],
    ['tag characters', 'https://a.example/r\u{E0041}\u{E007F}', URL_ERROR],
    ['escaped override in the query', 'https://a.example/?q=%E2%80%AEtxt', URL_ERROR],
    ['override escaped twice', 'https://a.example/%25E2%2580%25AE', URL_ERROR],
    ['escapes left after the last round', 'https://a.example/%2525252525E2', URL_ERROR],
  ])('%s: refused as the host would refuse it', (_label, candidate, message) => {
    expect(isHttpsUrl(candidate)).toBe(true);
    expect(offer(candidate)).toEqual({ message, saved: 'https://old.example/', stored: 'https://old.example/' });
  });

  // The table the host's rule is built from, read here too: each range at its ends and middle,
  // as written and percent-encoded; the code points just outside pass unless another range takes them.
  const ranges = hiddenTable.ranges.map(([first, last]) => [parseInt(first, 16), parseInt(last, 16)] as const);
  const hidden = (code: number) => ranges.some(([first, last]) => code >= first && code <= last);
  const encoded = (text: string) =>
    [...new TextEncoder().encode(text)].map((b) => '%' + b.toString(16).toUpperCase().padStart(2, '0')).join('');
  it.each(ranges.map(([first, last]) => [first.toString(16), first, last]))(
    'range from U+%s of the shared table',
    (_label, first, last) => {
      for (const code of [first, first + Math.floor((last - first) / 2), last]) {
        const char = String.fromCodePoint(code);
        for (const candidate of [`https://a.example/r${char}`, `https://a.example/?q=${encoded(char)}`])
          expect(pairingUrlError(candidate), candidate).toBe(URL_ERROR);
      }
      for (const code of [first - 1, last + 1].filter((c) => c >= 0xa0 && !hidden(c)))
        expect(pairingUrlError(`https://a.example/?q=${encoded(String.fromCodePoint(code))}`)).toBe('');
    },
  );

  it.each([
    ['an escaped percent sign', 'https://a.example/100%25'],
    ['a broken escape and a cut sequence', 'https://a.example/%ZZ%E2%80'],
    ['a lone percent sign', 'https://a.example/%'],
  ])('%s is taken as the host takes it', (_label, candidate) => {
    expect(pairingUrlError(candidate)).toBe('');
  });

  it('without a saved address a refused one stays in the input view', () => {
    const state = new PairingState(quietDeps);
    state.acceptPairingUrl('http://x.example/');
    expect(state.view).toBe('input');
    expect(state.error).toBe(URL_ERROR);
  });
});

describe('submit, start-up and share text', () => {
  it.each([
    ['empty', ''],
    ['spaces only', '   '],
  ])('%s field does nothing and shows nothing', (_label, text) => {
    const state = new PairingState(quietDeps);
    state.fieldText = text;
    state.submit();
    expect(state.view).toBe('input');
    expect(state.error).toBe('');
  });

  it('trims a copy of the field text, leaving the field as typed', () => {
    const state = new PairingState(quietDeps);
    state.fieldText = '  https://a.example/  ';
    state.submit();
    expect(state.savedUrl).toBe('https://a.example/');
    expect(state.fieldText).toBe('  https://a.example/  ');
  });

  it.each([
    ['valid stored address', 'https://a.example/', 'ready'],
    ['invalid stored text is ignored but kept', 'not a url', 'input'],
    ['a stored address too long to open is ignored but kept', addressOf(40_000), 'input'],
  ])('%s', (_label, stored, view) => {
    localStorage.setItem(MATCHING_URL_KEY, stored);
    const state = new PairingState(quietDeps);
    expect(state.view).toBe(view);
    expect(localStorage.getItem(MATCHING_URL_KEY)).toBe(stored);
  });

  it('share text is the prefix and the address, nothing after', () => {
    expect(pairingShareText('https://a.example/r3')).toBe('本日のマッチング表：https://a.example/r3');
  });

  it('reset forgets both keys', async () => {
    localStorage.setItem(MATCHING_URL_KEY, 'https://a.example/');
    localStorage.setItem(LEGACY_MATCHING_URL_KEY, 'https://old.example/');
    const state = new PairingState(quietDeps);
    state.fieldText = 'x';
    await state.reset();
    expect(localStorage.getItem(MATCHING_URL_KEY)).toBeNull();
    expect(localStorage.getItem(LEGACY_MATCHING_URL_KEY)).toBeNull();
    expect([state.view, state.savedUrl, state.fieldText, state.error]).toEqual(['input', '', '', '']);
  });

  it('open hands the saved address to the opener, and nothing without one', () => {
    const openUrl = vi.fn();
    const empty = new PairingState({ ...quietDeps, openUrl });
    empty.open();
    expect(openUrl).not.toHaveBeenCalled();
    localStorage.setItem(MATCHING_URL_KEY, 'https://a.example/');
    new PairingState({ ...quietDeps, openUrl }).open();
    expect(openUrl).toHaveBeenCalledWith('https://a.example/');
  });

  it.each([
    ['the opener rejects', () => Promise.reject(new Error('refused url')), OPEN_ERROR],
    ['the opener answers false', async () => false, OPEN_ERROR],
    ['the opener answers true', async () => true, ''],
    ['the opener answers nothing', () => undefined, ''],
  ])('open: %s', async (_label, openUrl, message) => {
    localStorage.setItem(MATCHING_URL_KEY, 'https://a.example/');
    const state = new PairingState({ ...quietDeps, openUrl });
    // A message from an earlier try goes as the address is handed over again.
    state.error = OPEN_ERROR;
    await state.open();
    expect([state.view, state.savedUrl, state.error]).toEqual(['ready', 'https://a.example/', message]);
  });

  it('a refusal that arrives after a reset shows nothing', async () => {
    localStorage.setItem(MATCHING_URL_KEY, 'https://a.example/');
    let refuse!: () => void;
    const openUrl = () => new Promise<void>((_resolve, reject) => (refuse = () => reject(new Error('refused'))));
    const state = new PairingState({ ...quietDeps, openUrl });
    const opening = state.open();
    await state.reset();
    refuse();
    await opening;
    expect([state.view, state.error]).toEqual(['input', '']);
  });
});
