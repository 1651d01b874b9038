import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { handleTimerKey, trackFocusOrigin } from './keyboard';

// How the focus reached the button decides whether Space presses it or runs the timer.
let stop: () => void = () => {};
beforeEach(() => {
  document.body.innerHTML = `
    <button id="stop">ストップ</button><button id="reset">リセット</button>
    <div role="listbox" tabindex="0" id="list"><div role="option" id="option">A</div></div>
    <p id="text">text</p>`;
  stop = trackFocusOrigin(window);
});
afterEach(() => {
  stop();
  document.body.innerHTML = '';
});

const el = (id: string) => document.getElementById(id)!;
const pointerPress = (id: string) => {
  el(id).dispatchEvent(new Event('pointerdown', { bubbles: true }));
  el(id).focus();
};
const keyTo = (id: string, key = 'Tab') => {
  document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  el(id).focus();
};

/** Presses Space at the focused element: whether the timer took it (and kept the browser from pressing the button). */
function space(): boolean {
  const target = document.activeElement ?? document.body;
  const event = new KeyboardEvent('keydown', { key: ' ', bubbles: true, cancelable: true });
  let ran = false;
  target.addEventListener('keydown', (e) => handleTimerKey(e as KeyboardEvent, false, () => (ran = true)), {
    once: true,
  });
  target.dispatchEvent(event);
  expect(event.defaultPrevented).toBe(ran);
  return ran;
}

describe('Space and the focused control', () => {
  it.each<[string, boolean, () => void]>([
    ['a button clicked with the mouse', true, () => pointerPress('stop')],
    ['a button reached with Tab', false, () => keyTo('reset')],
    ['a button reached with an arrow key', false, () => keyTo('reset', 'ArrowRight')],
    [
      'a button reached with Tab, then clicked',
      true,
      () => {
        keyTo('stop');
        el('stop').dispatchEvent(new Event('pointerdown', { bubbles: true }));
      },
    ],
    [
      'a button focused by a script after a click (a dialog giving the focus back)',
      true,
      () => {
        pointerPress('text');
        el('reset').focus();
      },
    ],
    [
      'a clicked button, then Tab to the next',
      false,
      () => {
        pointerPress('stop');
        keyTo('reset');
      },
    ],
    [
      'Space itself does not make a clicked button a keyboard one',
      true,
      () => {
        pointerPress('stop');
        space();
      },
    ],
    ['a list clicked with the mouse', false, () => pointerPress('list')],
    ['nothing focused', true, () => (document.activeElement as HTMLElement | null)?.blur()],
  ])('%s: the timer takes Space: %s', (_name, timerTakes, arrange) => {
    arrange();
    expect(space()).toBe(timerTakes);
  });
});

it('without the tracker (a page drawn on its own), a focused button keeps Space', () => {
  stop();
  stop = () => {};
  pointerPress('stop');
  expect(space()).toBe(false);
});
