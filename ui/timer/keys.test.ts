import { describe, expect, it } from 'vitest';
import { timerKeyAction, withKey, type KeyPress, type TimerKeyAction } from './keys';

describe('timerKeyAction', () => {
  it.each<[string, KeyPress, TimerKeyAction | null]>([
    ['Space starts and stops', { key: ' ' }, 'toggle-run'],
    ['old Spacebar name', { key: 'Spacebar' }, 'toggle-run'],
    ['r resets', { key: 'r' }, 'reset'],
    ['R (caps lock) resets', { key: 'R' }, 'reset'],
    ['← previous round', { key: 'ArrowLeft' }, 'prev-round'],
    ['→ next round', { key: 'ArrowRight' }, 'next-round'],
    ['f full screen', { key: 'f' }, 'fullscreen'],
    ['F full screen', { key: 'F' }, 'fullscreen'],
    ['F in the full-screen view leaves it', { key: 'F', fullscreen: true }, 'fullscreen'],
    ['w opens the hall window', { key: 'w' }, 'hall-window'],
    ['W held down opens it once', { key: 'W', repeat: true }, null],
    ['? lists the keys (typed with Shift)', { key: '?' }, 'help'],
    ['- takes a minute off the round', { key: '-' }, 'minus-minute'],
    ['+ adds a minute', { key: '+' }, 'plus-minute'],
    ['= (+ without Shift) adds a minute', { key: '=' }, 'plus-minute'],
    ['- typed in a field', { key: '-', typing: true }, null],
    ['- held down moves one minute only', { key: '-', repeat: true }, null],
    ['+ with the key list open', { key: '+', dialogOpen: true }, null],
    ['Esc in the full-screen view leaves it', { key: 'Escape', fullscreen: true }, 'leave'],
    ['Esc on the page is not ours', { key: 'Escape' }, null],
    ['q in the full-screen view shows or hides the pairing code', { key: 'q', fullscreen: true }, 'toggle-code'],
    ['Q (caps lock) too', { key: 'Q', fullscreen: true }, 'toggle-code'],
    ['q on the page, where no code is drawn', { key: 'q' }, null],
    ['q held down in the view', { key: 'q', fullscreen: true, repeat: true }, null],
    ['other letters', { key: 's' }, null],
    ['Enter', { key: 'Enter' }, null],
    ['↑', { key: 'ArrowUp' }, null],
    ['a name from the prototype', { key: 'toString' }, null],
    ["Ctrl+R (reload) is the browser's", { key: 'r', ctrl: true }, null],
    ['Alt+←', { key: 'ArrowLeft', alt: true }, null],
    ['Meta+F', { key: 'f', meta: true }, null],
    ['Ctrl+Space', { key: ' ', ctrl: true }, null],
    ['typing a space in a field', { key: ' ', typing: true }, null],
    ['typing r in a field', { key: 'r', typing: true }, null],
    ['← moving the caret', { key: 'ArrowLeft', typing: true }, null],
    ['Esc in a field of the full-screen view', { key: 'Escape', typing: true, fullscreen: true }, null],
    ['Space with a dialog open', { key: ' ', dialogOpen: true }, null],
    ['R with the reset confirmation open', { key: 'R', dialogOpen: true }, null],
    [
      'Esc with the key list open over the view closes the list only',
      { key: 'Escape', dialogOpen: true, fullscreen: true },
      null,
    ],
    ['while an input method composes', { key: ' ', composing: true }, null],
    ['Space held down', { key: ' ', repeat: true }, null],
    ['R held down', { key: 'r', repeat: true }, null],
    ['F held down', { key: 'f', repeat: true }, null],
    ['→ held down keeps counting', { key: 'ArrowRight', repeat: true }, 'next-round'],
  ])('%s', (_name, press, expected) => {
    expect(timerKeyAction(press)).toBe(expected);
  });
});

it('tooltips name the key', () => {
  expect(withKey('スタート', 'Space')).toBe('スタート (Space)');
});
