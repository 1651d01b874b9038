import type { Attachment } from 'svelte/attachments';

/**
 * Shows `text` as the element's whole content by putting a new text node in place of the old one.
 * For texts that change every second (countdowns, readouts): WebKitGTK answers an edit of an
 * existing text node, which is what `{text}` in markup does, by running its display clock for
 * some twenty frames, so one readout ticking once a second kept the window drawing about 24
 * frames a second. A replaced node costs the one frame it needs.
 */
export function replaceText(text: string): Attachment<Element> {
  return (node) => {
    if (node.textContent !== text) node.textContent = text;
  };
}
