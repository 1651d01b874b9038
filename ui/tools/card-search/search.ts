// Card search: the two addresses on the official site and the stored keyword and tab. No DOM.
import { encodeQueryValue } from '../../frame/share/share';

export const CARD_SEARCH_STATE_KEY = 'tolvin:card-search-state';

export type SearchTab = 'card-search' | 'faq';

export interface CardSearchState {
  keyword: string;
  activeTab: SearchTab;
}

/** Two columns: at least 1024 px wide, or at least 768 px wide in landscape. */
export const WIDE_QUERY = '(min-width: 1024px), (min-width: 768px) and (orientation: landscape)';

/** The official card database site's host, a build setting. */
export const cardSiteHost: string = __VARNEL_SETTINGS__.cardSiteHost;

export function cardSearchUrl(keyword: string, host: string = cardSiteHost): string {
  const query = [
    `keyword=${encodeQueryValue(keyword)}`,
    'se_ta=',
    'regulation_sidebar_form=XY',
    'pg=',
    'illust=',
    'sm_and_keyword=true',
  ].join('&');
  return `https://${host}/card-search/index.php?${query}#SearchResultListArea`;
}

export function faqSearchUrl(keyword: string, host: string = cardSiteHost): string {
  const query = [`freeword=${encodeQueryValue(keyword)}`, 'regulation_faq_main_item1=XY'].join('&');
  // A text fragment: the frame opens scrolled to the first "search conditions" heading.
  return `https://${host}/rules/faq/search.php?${query}#:~:text=検索条件`;
}

/** Any parsed JSON (or nothing) to the page's start values, field by field. */
export function readCardSearchState(raw: unknown): CardSearchState {
  const state: CardSearchState = { keyword: '', activeTab: 'card-search' };
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return state;
  const { keyword, activeTab } = raw as Record<string, unknown>;
  if (typeof keyword === 'string' && keyword !== '') state.keyword = keyword;
  if (activeTab === 'card-search' || activeTab === 'faq') state.activeTab = activeTab;
  return state;
}

export function otherTab(tab: SearchTab): SearchTab {
  return tab === 'card-search' ? 'faq' : 'card-search';
}
