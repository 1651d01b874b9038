// The card search page's state: field, submitted keyword and tab; built afresh each time.
import { readJson, writeJson } from '../../frame/storage';
import { CARD_SEARCH_STATE_KEY, cardSearchUrl, faqSearchUrl, readCardSearchState, type SearchTab } from './search';

export class CardSearchPageState {
  fieldText = $state('');
  keyword = $state('');
  activeTab = $state<SearchTab>('card-search');

  readonly cardUrl = $derived(cardSearchUrl(this.keyword));
  readonly faqUrl = $derived(faqSearchUrl(this.keyword));

  constructor() {
    const stored = readCardSearchState(readJson(CARD_SEARCH_STATE_KEY));
    this.fieldText = stored.keyword;
    this.keyword = stored.keyword;
    this.activeTab = stored.activeTab;
  }

  submit(): void {
    this.keyword = this.fieldText.trim();
    this.persist();
  }

  chooseTab(tab: SearchTab): void {
    this.activeTab = tab;
    this.persist();
  }

  private persist(): void {
    writeJson(CARD_SEARCH_STATE_KEY, { keyword: this.keyword, activeTab: this.activeTab });
  }
}
