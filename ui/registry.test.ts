// The real registry against the navigation tables: ids, sidebar, tabs, footer and tutorial order.
import { describe, expect, it } from 'vitest';
import { buildToolset } from './frame/toolset';
import { tools } from './registry';

const set = buildToolset(tools);

describe('registry', () => {
  it('lists every page id in the order the page checks them', () => {
    expect(set.pageIds).toEqual([
      'timer',
      'card-search',
      'match-log',
      'break-manager',
      'ruling-report',
      'matching',
      'faq',
      'privacy',
      'terms',
      'settings',
      'venue',
    ]);
    expect(set.home).toBe('timer');
    expect(set.gearPage).toBe('settings');
  });

  it.each([
    ['sidebar', set.sidebar, ['timer', 'card-search', 'match-log', 'ruling-report', 'matching', 'break-manager']],
    ['tab bar', set.tabs, ['break-manager', 'match-log', 'timer', 'card-search', 'ruling-report', 'matching']],
    ['footer', set.footerLinks, ['faq', 'privacy', 'terms']],
  ])('%s order', (_name, entries, ids) => {
    expect(entries.map((e) => e.tool.id)).toEqual(ids);
  });

  it('every tool with an entry has an icon and a tutorial card, in page order', () => {
    for (const entry of set.sidebar) expect(entry.tool.icon, entry.tool.id).toBeTruthy();
    expect(set.tutorialCards.map((t) => t.id)).toEqual(
      set.sidebar.map((e) => e.tool.id).sort((a, b) => set.pageIds.indexOf(a) - set.pageIds.indexOf(b)),
    );
  });
});
