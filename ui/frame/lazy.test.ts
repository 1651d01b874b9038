import { describe, expect, it, vi } from 'vitest';
import { isLazy, lazyPage, prefetch, readyComponent, type PageComponent } from './lazy.svelte';

const Page = (() => {}) as unknown as PageComponent;

function deferredImporter() {
  const calls: { resolve: (m: { default: PageComponent }) => void; reject: (e: unknown) => void }[] = [];
  const importer = vi.fn(
    () => new Promise<{ default: PageComponent }>((resolve, reject) => calls.push({ resolve, reject })),
  );
  return { importer, calls };
}

describe('lazyPage', () => {
  it('fetches once however often it is asked, and is ready once the chunk is there', async () => {
    const { importer, calls } = deferredImporter();
    const page = lazyPage(importer);
    expect(readyComponent(page)).toBeUndefined();
    const first = page.load();
    const second = page.load();
    expect(importer).toHaveBeenCalledTimes(1);
    calls[0].resolve({ default: Page });
    await expect(first).resolves.toBe(Page);
    await expect(second).resolves.toBe(Page);
    expect(readyComponent(page)).toBe(Page);
    await page.load();
    expect(importer).toHaveBeenCalledTimes(1);
  });

  it('a failed fetch is reported and may be tried again', async () => {
    const { importer, calls } = deferredImporter();
    const page = lazyPage(importer);
    const failed = page.load();
    calls[0].reject(new Error('offline'));
    await expect(failed).rejects.toThrow('offline');
    expect(page.loaded).toBeUndefined();
    const retry = page.load();
    expect(importer).toHaveBeenCalledTimes(2);
    calls[1].resolve({ default: Page });
    await expect(retry).resolves.toBe(Page);
  });

  it.each([
    ['a bundled component', Page, false, Page],
    ['no page', undefined, false, undefined],
  ])('%s is drawn as it is', (_name, source, lazy, ready) => {
    expect(isLazy(source)).toBe(lazy);
    expect(readyComponent(source)).toBe(ready);
  });
});

describe('prefetch', () => {
  it('fetches the chunks one after another, skips bundled and loaded pages, and survives a failure', async () => {
    const order: string[] = [];
    const make = (name: string, fail = false) =>
      lazyPage(async () => {
        order.push(name);
        if (fail) throw new Error(name);
        return { default: Page };
      });
    const done = make('done');
    await done.load();
    order.length = 0;
    const broken = make('broken', true);
    const later = make('later');
    await prefetch([Page, done, broken, undefined, later]);
    expect(order).toEqual(['broken', 'later']);
    expect(broken.loaded).toBeUndefined();
    expect(later.loaded).toBe(Page);
  });
});
