import { vi } from 'vitest';

// What the stubs below changed, undone after each test (see setup.ts): test files share one
// window, and a stub left behind changes what the next file's components do.
const undo: (() => void)[] = [];

/** Defines `key` on `target`, remembering what was there before. */
function patch(target: object, key: PropertyKey, value: unknown) {
  const before = Object.getOwnPropertyDescriptor(target, key);
  Object.defineProperty(target, key, { value, configurable: true, writable: true });
  undo.push(() => {
    if (before) Object.defineProperty(target, key, before);
    else delete (target as Record<PropertyKey, unknown>)[key];
  });
}

/** Undoes every stub of this module, the latest first. */
export function restoreBrowserStubs() {
  while (undo.length) undo.pop()!();
}

/** A window of the given size and colour-scheme / motion preferences, as `matchMedia` sees it. */
export function stubMatchMedia(options: { width?: number; dark?: boolean; reducedMotion?: boolean } = {}) {
  const { width = 1280, dark = false, reducedMotion = false } = options;
  const matches = (query: string): boolean => {
    let result = true;
    for (const [, kind, px] of query.matchAll(/\((min|max)-width:\s*(\d+)px\)/g)) {
      result &&= kind === 'min' ? width >= Number(px) : width <= Number(px);
    }
    if (query.includes('prefers-color-scheme: dark')) result &&= dark;
    if (query.includes('prefers-color-scheme: light')) result &&= !dark;
    if (query.includes('prefers-reduced-motion: reduce')) result &&= reducedMotion;
    return result;
  };
  const impl = (query: string) => ({
    matches: matches(query),
    media: query,
    onchange: null,
    addEventListener: () => {},
    removeEventListener: () => {},
    addListener: () => {},
    removeListener: () => {},
    dispatchEvent: () => false,
  });
  patch(window, 'matchMedia', impl);
}

/** jsdom has no Web Animations; Svelte's transitions only need a finishing handle. */
export function stubAnimations() {
  if (typeof Element.prototype.animate === 'function') return;
  patch(Element.prototype, 'animate', function () {
    const animation = {
      onfinish: null as null | (() => void),
      cancel() {},
      finish() {},
      play() {},
      pause() {},
      currentTime: 0,
      playState: 'finished',
      effect: { getComputedTiming: () => ({ progress: 1 }) },
    };
    queueMicrotask(() => animation.onfinish?.());
    return animation as unknown as Animation;
  });
  if (typeof Element.prototype.getAnimations !== 'function') patch(Element.prototype, 'getAnimations', () => []);
}

/** Makes every localStorage call throw, as a blocked store does. */
export function breakStorage(which: 'read' | 'write' | 'all') {
  const spies: { mockRestore(): void }[] = [];
  if (which !== 'write')
    spies.push(
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
        throw new DOMException('blocked', 'SecurityError');
      }),
    );
  if (which !== 'read')
    spies.push(
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
        throw new DOMException('full', 'QuotaExceededError');
      }),
    );
  return () => spies.forEach((s) => s.mockRestore());
}

/** Removes localStorage altogether (access throws), as where no storage exists. */
export function removeStorage() {
  const descriptor = Object.getOwnPropertyDescriptor(window, 'localStorage');
  Object.defineProperty(window, 'localStorage', {
    configurable: true,
    get() {
      throw new DOMException('no storage', 'SecurityError');
    },
  });
  return () => {
    if (descriptor) Object.defineProperty(window, 'localStorage', descriptor);
  };
}
