import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { hasStorage, readJson, readText, writeJson, writeText } from './storage';
import { breakStorage, removeStorage } from './testing/browser';

let restore: () => void = () => {};
beforeEach(() => localStorage.clear());
afterEach(() => {
  restore();
  restore = () => {};
});

describe('reading', () => {
  it.each([
    ['absent', null, null, 'fallback'],
    ['empty', '', '', 'fallback'],
    ['bare text', 'light', 'light', 'fallback'],
    ['JSON object', '{"a":1}', '{"a":1}', { a: 1 }],
    ['JSON number', '42', '42', 42],
    ['malformed JSON', '{"a":', '{"a":', 'fallback'],
    ['garbage', '\uFFFD\u0000', '\uFFFD\u0000', 'fallback'],
  ])('%s value', (_name, stored, text, json) => {
    if (stored !== null) localStorage.setItem('k', stored);
    expect(readText('k')).toBe(text);
    expect(readJson('k', 'fallback')).toEqual(json);
  });

  it('unreadable storage gives the defaults silently', () => {
    localStorage.setItem('k', '{"a":1}');
    restore = breakStorage('read');
    expect(readText('k')).toBeNull();
    expect(readJson('k', 'fallback')).toBe('fallback');
    expect(hasStorage()).toBe(true);
  });

  it('missing storage gives the defaults silently', () => {
    restore = removeStorage();
    expect(hasStorage()).toBe(false);
    expect(readText('k')).toBeNull();
    expect(readJson('k', 7)).toBe(7);
  });
});

describe('writing', () => {
  it('writes text as is and JSON as a document', () => {
    writeText('t', 'dark');
    writeJson('j', { b: [1, 2] });
    expect(localStorage.getItem('t')).toBe('dark');
    expect(localStorage.getItem('j')).toBe('{"b":[1,2]}');
  });

  it.each([
    ['a full or blocked store', () => breakStorage('write')],
    ['no store at all', () => removeStorage()],
  ])('ignores failures with %s', (_name, breakIt) => {
    restore = breakIt();
    expect(() => writeText('t', 'x')).not.toThrow();
    expect(() => writeJson('j', { a: 1 })).not.toThrow();
  });

  it('ignores values that cannot become JSON', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => writeJson('j', cyclic)).not.toThrow();
    expect(localStorage.getItem('j')).toBeNull();
  });
});
