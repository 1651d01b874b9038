// The Japanese face comes in a hundred or so files split by character range, and the browser
// fetches one only when text needs it. A page shown for the first time would wait for several
// (and draw twice) before it settles, so once the program is idle the files that the interface's
// own words need are fetched ahead, one at a time.

export type CodeRange = readonly [from: number, to: number];

/** The ranges of a `unicode-range` descriptor ("U+3000-303F, U+30A0, U+4E??"); an empty one covers everything. */
export function parseUnicodeRange(descriptor: string): CodeRange[] {
  const ranges: CodeRange[] = [];
  for (const part of descriptor.split(',')) {
    const match = /^\s*U\+([0-9A-F?]{1,6})(?:-([0-9A-F]{1,6}))?\s*$/i.exec(part);
    if (!match) continue;
    const [, first, last] = match;
    if (first.includes('?')) {
      ranges.push([parseInt(first.replace(/\?/g, '0'), 16), parseInt(first.replace(/\?/g, 'F'), 16)]);
    } else {
      const from = parseInt(first, 16);
      ranges.push([from, last === undefined ? from : parseInt(last, 16)]);
    }
  }
  return ranges.length > 0 || descriptor.trim() !== '' ? ranges : [[0, 0x10ffff]];
}

export interface WarmableFace {
  readonly status: string;
  readonly unicodeRange: string;
  load(): Promise<unknown>;
}

/** The faces not yet loaded whose ranges hold at least one character of `text`. */
export function facesToWarm<F extends WarmableFace>(faces: Iterable<F>, text: string): F[] {
  const codes = [...new Set(Array.from(text, (ch) => ch.codePointAt(0) ?? 0))];
  const chosen: F[] = [];
  for (const face of faces) {
    if (face.status !== 'unloaded') continue;
    const ranges = parseUnicodeRange(face.unicodeRange);
    if (codes.some((code) => ranges.some(([from, to]) => code >= from && code <= to))) chosen.push(face);
  }
  return chosen;
}

/**
 * Loads the faces `text` needs, one after another with `pause` before each; a face that fails
 * is left for the page that needs it. Answers a stop.
 */
export function warmFaces(
  faces: Iterable<WarmableFace>,
  text: string,
  pause: (task: () => void) => () => void,
): () => void {
  const queue = facesToWarm(faces, text);
  let stopped = false;
  let cancel = () => {};
  const next = () => {
    const face = queue.shift();
    if (stopped || !face) return;
    cancel = pause(() => {
      void face.load().then(next, next);
    });
  };
  next();
  return () => {
    stopped = true;
    cancel();
  };
}

/** Runs `task` after a short pause, leaving room for whatever else is waiting. */
function shortly(task: () => void): () => void {
  const id = setTimeout(task, 20);
  return () => clearTimeout(id);
}

/** Warms the faces of the interface's own texts in this document. */
export function warmInterfaceFaces(): () => void {
  if (typeof document === 'undefined' || !document.fonts) return () => {};
  return warmFaces(document.fonts as Iterable<FontFace>, __VARNEL_UI_TEXT__, shortly);
}
