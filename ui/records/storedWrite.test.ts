import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { breakStorage, removeStorage } from '../frame/testing/browser';
import { writeChecked } from './storedWrite';

let restore: () => void = () => {};
beforeEach(() => localStorage.clear());
afterEach(() => {
  restore();
  restore = () => {};
});

describe('checked writes', () => {
  it('stores the JSON and says so', () => {
    expect(writeChecked('k', { a: [1, 2] })).toBe(true);
    expect(localStorage.getItem('k')).toBe('{"a":[1,2]}');
  });

  it.each([
    ['a full store', () => breakStorage('write')],
    ['no store at all', () => removeStorage()],
  ])('reports a write refused by %s, with an older value left behind', (_name, breakIt) => {
    localStorage.setItem('k', '{"a":0}');
    restore = breakIt();
    expect(writeChecked('k', { a: 1 })).toBe(false);
  });

  it('reports a value that cannot become JSON', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(writeChecked('k', cyclic)).toBe(false);
    expect(localStorage.getItem('k')).toBeNull();
  });
});
