import { afterEach, describe, expect, it } from 'vitest';
import { closeTopOverlay, registerOverlayCloser } from './overlay';

const cleanups: (() => void)[] = [];
afterEach(() => {
  cleanups.splice(0).forEach((remove) => remove());
});

/** An overlay that, like a dialog, leaves the list when it closes. */
function openOverlay(name: string, log: string[]) {
  const remove = registerOverlayCloser(() => {
    log.push(name);
    remove();
    return true;
  });
  cleanups.push(remove);
}

describe('overlay closers', () => {
  it('close last-in first-out, then answer false', () => {
    const log: string[] = [];
    openOverlay('first', log);
    openOverlay('second', log);
    expect(closeTopOverlay()).toBe(true);
    expect(log).toEqual(['second']);
    expect(closeTopOverlay()).toBe(true);
    expect(log).toEqual(['second', 'first']);
    expect(closeTopOverlay()).toBe(false);
  });

  it('answer false when nothing is registered', () => {
    expect(closeTopOverlay()).toBe(false);
  });

  it('pass on the closer’s own answer and run only the top one', () => {
    let lowerRan = false;
    cleanups.push(registerOverlayCloser(() => ((lowerRan = true), true)));
    cleanups.push(registerOverlayCloser(() => false));
    expect(closeTopOverlay()).toBe(false);
    expect(lowerRan).toBe(false);
  });

  it('a removal takes out only its own registration, even for a shared function, and may repeat', () => {
    const calls: string[] = [];
    const shared = () => (calls.push('shared'), true);
    cleanups.push(registerOverlayCloser(() => (calls.push('bottom'), true)));
    const removeA = registerOverlayCloser(shared);
    const removeB = registerOverlayCloser(shared);
    cleanups.push(removeA, removeB);
    removeA();
    removeA();
    closeTopOverlay();
    expect(calls).toEqual(['shared']);
    removeB();
    closeTopOverlay();
    expect(calls).toEqual(['shared', 'bottom']);
  });

  it('an overlay closed out of order leaves the others in order', () => {
    const log: string[] = [];
    openOverlay('a', log);
    const removeB = registerOverlayCloser(() => (log.push('b'), true));
    openOverlay('c', log);
    removeB();
    closeTopOverlay();
    closeTopOverlay();
    expect(log).toEqual(['c', 'a']);
    expect(closeTopOverlay()).toBe(false);
  });
});
