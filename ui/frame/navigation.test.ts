import { describe, expect, it } from 'vitest';
import {
  goBackPage,
  initialPage,
  selectPage,
  sidebarTimerVisible,
  tabTimerVisible,
  toggleSettings,
  type NavState,
  type NavStatusSource,
  type TimerReadoutSource,
} from './navigation';
import type { PageId } from './pages';

const state = (activePage: PageId, pageHistory: PageId[] = []): NavState => ({ activePage, pageHistory });

describe('initialPage', () => {
  it.each([
    ['', 'timer'],
    ['?page=settings', 'settings'],
    ['?page=card-search', 'card-search'],
    ['?page=terms&x=1', 'terms'],
    ['?page=', 'timer'],
    ['?page=Settings', 'timer'],
    ['?page=unknown', 'timer'],
    ['?page=timer&page=faq', 'timer'],
    ['?other=faq', 'timer'],
    ['?page=%E3%81%82', 'timer'],
  ])('%j → %s', (search, expected) => {
    expect(initialPage(search)).toBe(expected);
  });
});

describe('selectPage', () => {
  it('pushes the page left behind, without limit', () => {
    let nav = state('timer');
    const visits: PageId[] = ['card-search', 'match-log', 'timer', 'card-search', 'faq'];
    for (const page of visits) nav = selectPage(nav, page);
    expect(nav).toEqual(state('faq', ['timer', 'card-search', 'match-log', 'timer', 'card-search']));
  });

  it('selecting the page already shown leaves everything as it was', () => {
    const before = state('match-log', ['timer', 'card-search']);
    const after = selectPage(before, 'match-log');
    expect(after).toBe(before);
    expect(after.pageHistory).toEqual(['timer', 'card-search']);
  });
});

describe('toggleSettings (the gear)', () => {
  it('pressed twice returns to the page shown before the first press', () => {
    const start = state('ruling-report', ['timer', 'match-log']);
    const opened = toggleSettings(start);
    expect(opened).toEqual(state('settings', ['timer', 'match-log', 'ruling-report']));
    expect(toggleSettings(opened)).toEqual(start);
  });

  it.each<[string, NavState, NavState]>([
    ['skips every settings entry on the way back', state('settings', ['timer', 'faq', 'settings', 'settings']), state('faq', ['timer'])],
    ['falls back to timer when only settings entries remain', state('settings', ['settings', 'settings']), state('timer', [])],
    ['falls back to timer with no history', state('settings', []), state('timer', [])],
    ['from an information page opened from settings, goes to settings', state('privacy', ['timer', 'settings']), state('settings', ['timer', 'settings', 'privacy'])],
  ])('%s', (_name, before, after) => {
    expect(toggleSettings(before)).toEqual(after);
  });

  it('settings opened from the address (no history) closes onto the timer', () => {
    expect(toggleSettings(state(initialPage('?page=settings')))).toEqual(state('timer'));
  });
});

describe('goBackPage', () => {
  it('walks the history back one page at a time, then answers null', () => {
    let nav: NavState | null = state('faq', ['timer', 'settings']);
    const shown: PageId[] = [];
    while ((nav = goBackPage(nav)) !== null) shown.push(nav.activePage);
    expect(shown).toEqual(['settings', 'timer']);
  });

  it('does not skip settings entries (only the gear does)', () => {
    expect(goBackPage(state('timer', ['settings']))).toEqual(state('settings', []));
  });
});

describe('countdown readouts', () => {
  const timer = (running: boolean, baseSeconds = 3000): TimerReadoutSource => ({ running, baseSeconds, round: 2 });
  const status = (remaining: number): NavStatusSource => ({ rulingLogCount: 0, remaining, mm: '00', ss: '00' });

  it.each<[string, TimerReadoutSource | undefined, NavStatusSource | undefined, PageId, boolean, boolean]>([
    // name, timer, status, active page, sidebar shows, tab shows
    ['stopped at full length', timer(false), status(3000), 'match-log', false, false],
    ['running, timer page shown', timer(true), status(2990), 'timer', true, false],
    ['running, another page shown', timer(true), status(2990), 'match-log', true, true],
    ['paused part-way', timer(false), status(1234), 'match-log', true, false],
    ['running but still at full length', timer(true), status(3000), 'faq', true, true],
    ['past the end, stopped', timer(false), status(-15), 'faq', true, false],
    ['no timer source yet', undefined, status(10), 'faq', false, false],
    ['no status source yet', timer(true), undefined, 'faq', false, false],
  ])('%s', (_name, t, s, page, sidebar, tab) => {
    expect(sidebarTimerVisible(t, s)).toBe(sidebar);
    expect(tabTimerVisible(t, s, page)).toBe(tab);
  });
});
