import type { PageId } from './tool';

export interface NavState {
  activePage: PageId;
  /** Pages left behind, most recent last. */
  pageHistory: PageId[];
}

/** Which pages exist and where the gear leads; derived from the registry. */
export interface NavPages {
  pageIds: readonly PageId[];
  /** Shown when the address names no page, and the gear's last resort. */
  home: PageId;
  /** The page the gear toggles. */
  gearPage?: PageId;
}

export function isPageId(pages: NavPages, value: unknown): value is PageId {
  return typeof value === 'string' && pages.pageIds.includes(value);
}

/** The page named by the address's `page` query parameter, else the home page. */
export function initialPage(pages: NavPages, search: string): PageId {
  let requested: string | null = null;
  try {
    requested = new URLSearchParams(search).get('page');
  } catch {
    requested = null;
  }
  return isPageId(pages, requested) ? requested : pages.home;
}

export function initialNavState(pages: NavPages, search: string): NavState {
  return { activePage: initialPage(pages, search), pageHistory: [] };
}

/** Shows `page`; the page already shown changes nothing (same object back). */
export function selectPage(state: NavState, page: PageId): NavState {
  if (page === state.activePage) return state;
  return { activePage: page, pageHistory: [...state.pageHistory, state.activePage] };
}

/** The gear: opens its page, or leaves it for the latest other page left behind. */
export function toggleSettings(pages: NavPages, state: NavState): NavState {
  const gear = pages.gearPage;
  if (gear === undefined) return state;
  if (state.activePage !== gear) return selectPage(state, gear);
  const history = [...state.pageHistory];
  let target: PageId = pages.home;
  while (history.length > 0) {
    const previous = history.pop()!;
    if (previous !== gear) {
      target = previous;
      break;
    }
  }
  return { activePage: target, pageHistory: history };
}

/** Pops one page; null when there is nothing to go back to. */
export function goBackPage(state: NavState): NavState | null {
  if (state.pageHistory.length === 0) return null;
  const history = state.pageHistory.slice(0, -1);
  return { activePage: state.pageHistory[state.pageHistory.length - 1], pageHistory: history };
}
