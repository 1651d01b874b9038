import { render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import CardSearchPage from '../tools/card-search/CardSearchPage.svelte';
import { rehearse } from './rehearsal';
import { readJson, writeJson, writeText } from './storage';
import RehearsedPage from './testing/RehearsedPage.svelte';
import { stubMatchMedia } from './testing/browser';

// Every element put into the document, whenever it was there, with the element it went into.
function watchDocument() {
  const added: { node: Element; into: Node }[] = [];
  const take = (records: MutationRecord[]) => {
    for (const record of records)
      for (const node of record.addedNodes) if (node instanceof Element) added.push({ node, into: record.target });
  };
  const observer = new MutationObserver(take);
  observer.observe(document.body, { childList: true, subtree: true });
  return {
    added: () => {
      take(observer.takeRecords());
      observer.disconnect();
      return added;
    },
  };
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  document.body.replaceChildren();
});
afterEach(() => document.body.replaceChildren());

describe('rehearse', () => {
  it('builds, mounts and takes down the page in one go, storing nothing and leaving nothing behind', () => {
    const seen: string[] = [];
    expect(rehearse(RehearsedPage, { seen })).toBe(true);
    expect(seen).toEqual(['built out of sight', 'mounted', 'destroyed']);
    expect(localStorage.length).toBe(0);
    expect(sessionStorage.length).toBe(0);
    expect(document.body.childElementCount).toBe(0);
  });

  it('draws out of sight: hidden, inert and out of the accessibility tree', () => {
    const watch = watchDocument();
    rehearse(RehearsedPage, { seen: [] });
    const stage = watch.added().find(({ node }) => node.matches('[data-testid="rehearsed-page"]'))?.into;
    if (!(stage instanceof HTMLElement)) throw new Error('the page was not drawn in a stage');
    const style = stage.style;
    expect([style.visibility, style.position, style.pointerEvents]).toEqual(['hidden', 'fixed', 'none']);
    expect(stage.inert).toBe(true);
    expect(stage.getAttribute('aria-hidden')).toBe('true');
  });

  it('answers false for a page that throws, and storage takes writes again afterwards', () => {
    expect(rehearse(RehearsedPage, { seen: [], fail: true })).toBe(false);
    expect(document.body.childElementCount).toBe(0);
    expect(localStorage.length).toBe(0);
    writeText('after', 'x');
    expect(localStorage.getItem('after')).toBe('x');
  });

  it('keeps what the rest of the program was about to write', () => {
    const elsewhere = $state({ round: 1 });
    const stop = $effect.root(() => {
      $effect(() => writeJson('elsewhere', elsewhere.round));
    });
    flushSync();
    elsewhere.round = 2;
    rehearse(RehearsedPage, { seen: [] });
    expect(readJson('elsewhere')).toBe(2);
    stop();
  });

  it('leaves the same page shown for real as it always was', () => {
    const seen: string[] = [];
    rehearse(RehearsedPage, { seen });
    seen.length = 0;
    const view = render(RehearsedPage, { seen });
    expect(seen).toEqual(['built', 'mounted']);
    expect(readJson('rehearsed-page')).toEqual({ opened: true });
    expect(sessionStorage.getItem('rehearsed-page')).toBe('opened');
    view.unmount();
    expect(readJson('rehearsed-page-left')).toBe(true);
  });
});

describe('card search drawn out of sight', () => {
  it('puts no frame into the document, so the official site is not reached', () => {
    stubMatchMedia({ width: 1280, reducedMotion: true });
    const watch = watchDocument();
    expect(
      rehearse(CardSearchPage, {
        onSelect: () => {},
        theme: 'light',
        onToggleTheme: () => {},
        onContactClick: () => {},
      }),
    ).toBe(true);
    const added = watch.added().map(({ node }) => node);
    expect(added.some((node) => node.querySelector('[data-testid="search-pane"]'))).toBe(true);
    expect(added.some((node) => node.matches('iframe') || node.querySelector('iframe'))).toBe(false);
  });
});
