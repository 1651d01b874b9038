import { afterEach, describe, expect, it } from 'vitest';
import { breakStorage } from '../frame/testing/browser';
import { isDebugEnabled, sendTestError, testErrorDisabled, testErrorSent } from './diagnostics';

afterEach(() => localStorage.clear());

describe('debug flag', () => {
  it.each<[string, string, string | null, boolean]>([
    ['nothing', '', null, false],
    ['query debug=1', '?debug=1', null, true],
    ['query debug=1 among others', '?page=settings&debug=1', null, true],
    ['query debug=true', '?debug=true', null, false],
    ['query debug=0 with the key on', '?debug=0', '1', true],
    ['stored plain 1', '', '1', true],
    ['stored "1" in JSON quotes', '', '"1"', false],
    ['stored true', '', 'true', false],
    ['stored 1 with a space', '', ' 1', false],
    ['stored empty', '', '', false],
  ])('%s', (_, search, stored, on) => {
    if (stored !== null) localStorage.setItem('varnel:debug', stored);
    expect(isDebugEnabled(search)).toBe(on);
  });

  it('unreadable storage hides the card', () => {
    localStorage.setItem('varnel:debug', '1');
    const restore = breakStorage('read');
    try {
      expect(isDebugEnabled('')).toBe(false);
    } finally {
      restore();
    }
  });
});

describe('test error', () => {
  it('answers that reporting is off in a build without a destination', () => {
    expect(sendTestError()).toBe(testErrorDisabled);
    expect(testErrorDisabled).toBe('クラッシュレポートは無効です（DSN未設定）');
  });

  it('answers that it was sent where a destination is named', () => {
    const log = console.error;
    console.error = () => {};
    try {
      expect(sendTestError('https://key@ingest.example/1')).toBe(testErrorSent);
    } finally {
      console.error = log;
    }
  });
});
