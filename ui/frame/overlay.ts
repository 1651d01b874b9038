/** Closes one overlay; answers whether it handled the request. */
export type OverlayCloser = () => boolean;

const closers: OverlayCloser[] = [];

/** Appends a closer; the answer removes exactly this registration (safe to call more than once). */
export function registerOverlayCloser(close: OverlayCloser): () => void {
  // A wrapper gives each registration its own identity, even for a reused function.
  const entry: OverlayCloser = () => close();
  closers.push(entry);
  return () => {
    const index = closers.lastIndexOf(entry);
    if (index !== -1) closers.splice(index, 1);
  };
}

/** Runs the most recently registered closer; false when there is none. */
export function closeTopOverlay(): boolean {
  const top = closers[closers.length - 1];
  return top ? top() : false;
}
