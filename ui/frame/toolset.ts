// Everything the frame derives from the registry's list of tool descriptions.
import type { NavPlace, PageId, ToolDescription } from './tool';

export interface PlacedEntry {
  tool: ToolDescription;
  label: string;
}

export interface Toolset {
  tools: readonly ToolDescription[];
  /** Every page id, in registry order. */
  pageIds: readonly PageId[];
  /** The page shown when the address names none, and the gear's last resort. */
  home: PageId;
  /** The page the gear toggles, if any tool claims it. */
  gearPage: PageId | undefined;
  sidebar: readonly PlacedEntry[];
  tabs: readonly PlacedEntry[];
  footerLinks: readonly PlacedEntry[];
  tutorialCards: readonly ToolDescription[];
  /** Tools with a status mark, in registry order. */
  statusTools: readonly ToolDescription[];
  byId: ReadonlyMap<PageId, ToolDescription>;
}

function placed(tools: readonly ToolDescription[], place: (t: ToolDescription) => NavPlace | undefined): PlacedEntry[] {
  return tools
    .flatMap((tool) => {
      const p = place(tool);
      return p ? [{ tool, label: p.label, order: p.order }] : [];
    })
    .sort((a, b) => a.order - b.order)
    .map(({ tool, label }) => ({ tool, label }));
}

/** Derives the navigation from the descriptions; a registry with no tools or a repeated id is a build fault. */
export function buildToolset(tools: readonly ToolDescription[]): Toolset {
  if (tools.length === 0) throw new Error('the registry lists no tools');
  const byId = new Map<PageId, ToolDescription>();
  for (const tool of tools) {
    if (byId.has(tool.id)) throw new Error(`page id listed twice: ${tool.id}`);
    byId.set(tool.id, tool);
  }
  return {
    tools,
    pageIds: tools.map((t) => t.id),
    home: tools[0].id,
    gearPage: tools.find((t) => t.gear)?.id,
    sidebar: placed(tools, (t) => t.sidebar),
    tabs: placed(tools, (t) => t.tab),
    footerLinks: placed(tools, (t) => t.footer),
    tutorialCards: tools.filter((t) => t.tutorial),
    statusTools: tools.filter((t) => t.status),
    byId,
  };
}
