import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { breakStorage } from '../../frame/testing/browser';
import { LEGACY_MATCHING_URL_KEY, MATCHING_URL_KEY, URL_ERROR, loadSavedPairingUrl, pairingShareText } from './pairing';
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

describe('acceptPairingUrl', () => {
  it.each([
    ['https address', 'https://pairings.example/event/1', true],
    ['capital scheme, kept as typed', 'HTTPS://Pairings.Example/x', true],
    ['with query and fragment', 'https://a.example/p?r=3#t', true],
    ['http', 'http://pairings.example/', false],
    ['bare host', 'pairings.example/event', false],
    ['free text', '第3ラウンド', false],
    ['space inside the host', 'https://a b.example/', false],
    ['javascript', 'javascript:alert(1)', false],
    ['empty', '', false],
  ])('%s', (_label, candidate, ok) => {
    localStorage.setItem(MATCHING_URL_KEY, 'https://old.example/');
    const state = new PairingState(quietDeps);
    state.acceptPairingUrl(candidate);
    expect(state.view).toBe('ready');
    if (ok) {
      expect(state.savedUrl).toBe(candidate);
      expect(state.error).toBe('');
      expect(localStorage.getItem(MATCHING_URL_KEY)).toBe(candidate);
    } else {
      expect(state.savedUrl).toBe('https://old.example/');
      expect(state.error).toBe(URL_ERROR);
      expect(localStorage.getItem(MATCHING_URL_KEY)).toBe('https://old.example/');
    }
  });

  it('without a saved address a refused one stays in the input view', () => {
    const state = new PairingState(quietDeps);
    state.acceptPairingUrl('http://x.example/');
    expect(state.view).toBe('input');
    expect(state.error).toBe(URL_ERROR);
  });

  it('a 100 KB address is handled at once', () => {
    const state = new PairingState(quietDeps);
    const long = `https://a.example/${'x'.repeat(100_000)}`;
    state.acceptPairingUrl(long);
    expect(state.savedUrl).toBe(long);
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
});
