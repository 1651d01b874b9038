// Both ends of the link between the main window and the hall window, over a channel.
import { host, isDesktop } from '../../frame/host';
import type { TimerStore } from '../timerStore.svelte';
import { applyHallAction, type HallAction, type LinkChannel, openChannel, parseHallMessage } from './hallLink';

/**
 * The main window's end: sends the timer after every change (and to every hall window that says
 * hello), and applies the hall windows' actions. Answers a stop.
 */
export function serveHallWindows(
  store: TimerStore,
  secondsBefore: () => number,
  channel: LinkChannel | null = openChannel(),
): () => void {
  if (!channel) return () => {};
  const post = () => channel.postMessage({ type: 'state', state: store.snapshot(), secondsBefore: secondsBefore() });
  const onMessage = (event: MessageEvent) => {
    const message = parseHallMessage(event.data);
    if (message?.type === 'hello') post();
    else if (message?.type === 'action') applyHallAction(store, message.action, secondsBefore());
  };
  channel.addEventListener('message', onMessage);
  // Reading the snapshot subscribes to every field: each change is sent once, in the same task.
  const stopEffect = $effect.root(() => {
    $effect.pre(() => post());
  });
  return () => {
    stopEffect();
    channel.removeEventListener('message', onMessage);
    channel.close();
  };
}

/**
 * A hall window's end: lays each state the main window sends over the store (which it never
 * stores itself), and sends its actions. Answers how to send, and a stop.
 */
export function followMainWindow(
  store: TimerStore,
  onSecondsBefore: (seconds: number) => void,
  channel: LinkChannel | null = openChannel(),
): { send: (action: HallAction) => void; stop: () => void } {
  if (!channel) return { send: () => {}, stop: () => {} };
  const onMessage = (event: MessageEvent) => {
    const message = parseHallMessage(event.data);
    if (message?.type !== 'state') return;
    store.load(message.state);
    onSecondsBefore(message.secondsBefore);
  };
  channel.addEventListener('message', onMessage);
  channel.postMessage({ type: 'hello' });
  return {
    send: (action) => channel.postMessage({ type: 'action', action }),
    stop: () => {
      channel.removeEventListener('message', onMessage);
      channel.close();
    },
  };
}

/** Opens the hall window, or brings it to the front: the host's second window, or a browser pop-up. */
export function openHallWindow(): void {
  if (isDesktop()) {
    host.openHall().catch((e) => console.warn('[timer] hall window refused', e));
  } else {
    window.open('/hall', 'varnel-hall', 'popup,width=960,height=540');
  }
}
