// Sharing a text and sending web links to the default browser. Plain logic; the bar only renders it.

import { host, isDesktop } from '../host';

export interface ShareTarget {
  /** Application name; the row's key. */
  readonly name: string;
  /** The button's accessible name. */
  readonly label: string;
  /** One single-colour path in a 24 × 24 box, drawn with the even-odd fill rule. */
  readonly icon: string;
  /** The address opened for a text. */
  readonly web: (text: string) => string;
}

// Lone surrogates have no UTF-8 form and make encodeURIComponent throw; a stray half of a
// pasted emoji must not stop the share, so it becomes U+FFFD like any UTF-8 encoder does.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * Percent-encodes UTF-8 bytes, leaving only A-Z a-z 0-9 - _ . ! ~ * ' ( ) as they are.
 * encodeURIComponent's unescaped set is exactly that one.
 */
export function encodeQueryValue(text: string): string {
  return encodeURIComponent(text.replace(LONE_SURROGATE, '\uFFFD'));
}

// Original simple glyphs, not the vendors' artwork.
const DISCORD_ICON =
  'M6.5 5.5Q9 4.5 10 4.5L10.5 5.5Q12 5.3 13.5 5.5L14 4.5Q15 4.5 17.5 5.5Q20.5 10 20.5 16Q18.5 18 16 18.8' +
  'L15 17Q16.2 16.6 17 16Q12 18.2 7 16Q7.8 16.6 9 17L8 18.8Q5.5 18 3.5 16Q3.5 10 6.5 5.5Z' +
  'M9 10.4a1.6 1.8 0 1 0 0 3.6a1.6 1.8 0 1 0 0-3.6Z' +
  'M15 10.4a1.6 1.8 0 1 0 0 3.6a1.6 1.8 0 1 0 0-3.6Z';

const LINE_ICON =
  'M12 3C6.5 3 2.5 6.6 2.5 10.8c0 3.8 3.2 6.9 7.6 7.6c.6.1.8.5.7 1l-.2 1.4c-.1.5.3.8.8.5' +
  'C16 19 21.5 15 21.5 10.8C21.5 6.6 17.5 3 12 3Z' +
  'M5.6 8.5h1.2v3.8h2v1.2H5.6Z' +
  'M9.6 8.5h1.2v5H9.6Z' +
  'M11.9 8.5h1.1l2 3v-3h1.1v5H15l-2-3v3h-1.1Z' +
  'M16.8 8.5h2.4v1.1h-1.3v.9h1.3v1.1h-1.3v.8h1.3v1.1h-2.4Z';

const WHATSAPP_ICON =
  'M12 2.5a9.5 9.5 0 0 0-8.2 14.3L2.5 21.5l4.8-1.3A9.5 9.5 0 1 0 12 2.5Z' +
  'M12 4.2a7.8 7.8 0 1 1-4 14.5l-.3-.2-2.8.8.8-2.7-.2-.3A7.8 7.8 0 0 1 12 4.2Z' +
  'M9 7.5c.3 0 .6 0 .8.5l.8 1.9c.1.3 0 .5-.1.7l-.6.7c-.1.2-.2.4 0 .6c.6 1.1 1.6 2.1 2.8 2.8' +
  'c.2.1.4.1.6-.1l.7-.8c.2-.2.4-.3.7-.2l1.8.9c.3.1.5.3.5.6c0 .7-.3 1.5-.9 1.9c-.7.5-1.7.6-3 .1' +
  'c-2.2-.8-4-2.6-4.9-4.8c-.5-1.3-.4-2.4.2-3.1c.4-.5.9-.7 1.3-.7Z';

const MESSENGER_ICON =
  'M12 2.5C6.6 2.5 2.5 6.5 2.5 11.6c0 2.7 1.1 5 3 6.6v3.3l3-1.7c1.1.3 2.3.5 3.5.5' +
  'c5.4 0 9.5-4 9.5-9.1S17.4 2.5 12 2.5Z' +
  'M6.5 14l3.6-5.2 2.5 2 3.8-2.3-3.6 5.2-2.5-2Z';

