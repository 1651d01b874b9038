import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { breakStorage, removeStorage } from '../testing/browser';
import { isTutorialCompleted, markTutorialCompleted } from './completion';

const KEY = 'varnel-onboarding-completed';
let restore: () => void = () => {};
beforeEach(() => localStorage.clear());
afterEach(() => {
  restore();
  restore = () => {};
});

describe('isTutorialCompleted', () => {
  it.each([
    ['absent', null, false],
    ['"1"', '1', true],
    ['empty', '', false],
    ['JSON true', 'true', false],
    ['JSON string "1"', '"1"', false],
    ['number 2', '2', false],
    ['padded 1', ' 1', false],
    ['1.0', '1.0', false],
    ['garbage', '\u0000\uFFFD', false],
    ['huge', '1'.repeat(500_000), false],
  ])('%s stored → %s', (_name, stored, completed) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(isTutorialCompleted()).toBe(completed);
  });

  it('counts as completed where no storage exists at all', () => {
    restore = removeStorage();
    expect(isTutorialCompleted()).toBe(true);
  });

  it('shows the tutorial when the storage exists but cannot be read', () => {
    restore = breakStorage('read');
    expect(isTutorialCompleted()).toBe(false);
  });
});

describe('markTutorialCompleted', () => {
  it('stores the bare mark, replacing any other value', () => {
    localStorage.setItem(KEY, 'garbage');
    markTutorialCompleted();
    expect(localStorage.getItem(KEY)).toBe('1');
    expect(isTutorialCompleted()).toBe(true);
  });

  it('ignores a failed write', () => {
    restore = breakStorage('write');
    expect(() => markTutorialCompleted()).not.toThrow();
  });
});
