// The DOM side of the timer's keys: what the event says about where the key went.
import { timerKeyAction, type KeyPress, type TimerKeyAction } from './keys';

const textInputTypes = new Set([
  'text',
  'search',
  'email',
  'url',
  'tel',
  'password',
  'number',
  'date',
  'time',
  'datetime-local',
  'month',
  'week',
]);

/** Whether keys typed at this element are text for it. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return textInputTypes.has(target.type);
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest('[contenteditable=""], [contenteditable="true"], [role="textbox"], [role="combobox"]') !== null;
}

/** The control (button, link, tab, switch…) the key went to, if any. */
function controlOf(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  return target.closest(
    'button, a[href], summary, input, [role="button"], [role="tab"], [role="switch"], [role="checkbox"], [role="radio"], [role="menuitem"], [role="option"], [role="link"]',
  );
}

/** Whether the key went to a list, which uses Space to choose however it got the focus. */
export function isListTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return (
    target.closest(
      'select, [role="listbox"], [role="menu"], [role="menubar"], [role="tree"], [role="treegrid"], [role="grid"]',
    ) !== null
  );
}

// The control the keyboard last moved the focus to, until the pointer presses anything. A control
// focused by a click (or by a script after one) then leaves Space to the timer, while one reached
// with Tab or the arrow keys is pressed by it as everywhere else.
let lastInput: 'key' | 'pointer' = 'key';
let keyFocused: Element | null = null;
let tracking = 0;

/** Follows how the focus moves; answers a stop. Installed once for the whole run. */
export function trackFocusOrigin(win: Window = window): () => void {
  const onPointerDown = () => {
    lastInput = 'pointer';
    keyFocused = null;
  };
  const onKeyDown = (event: KeyboardEvent) => {
    // Space is the timer's own key and moves no focus; it must not turn a clicked control into a keyboard one.
    if (event.key !== ' ' && event.key !== 'Spacebar') lastInput = 'key';
  };
  const onFocusIn = (event: FocusEvent) => {
    keyFocused = lastInput === 'key' ? controlOf(event.target) : null;
  };
  tracking += 1;
  win.addEventListener('pointerdown', onPointerDown, true);
  win.addEventListener('keydown', onKeyDown, true);
  win.addEventListener('focusin', onFocusIn, true);
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    win.removeEventListener('pointerdown', onPointerDown, true);
    win.removeEventListener('keydown', onKeyDown, true);
    win.removeEventListener('focusin', onFocusIn, true);
    tracking -= 1;
    if (tracking > 0) return;
    lastInput = 'key';
    keyFocused = null;
  };
}

/** Whether Space on this target presses it rather than the timer: a list, or a control the keyboard focused. */
export function keepsSpace(target: EventTarget | null): boolean {
  if (isListTarget(target)) return true;
  const control = controlOf(target);
  // Untracked (a page drawn without the application around it), every control keeps it.
  return control !== null && (tracking === 0 || control === keyFocused);
}

/** Whether a dialog or another modal layer is showing (a closing one still counts until gone). */
export function isDialogOpen(doc: Document = document): boolean {
  return doc.querySelector('[role="dialog"], [role="alertdialog"], [aria-modal="true"]') !== null;
}

export function keyPressOf(event: KeyboardEvent, fullscreen: boolean): KeyPress {
  return {
    key: event.key,
    ctrl: event.ctrlKey,
    alt: event.altKey,
    meta: event.metaKey,
    repeat: event.repeat,
    composing: event.isComposing,
    typing: isTypingTarget(event.target),
    dialogOpen: isDialogOpen(),
    fullscreen,
  };
}

/**
 * Runs the timer's action for a key, if any; the browser's own use of the key (scrolling,
 * pressing the focused button) is prevented only then.
 */
export function handleTimerKey(
  event: KeyboardEvent,
  fullscreen: boolean,
  run: (action: TimerKeyAction) => void,
): TimerKeyAction | null {
  if (event.defaultPrevented) return null;
  // Space on a control reached from the keyboard presses that control, as everywhere else.
  if ((event.key === ' ' || event.key === 'Spacebar') && keepsSpace(event.target)) return null;
  const action = timerKeyAction(keyPressOf(event, fullscreen));
  if (!action) return null;
  event.preventDefault();
  run(action);
  return action;
}