export const shareTargets: readonly ShareTarget[] = Object.freeze([
  {
    name: 'Discord',
    label: 'Discordで共有',
    icon: DISCORD_ICON,
    // Discord takes no text by address; the user pastes what was just copied.
    web: () => 'https://discord.com/app',
  },
  {
    name: 'LINE',
    label: 'LINEで共有',
    icon: LINE_ICON,
    web: (text: string) => `https://line.me/R/share?text=${encodeQueryValue(text)}`,
  },
  {
    name: 'WhatsApp',
    label: 'WhatsAppで共有',
    icon: WHATSAPP_ICON,
    web: (text: string) => `https://web.whatsapp.com/send?text=${encodeQueryValue(text)}`,
  },
  {
    name: 'Messenger',
    label: 'Messengerで共有',
    icon: MESSENGER_ICON,
    web: () => 'https://www.messenger.com/',
  },
]);

function parseAlone(text: unknown): URL | null {
  if (typeof text !== 'string' || text === '') return null;
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** True when the text alone is an absolute https address. */
export function isHttpsUrl(text: unknown): boolean {
  return parseAlone(text)?.protocol === 'https:';
}

/** True when the text alone is an absolute http or https address. */
export function isWebUrl(text: unknown): boolean {
  const protocol = parseAlone(text)?.protocol;
  return protocol === 'https:' || protocol === 'http:';
}

/**
 * Opens an absolute address in the default browser (desktop) or a new unlinked tab. Answers false
 * when the host refused or found no browser; an unlinked tab gives no answer, so it counts as opened.
 */
export async function openExternalUrl(url: string): Promise<boolean> {
  if (!isDesktop()) {
    window.open(url, '_blank', 'noopener,noreferrer');
    return true;
  }
  try {
    await host.openUrl(url);
    return true;
  } catch (err) {
    // No fallback: opening inside the window is exactly what must never happen.
    console.warn('[external-link] opener failed', err);
    return false;
  }
}

/** Writes the text to the clipboard; answers whether it worked and never throws. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (typeof navigator === 'undefined' || !navigator.clipboard) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** True when a failed share was only the user backing out. */
export function isShareCancel(err: unknown): boolean {
  const isErrorObject = err instanceof Error || (typeof DOMException !== 'undefined' && err instanceof DOMException);
  if (!isErrorObject) return false;
  const { name, message } = err as Error;
  if (name === 'AbortError') return true;
  const lower = typeof message === 'string' ? message.toLowerCase() : '';
  return lower.includes('cancel') || lower.includes('dismiss');
}

/** True when the platform offers a system share facility for text. */
export function canSystemShare(): boolean {
  if (typeof navigator === 'undefined' || typeof navigator.share !== 'function') return false;
  try {
    return navigator.canShare?.({ text: 'x' }) !== false;
  } catch {
    return false;
  }
}

/**
 * Copies the text, then hands it alone to the system share facility.
 * True when shared or cancelled by the user; false when the facility is absent or failed.
 */
export async function systemShare(text: string): Promise<boolean> {
  await copyText(text);
  if (typeof navigator === 'undefined' || typeof navigator.share !== 'function') return false;
  try {
    await navigator.share({ text });
    return true;
  } catch (err) {
    return isShareCancel(err);
  }
}

/** Copies the text (so it can be pasted where the address carries none), then opens the app. */
export async function shareToApp(target: ShareTarget, text: string): Promise<void> {
  await copyText(text);
  await openExternalUrl(target.web(text));
}

/**
 * Sends clicks on absolute web links to the default browser, so no outside page ever loads in
 * the window. Desktop only; answers the operation that removes the rule.
 */
export function installExternalLinkHandler(doc: Document = document): () => void {
  if (!isDesktop()) return () => {};

  const onClick = (event: MouseEvent) => {
    // Bubble phase on the document: the page's own handlers have already had their say.
    if (event.defaultPrevented) return;
    if (event.button !== 0) return;
    if (event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) return;

    const target = event.target;
    const start = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
    const link = start?.closest('a[href], area[href]');
    if (!link) return;

    // The attribute as written: relative paths are in-program routes and stay with the page.
    const written = link.getAttribute('href') ?? '';
    if (!isWebUrl(written)) return;

    event.preventDefault();
    // An absolute attribute resolves to its own parse, whatever the document's base.
    void openExternalUrl(new URL(written).href);
  };

  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
