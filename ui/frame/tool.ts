// What a tool tells the frame about itself. The frame draws the sidebar, the tab bar, the footer
// links, the tutorial's cards and the readouts from a list of these and never names a tool.
import type { Component } from 'svelte';
import type { Lazy, PageSource } from './lazy.svelte';
import type { Theme } from './theme';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type IconComponent = Component<any>;

/** A page id: lower case with hyphens, unique within the registry. */
export type PageId = string;

/** What every page receives from the application page (the settings page uses all of it). */
export interface PageProps {
  onSelect: (page: PageId) => void;
  theme: Theme;
  onToggleTheme: () => void;
  onContactClick: () => void;
}

/** A readout's mark: a short text, or a small dot. */
export type ReadoutMark = { kind: 'text'; text: string } | { kind: 'dot' };

/** What a tool's navigation entries show besides their label; absent parts show nothing. */
export interface ToolReadout {
  /** Open sidebar: text at the entry's right end. */
  open?: string;
  /** Collapsed sidebar: text under the icon, or a dot at the upper right corner. */
  collapsed?: ReadoutMark;
  /** Narrow tab bar: text in place of the label, or a dot on the icon. */
  tab?: ReadoutMark;
}

/** A tool's mark beside the sidebar's controls, on every page; pressing it opens the tool's page. */
export interface ToolStatus {
  /** Short: shown beside the dot in the open sidebar, and as the mark's name with the tool's. */
  text: string;
  tone: 'good' | 'pending' | 'warning';
}

export interface ReadoutContext {
  activePage: PageId;
}

/** A place in a navigation list: the label shown there and the position (ascending). */
export interface NavPlace {
  label: string;
  order: number;
}

export interface TutorialCard {
  label: string;
  description: string;
  /** Shown with "共有可能". */
  shareable: boolean;
}

export interface ToolDescription {
  /** Page id; the registry's order is the order of `pageIds`, and its first entry is the home page. */
  id: PageId;
  icon?: IconComponent;
  /** Entry in the wide layout's sidebar. */
  sidebar?: NavPlace;
  /** Tab in the narrow layout's bottom bar. */
  tab?: NavPlace;
  /** Link in the footer's row of page links. */
  footer?: NavPlace;
  /** Lines the footer shows first while this page is on screen. */
  footerNotice?: readonly string[];
  /** The page the narrow top bar's gear opens and closes. */
  gear?: boolean;
  /** Card of the tutorial's feature tour, in registry order. */
  tutorial?: TutorialCard;
  /**
   * The page; built afresh each time it is shown. The home page comes with the frame; the others
   * are `lazyPage` chunks. Absent: the content stays empty.
   */
  page?: PageSource;
  /**
   * Drawn once out of sight while the program is idle, so that its first showing is quick. Only for
   * a page that, so drawn, starts nothing outside itself (see `isRehearsal`).
   */
  rehearse?: boolean;
  /**
   * Navigation readout, read inside the frame's reactive scope: whatever observable state it reads
   * redraws the entry when it changes. Null hides it.
   */
  readout?: (context: ReadoutContext) => ToolReadout | null;
  /**
   * A mark beside the sidebar's controls (and in the narrow top bar) while the tool has something
   * to say on every page; null shows nothing. Read inside the frame's reactive scope, as `readout`.
   */
  status?: { label: string; read: () => ToolStatus | null };
  /** Runs once when the application page opens; may answer a stop. */
  start?: () => void | (() => void);
  /**
   * A window of the tool's own, drawn alone (no sidebar, no other tool starts) at `/<path>`: the
   * timer's hall window. Its chunk is fetched only there.
   */
  window?: { path: string; view: Lazy<Component<Record<string, never>>> };
}

/** Parts of the frame filled by one tool each, outside any page. */
export interface FrameExtras {
  /** Shown at the top of the content column (the update notice); fetched right after start. */
  updateBanner?: Lazy<Component<Record<string, never>>>;
  /** The contact dialog, bound two-way to the page's `contactOpen`; fetched when idle or first asked for. */
  contactDialog?: Lazy<Component<{ open?: boolean }, Record<string, never>, 'open'>>;
}
