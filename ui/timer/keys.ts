// Keyboard control of the timer: which key does what, and when keys are left alone. Pure; the page
// turns a keyboard event into a `KeyPress` and runs the answer.

export type TimerKeyAction =
  | 'toggle-run'
  | 'reset'
  | 'prev-round'
  | 'next-round'
  | 'minus-minute'
  | 'plus-minute'
  | 'fullscreen'
  | 'hall-window'
  | 'toggle-code'
  | 'help'
  | 'leave';

export interface KeyPress {
  /** KeyboardEvent.key */
  key: string;
  ctrl?: boolean;
  alt?: boolean;
  meta?: boolean;
  /** Held down and repeating. */
  repeat?: boolean;
  /** An input method is composing text. */
  composing?: boolean;
  /** The key went to a field the user types in. */
  typing?: boolean;
  /** A dialog (or another modal layer) is open. */
  dialogOpen?: boolean;
  /** The full-screen view is showing. */
  fullscreen?: boolean;
}

const actions: Record<string, TimerKeyAction> = {
  ' ': 'toggle-run',
  Spacebar: 'toggle-run',
  r: 'reset',
  R: 'reset',
  ArrowLeft: 'prev-round',
  ArrowRight: 'next-round',
  // '+' needs Shift on most layouts; '=' is the same key without it.
  '-': 'minus-minute',
  '+': 'plus-minute',
  '=': 'plus-minute',
  f: 'fullscreen',
  F: 'fullscreen',
  w: 'hall-window',
  W: 'hall-window',
  q: 'toggle-code',
  Q: 'toggle-code',
  '?': 'help',
};

// Holding one of these down must not start and stop the round many times a second.
const repeatable = new Set<TimerKeyAction>(['prev-round', 'next-round']);

/** The action of a key press, or null when the timer leaves the key alone. */
export function timerKeyAction(press: KeyPress): TimerKeyAction | null {
  if (press.ctrl || press.alt || press.meta || press.composing || press.typing || press.dialogOpen) return null;
  if (press.key === 'Escape') return press.fullscreen ? 'leave' : null;
  const action = Object.hasOwn(actions, press.key) ? actions[press.key] : undefined;
  if (!action) return null;
  if (press.repeat && !repeatable.has(action)) return null;
  // The pairing code is drawn only in the full-screen view; elsewhere Q is left alone.
  if (action === 'toggle-code' && !press.fullscreen) return null;
  return action;
}

/** The keys as the list shows them, and the words on the buttons' tooltips. */
export const keyList: readonly { keys: string; label: string }[] = [
  { keys: 'Space', label: 'スタート / ストップ' },
  { keys: 'R', label: 'リセット' },
  { keys: '← / →', label: '前 / 次のラウンド' },
  { keys: '- / +', label: '残り時間を1分減らす / 増やす' },
  { keys: 'F', label: '大画面表示の切り替え' },
  { keys: 'Esc', label: '大画面表示を終了' },
  { keys: 'W', label: '大画面ウィンドウを開く / 閉じる' },
  { keys: 'Q', label: '大画面表示に対戦表QRを表示 / 隠す（マッチングでURLを保存したとき）' },
  { keys: '?', label: 'キー操作の一覧' },
];

/** A button's tooltip: its name and its key. */
export function withKey(name: string, key: string): string {
  return `${name} (${key})`;
}
