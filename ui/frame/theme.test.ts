import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { stubMatchMedia, breakStorage, removeStorage } from './testing/browser';
import { applyTheme, loadTheme, setTheme, type Theme } from './theme';

const KEY = 'varnel-theme';

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = '';
  document.head.innerHTML = `
    <meta name="theme-color" content="#f7fafa" media="(prefers-color-scheme: light)">
    <meta name="theme-color" content="#212931" media="(prefers-color-scheme: dark)">
    <meta name="theme-color" content="#f7fafa">`;
});

describe('loadTheme', () => {
  // stored value (null = absent) → theme with a light system, with a dark system
  const cases: [string, string | null, Theme, Theme][] = [
    ['absent', null, 'light', 'dark'],
    ['light', 'light', 'light', 'light'],
    ['dark', 'dark', 'dark', 'dark'],
    ['empty', '', 'light', 'dark'],
    ['JSON string', '"dark"', 'light', 'dark'],
    ['JSON string light', '"light"', 'light', 'dark'],
    ['JSON object', '{"theme":"light"}', 'light', 'dark'],
    ['upper case', 'DARK', 'light', 'dark'],
    ['padded', ' light ', 'light', 'dark'],
    ['garbage', '\u0000\uFFFD<not a theme>', 'light', 'dark'],
    ['huge', 'dark'.repeat(250_000), 'light', 'dark'],
  ];

  it.each(cases)('%s value with a light system', (_name, stored, onLight) => {
    stubMatchMedia({ dark: false });
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(loadTheme()).toBe(onLight);
  });

  it.each(cases)('%s value with a dark system', (_name, stored, _onLight, onDark) => {
    stubMatchMedia({ dark: true });
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(loadTheme()).toBe(onDark);
  });

  it('never writes what it loaded', () => {
    stubMatchMedia({ dark: true });
    loadTheme();
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  describe('without usable storage the system decides', () => {
    let restore: () => void = () => {};
    afterEach(() => restore());

    it('when reads throw', () => {
      localStorage.setItem(KEY, 'light');
      restore = breakStorage('read');
      stubMatchMedia({ dark: true });
      expect(loadTheme()).toBe('dark');
    });

    it('when there is no storage at all', () => {
      restore = removeStorage();
      stubMatchMedia({ dark: true });
      expect(loadTheme()).toBe('dark');
    });
  });
});

describe('applyTheme', () => {
  const chrome = () =>
    [...document.querySelectorAll('meta[name="theme-color"]')].map((m) => [
      m.getAttribute('media'),
      m.getAttribute('content'),
    ]);

  it.each([
    ['dark', true, '#212931'],
    ['light', false, '#f7fafa'],
  ] as const)('%s sets the root class and only the unconditioned chrome colour', (theme, hasClass, colour) => {
    applyTheme(theme === 'dark' ? 'light' : 'dark');
    applyTheme(theme);
    expect(document.documentElement.classList.contains('dark')).toBe(hasClass);
    expect(chrome()).toEqual([
      ['(prefers-color-scheme: light)', '#f7fafa'],
      ['(prefers-color-scheme: dark)', '#212931'],
      [null, colour],
    ]);
  });
});

describe('setTheme', () => {
  it('stores bare text and applies it', () => {
    setTheme('dark');
    expect(localStorage.getItem(KEY)).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    setTheme('light');
    expect(localStorage.getItem(KEY)).toBe('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });

  it('still changes the theme when the write fails', () => {
    const restore = breakStorage('write');
    try {
      expect(() => setTheme('dark')).not.toThrow();
      expect(document.documentElement.classList.contains('dark')).toBe(true);
    } finally {
      restore();
    }
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('survives a restart: the next load answers the stored choice whatever the system says', () => {
    stubMatchMedia({ dark: true });
    setTheme('light');
    expect(loadTheme()).toBe('light');
  });
});

describe('on the desktop', () => {
  afterEach(() => {
    delete window.__VARNEL__;
  });

  it('tells the host every theme it applies, as "light" or "dark", and leaves storage as it was', () => {
    const calls: unknown[] = [];
    window.__VARNEL__ = { invoke: (cmd, args) => (calls.push([cmd, args]), Promise.resolve(null)) };
    setTheme('dark');
    applyTheme('light');
    expect(calls).toEqual([
      ['event.emit', { event: 'theme', payload: 'dark' }],
      ['event.emit', { event: 'theme', payload: 'light' }],
    ]);
    expect(localStorage.getItem(KEY)).toBe('dark');
  });

  it('a host that refuses leaves the theme applied', async () => {
    window.__VARNEL__ = { invoke: () => Promise.reject(new Error('refused')) };
    expect(() => applyTheme('dark')).not.toThrow();
    await Promise.resolve();
    expect(document.documentElement.classList.contains('dark')).toBe(true);
  });
});
