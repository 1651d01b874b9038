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

/** Whether Space here presses a control (button, link, tab, switch…), which then wins over the timer. */
export function isControlTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return (
    target.closest(
      'button, a[href], summary, input, [role="button"], [role="tab"], [role="switch"], [role="checkbox"], [role="radio"], [role="menuitem"], [role="option"], [role="link"]',
    ) !== null
  );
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
  // Space on a focused control presses that control, as everywhere else (the tab bar, dialogs' openers).
  if (event.key === ' ' && isControlTarget(event.target)) return null;
  const action = timerKeyAction(keyPressOf(event, fullscreen));
  if (!action) return null;
  event.preventDefault();
  run(action);
  return action;
}
