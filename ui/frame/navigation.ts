import { isPageId, type PageId } from './pages';

export interface NavState {
  activePage: PageId;
  /** Pages left behind, most recent last. */
  pageHistory: PageId[];
}

/** The page named by the address's `page` query parameter, else "timer". */
export function initialPage(search: string): PageId {
  let requested: string | null = null;
  try {
    requested = new URLSearchParams(search).get('page');
  } catch {
    requested = null;
  }
  return isPageId(requested) ? requested : 'timer';
}

export function initialNavState(search: string): NavState {
  return { activePage: initialPage(search), pageHistory: [] };
}

/** Shows `page`; the page already shown changes nothing (same object back). */
export function selectPage(state: NavState, page: PageId): NavState {
  if (page === state.activePage) return state;
  return { activePage: page, pageHistory: [...state.pageHistory, state.activePage] };
}

/** The gear: opens settings, or leaves it for the latest non-settings page left behind. */
export function toggleSettings(state: NavState): NavState {
  if (state.activePage !== 'settings') return selectPage(state, 'settings');
  const history = [...state.pageHistory];
  let target: PageId = 'timer';
  while (history.length > 0) {
    const previous = history.pop()!;
    if (previous !== 'settings') {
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

export interface NavEntry {
  page: PageId;
  sidebarLabel: string;
  tabLabel: string;
}

/** Tool entries in sidebar order. */
export const sidebarEntries: readonly NavEntry[] = [
  { page: 'timer', sidebarLabel: 'タイマー', tabLabel: 'タイマー' },
  { page: 'card-search', sidebarLabel: 'カード検索', tabLabel: '検索' },
  { page: 'match-log', sidebarLabel: '卓付きログ', tabLabel: '卓ログ' },
  { page: 'ruling-report', sidebarLabel: '裁定記録', tabLabel: '裁定' },
  { page: 'matching', sidebarLabel: 'マッチング', tabLabel: 'マッチ' },
  { page: 'break-manager', sidebarLabel: '休憩管理', tabLabel: '休憩' },
];

const tabOrder: readonly PageId[] = ['break-manager', 'match-log', 'timer', 'card-search', 'ruling-report', 'matching'];

/** The same entries in the bottom tab bar's order. */
export const tabEntries: readonly NavEntry[] = tabOrder.map((page) => sidebarEntries.find((e) => e.page === page)!);

/** What the navigation needs from the round timer (`TimerStore`). */
export interface TimerReadoutSource {
  running: boolean;
  baseSeconds: number;
  round: number;
}

/** What the navigation needs from `NavStatus`. */
export interface NavStatusSource {
  rulingLogCount: number;
  remaining: number;
  mm: string;
  ss: string;
}

/** The sidebar shows the countdown while it runs or whenever it is not at full length. */
export function sidebarTimerVisible(timer: TimerReadoutSource | undefined, status: NavStatusSource | undefined): boolean {
  if (!timer || !status) return false;
  return timer.running || status.remaining !== timer.baseSeconds;
}

/** The tab bar shows the countdown only while it runs and another page is on screen. */
export function tabTimerVisible(
  timer: TimerReadoutSource | undefined,
  status: NavStatusSource | undefined,
  activePage: PageId,
): boolean {
  return !!timer && !!status && timer.running && activePage !== 'timer';
}
