import type { Component } from 'svelte';
import type { NavStatusSource, TimerReadoutSource } from './navigation';
import type { PageId } from './pages';
import type { Theme } from './theme';

/** What every page receives from the application page (the settings page uses all of it). */
export interface PageProps {
  onSelect: (page: PageId) => void;
  theme: Theme;
  onToggleTheme: () => void;
  onContactClick: () => void;
}

/** The parts other subsystems plug into the application page; anything missing stays empty. */
export interface AppSlots {
  /** The page component of each page id. */
  pages?: Partial<Record<PageId, Component<PageProps>>>;
  /** Shown at the top of the content column (the update notice). */
  updateBanner?: Component<Record<string, never>>;
  /** The contact dialog, bound two-way to the page's `contactOpen`. */
  contactDialog?: Component<{ open?: boolean }, Record<string, never>, 'open'>;
  /** Round-timer fields for the navigation's countdown readout (`TimerStore`). */
  timer?: TimerReadoutSource;
  /** Ruling-log count and countdown digits for the navigation's readouts (`NavStatus`). */
  status?: NavStatusSource;
  /** Runs once when the application page opens (the alert controller's start); may answer a stop. */
  start?: () => void | (() => void);
}

/**
 * The one place where the subsystems are plugged into the frame. Each owner adds its import and
 * its entry here; until then the slot stays empty.
 */
export const appSlots: AppSlots = {
  pages: {},
};
