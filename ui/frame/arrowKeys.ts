// Arrow-key movement through a list of navigation entries (sidebar, tab bar).

export type Orientation = 'vertical' | 'horizontal';

/**
 * The index that `key` moves to from `index` in a list of `count` entries, wrapping at both ends;
 * Home and End go to the first and the last. Null when the key does not move in this orientation.
 */
export function arrowTarget(key: string, index: number, count: number, orientation: Orientation): number | null {
  if (count <= 0) return null;
  const [back, forward] = orientation === 'vertical' ? ['ArrowUp', 'ArrowDown'] : ['ArrowLeft', 'ArrowRight'];
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  if (index < 0) return null;
  if (key === forward) return (index + 1) % count;
  if (key === back) return (index - 1 + count) % count;
  return null;
}

/** Key handler for a list element: moves focus between its `[data-arrow-item]` entries. */
export function arrowKeyHandler(orientation: Orientation) {
  return (event: KeyboardEvent) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const list = event.currentTarget as HTMLElement;
    const items = [...list.querySelectorAll<HTMLElement>('[data-arrow-item]')];
    const index = items.indexOf(document.activeElement as HTMLElement);
    if (index < 0) return;
    const target = arrowTarget(event.key, index, items.length, orientation);
    if (target === null) return;
    event.preventDefault();
    items[target].focus();
  };
}
