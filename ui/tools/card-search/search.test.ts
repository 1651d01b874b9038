import { describe, expect, it } from 'vitest';
import { cardSearchUrl, faqSearchUrl, readCardSearchState } from './search';

const HOST = 'cards.example';

describe('search addresses', () => {
  it.each([
    ['empty', '', ''],
    ['plain', 'pikachu', 'pikachu'],
    ['space', 'ex 進化', 'ex%20%E9%80%B2%E5%8C%96'],
    ['ampersand and number sign', 'A&B #1', 'A%26B%20%231'],
    ['Japanese', 'リザードン', '%E3%83%AA%E3%82%B6%E3%83%BC%E3%83%89%E3%83%B3'],
    ['unescaped marks stay', "-_.!~*'()", "-_.!~*'()"],
    ['other marks escaped', '=?/+%', '%3D%3F%2F%2B%25'],
    ['lone surrogate becomes U+FFFD', 'a\uD800', 'a%EF%BF%BD'],
  ])('%s', (_label, keyword, encoded) => {
    expect(cardSearchUrl(keyword, HOST)).toBe(
      `https://${HOST}/card-search/index.php?keyword=${encoded}&se_ta=&regulation_sidebar_form=XY&pg=&illust=&sm_and_keyword=true#SearchResultListArea`,
    );
    expect(faqSearchUrl(keyword, HOST)).toBe(
      `https://${HOST}/rules/faq/search.php?freeword=${encoded}&regulation_faq_main_item1=XY#:~:text=検索条件`,
    );
  });

  it('the keyword stays inside its own value when parsed back', () => {
    const keyword = 'A&keyword=x #frag';
    const card = new URL(cardSearchUrl(keyword, HOST));
    expect(card.searchParams.get('keyword')).toBe(keyword);
    expect([...card.searchParams.keys()]).toEqual([
      'keyword',
      'se_ta',
      'regulation_sidebar_form',
      'pg',
      'illust',
      'sm_and_keyword',
    ]);
    expect(card.hash).toBe('#SearchResultListArea');
    const faq = new URL(faqSearchUrl(keyword, HOST));
    expect(faq.searchParams.get('freeword')).toBe(keyword);
    expect(faq.hash).toBe('#:~:text=%E6%A4%9C%E7%B4%A2%E6%9D%A1%E4%BB%B6');
  });

  it('uses the build setting for the host by default', () => {
    expect(new URL(cardSearchUrl('x')).host).toBe(__VARNEL_SETTINGS__.cardSiteHost);
  });
});

describe('readCardSearchState', () => {
  it.each([
    ['nothing', null, '', 'card-search'],
    ['both fields', { keyword: 'ピカチュウ', activeTab: 'faq' }, 'ピカチュウ', 'faq'],
    ['empty keyword', { keyword: '', activeTab: 'faq' }, '', 'faq'],
    ['other tab value', { keyword: 'x', activeTab: 'FAQ' }, 'x', 'card-search'],
    ['wrong types', { keyword: 5, activeTab: ['faq'] }, '', 'card-search'],
    ['an array', ['faq'], '', 'card-search'],
    ['a string', 'faq', '', 'card-search'],
    ['extra fields ignored', { keyword: 'x', activeTab: 'faq', extra: 1 }, 'x', 'faq'],
  ])('%s', (_label, raw, keyword, activeTab) => {
    expect(readCardSearchState(raw)).toEqual({ keyword, activeTab });
  });
});
