// Parts of the interface that live in chunks of their own: the home page comes with the frame, the
// other pages and the dialogs nobody needs at start are fetched when first shown, or once the
// program is idle after start.
import type { Component } from 'svelte';
import type { PageProps } from './tool';

export interface Lazy<C> {
  /** Fetches the chunk once; a failed fetch may be tried again. */
  load(): Promise<C>;
  /** The component once its chunk has arrived; reading it inside a reactive scope redraws on arrival. */
  readonly loaded: C | undefined;
}

class LazyModule<C> implements Lazy<C> {
  loaded: C | undefined = $state.raw(undefined);
  #pending: Promise<C> | null = null;

  constructor(private readonly importer: () => Promise<{ default: C }>) {}

  load(): Promise<C> {
    this.#pending ??= this.importer().then(
      (module) => (this.loaded = module.default),
      (error: unknown) => {
        this.#pending = null;
        throw error;
      },
    );
    return this.#pending;
  }
}

/** Wraps a dynamic import of a component module: `lazy(() => import('./SomeDialog.svelte'))`. */
export function lazy<C>(importer: () => Promise<{ default: C }>): Lazy<C> {
  return new LazyModule(importer);
}

export type PageComponent = Component<PageProps>;
export type PageSource = PageComponent | Lazy<PageComponent>;

/** A tool page in a chunk of its own. */
export const lazyPage = (importer: () => Promise<{ default: PageComponent }>): Lazy<PageComponent> => lazy(importer);

export function isLazy<C>(source: C | Lazy<C> | undefined): source is Lazy<C> {
  return typeof source === 'object' && source !== null && typeof (source as Lazy<C>).load === 'function';
}

/** The component to draw now, if there is one without waiting. */
export function readyComponent<C>(source: C | Lazy<C> | undefined): C | undefined {
  return isLazy(source) ? source.loaded : source;
}

/** Fetches every chunk not yet loaded, one after another; failures are left for first use. */
export async function prefetch(sources: readonly unknown[]): Promise<void> {
  for (const source of sources) {
    if (isLazy(source) && !source.loaded) await source.load().catch(() => undefined);
  }
}

/** Runs `task` once the window has been idle for a moment (or after `fallbackMs` where idle callbacks are missing). */
export function whenIdle(task: () => void, fallbackMs = 1500): () => void {
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(task, { timeout: 5000 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(task, fallbackMs);
  return () => clearTimeout(id);
}
