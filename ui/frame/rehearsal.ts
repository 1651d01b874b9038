// A page shown for the first time costs about twice what it costs later: the engine compiles its
// code and matches its styles on first use. Drawn once out of sight while the program is idle, and
// taken down in the same task, its first real showing costs about what the later ones do.
import { flushSync, getContext, mount, unmount, type Component } from 'svelte';
import { whileStorageReadOnly } from './storage';

const rehearsalKey = Symbol('rehearsal');

/**
 * True inside a page drawn out of sight. Such a page must start nothing outside itself (a frame's
 * address, a call to the host); its storage writes are dropped for it.
 */
export function isRehearsal(): boolean {
  return getContext(rehearsalKey) === true;
}

/**
 * Draws `component` out of sight, lays it out and takes it down again, all in this task: no other
 * code ever sees it, nothing it writes is stored, and it cannot be focused or read out.
 * A page that fails here is left to fail where it is really shown. True when it was drawn.
 */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function rehearse<Props extends Record<string, any>>(component: Component<Props>, props: Props): boolean {
  // Whatever the rest of the program has pending is written first: only the page's own writes are dropped.
  flushSync();
  const stage = document.createElement('div');
  stage.inert = true;
  stage.setAttribute('aria-hidden', 'true');
  stage.style.cssText =
    'position:fixed;inset:0;visibility:hidden;pointer-events:none;overflow:hidden;contain:strict;z-index:-1';
  document.body.append(stage);
  return whileStorageReadOnly(() => {
    let page: Record<string, unknown> | null = null;
    try {
      page = mount(component, { target: stage, props, context: new Map([[rehearsalKey, true]]) });
      flushSync();
      // Styles and layout now, as the first showing would have them.
      void stage.offsetHeight;
      return true;
    } catch {
      return false;
    } finally {
      try {
        if (page) void unmount(page);
      } catch {
        // Taken down with the stage.
      }
      stage.remove();
    }
  });
}
