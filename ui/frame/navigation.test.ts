import { describe, expect, it } from 'vitest';
import { goBackPage, initialPage, selectPage, toggleSettings, type NavPages, type NavState } from './navigation';
import type { PageId } from './tool';

// Made-up pages: the rules hold for whatever the registry lists.
const pages: NavPages = {
  pageIds: ['home', 'search', 'log', 'report', 'help', 'privacy', 'legal', 'prefs'],
  home: 'home',
  gearPage: 'prefs',
};

const state = (activePage: PageId, pageHistory: PageId[] = []): NavState => ({ activePage, pageHistory });

describe('initialPage', () => {
  it.each([
    ['', 'home'],
    ['?page=prefs', 'prefs'],
    ['?page=search', 'search'],
    ['?page=legal&x=1', 'legal'],
    ['?page=', 'home'],
    ['?page=Prefs', 'home'],
    ['?page=unknown', 'home'],
    ['?page=home&page=faq', 'home'],
    ['?other=faq', 'home'],
    ['?page=%E3%81%82', 'home'],
  ])('%j → %s', (search, expected) => {
    expect(initialPage(pages, search)).toBe(expected);
  });
});

describe('selectPage', () => {
  it('pushes the page left behind, without limit', () => {
    let nav = state('home');
    const visits: PageId[] = ['search', 'log', 'home', 'search', 'help'];
    for (const page of visits) nav = selectPage(nav, page);
    expect(nav).toEqual(state('help', ['home', 'search', 'log', 'home', 'search']));
  });

  it('selecting the page already shown leaves everything as it was', () => {
    const before = state('log', ['home', 'search']);
    const after = selectPage(before, 'log');
    expect(after).toBe(before);
    expect(after.pageHistory).toEqual(['home', 'search']);
  });
});

describe('toggleSettings (the gear)', () => {
  it('pressed twice returns to the page shown before the first press', () => {
    const start = state('report', ['home', 'log']);
    const opened = toggleSettings(pages, start);
    expect(opened).toEqual(state('prefs', ['home', 'log', 'report']));
    expect(toggleSettings(pages, opened)).toEqual(start);
  });

  it.each<[string, NavState, NavState]>([
    [
      'skips every entry of the gear page on the way back',
      state('prefs', ['home', 'help', 'prefs', 'prefs']),
      state('help', ['home']),
    ],
    [
      'falls back to the home page when only entries of the gear page remain',
      state('prefs', ['prefs', 'prefs']),
      state('home', []),
    ],
    ['falls back to the home page with no history', state('prefs', []), state('home', [])],
    [
      'from an information page opened from the gear page, goes to it',
      state('privacy', ['home', 'prefs']),
      state('prefs', ['home', 'prefs', 'privacy']),
    ],
  ])('%s', (_name, before, after) => {
    expect(toggleSettings(pages, before)).toEqual(after);
  });

  it('the gear page opened from the address (no history) closes onto the home page', () => {
    expect(toggleSettings(pages, state(initialPage(pages, '?page=prefs')))).toEqual(state('home'));
  });
});

describe('goBackPage', () => {
  it('walks the history back one page at a time, then answers null', () => {
    let nav: NavState | null = state('help', ['home', 'prefs']);
    const shown: PageId[] = [];
    while ((nav = goBackPage(nav)) !== null) shown.push(nav.activePage);
    expect(shown).toEqual(['prefs', 'home']);
  });

  it('does not skip the gear page (only the gear does)', () => {
    expect(goBackPage(state('home', ['prefs']))).toEqual(state('prefs', []));
  });
});

describe('without a gear page', () => {
  it('the gear changes nothing', () => {
    const nav = state('log', ['home']);
    expect(toggleSettings({ ...pages, gearPage: undefined }, nav)).toBe(nav);
  });
});
