// The one place that touches localStorage. Every read falls back to a default without a message,
// every failed write is dropped: the in-memory state stays authoritative.

/** The web view's local storage, or null where there is none or it may not be touched. */
export function localStore(): Storage | null {
  try {
    if (typeof window === 'undefined') return null;
    const store = window.localStorage;
    return store ?? null;
  } catch {
    // Access itself throws when storage is blocked.
    return null;
  }
}

// Above zero while pages are drawn out of sight (see rehearsal.ts): their writes are dropped.
let readOnlyDepth = 0;

/** Runs `task` with every write to storage dropped, and answers what it answers. */
export function whileStorageReadOnly<T>(task: () => T): T {
  readOnlyDepth++;
  try {
    return task();
  } finally {
    readOnlyDepth--;
  }
}

export function hasStorage(): boolean {
  return localStore() !== null;
}

/** The stored text, or null when absent or unreadable. */
export function readText(key: string): string | null {
  try {
    const value = localStore()?.getItem(key);
    return typeof value === 'string' ? value : null;
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  if (readOnlyDepth > 0) return;
  try {
    localStore()?.setItem(key, value);
  } catch {
    // Quota or blocked storage: keep running on memory.
  }
}

export function removeKey(key: string): void {
  if (readOnlyDepth > 0) return;
  try {
    localStore()?.removeItem(key);
  } catch {
    // Nothing to do.
  }
}

/** A stored JSON document, or `fallback` when absent, unparsable or not an object/array/value at all. */
export function readJson(key: string, fallback: unknown = null): unknown {
  const text = readText(key);
  if (text === null || text === '') return fallback;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  if (text !== undefined) writeText(key, text);
}

/** The web view's session storage (lasts until the program exits), or null where there is none. */
export function sessionStore(): Storage | null {
  try {
    if (typeof window === 'undefined') return null;
    return window.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function readSessionText(key: string): string | null {
  try {
    const value = sessionStore()?.getItem(key);
    return typeof value === 'string' ? value : null;
  } catch {
    return null;
  }
}

export function writeSessionText(key: string, value: string): void {
  if (readOnlyDepth > 0) return;
  try {
    sessionStore()?.setItem(key, value);
  } catch {
    // Blocked: the flag lasts for this page only.
  }
}
