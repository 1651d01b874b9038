import { describe, expect, it } from 'vitest';
import { buildToolset } from './toolset';
import type { ToolDescription } from './tool';

const tool = (id: string, extra: Partial<ToolDescription> = {}): ToolDescription => ({ id, ...extra });

describe('buildToolset', () => {
  it('orders each list by its own places and keeps registry order for ids and tutorial cards', () => {
    const card = { label: 'x', description: 'y', shareable: false };
    const set = buildToolset([
      tool('a', { sidebar: { label: 'A', order: 3 }, tab: { label: 'a', order: 1 }, tutorial: card }),
      tool('b', { sidebar: { label: 'B', order: 1 } }),
      tool('c', { sidebar: { label: 'C', order: 2 }, tab: { label: 'c', order: 0 }, tutorial: card }),
      tool('d', { footer: { label: 'D', order: 1 }, gear: true }),
    ]);
    expect(set.pageIds).toEqual(['a', 'b', 'c', 'd']);
    expect(set.home).toBe('a');
    expect(set.gearPage).toBe('d');
    expect(set.sidebar.map((e) => e.label)).toEqual(['B', 'C', 'A']);
    expect(set.tabs.map((e) => e.label)).toEqual(['c', 'a']);
    expect(set.footerLinks.map((e) => e.tool.id)).toEqual(['d']);
    expect(set.tutorialCards.map((t) => t.id)).toEqual(['a', 'c']);
  });

  it.each<[string, ToolDescription[]]>([
    ['an empty registry', []],
    ['a repeated page id', [tool('a'), tool('b'), tool('a')]],
  ])('refuses %s', (_name, tools) => {
    expect(() => buildToolset(tools)).toThrow();
  });
});
