// The panel's number and code formats, fed what a host or a camera may hand over.
import { describe, expect, it } from 'vitest';
import { isJoinCodeText, offsetText, rttText, shortFingerprint, typedGroups } from './panelText';

describe('formats', () => {
  it.each([
    ['already grouped', '1R2M02-510ZC0-020G30', ['1R2M02', '510ZC0', '020G30']],
    ['in one run, lower case', '1r2m02510zc0020g30', ['1R2M02', '510ZC0', '020G30']],
    ['spaced oddly, short last group', ' 1R2 M02-51 0Z ', ['1R2M02', '510Z']],
    ['empty (no typed form for this address)', '', []],
  ])('typed code %s', (_name, typed, groups) => {
    expect(typedGroups(typed)).toEqual(groups);
  });

  it.each([
    ['a full fingerprint', 'c0ffee12'.padEnd(64, '0'), 'C0FF EE12'],
    ['short', 'abc', 'ABC'],
    ['with separators and junk', 'c0:ff:ee:<x>12', 'C0FF EE12'],
    ['nothing hex', 'zz', ''],
  ])('fingerprint %s', (_name, device, shown) => {
    expect(shortFingerprint(device)).toBe(shown);
  });

  it.each<[number | null, string | null]>([
    [1234.4, '+1.234 秒'],
    [-20, '-0.020 秒'],
    [-0.4, '±0.000 秒'],
    [0, '±0.000 秒'],
    [null, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
  ])('offset %s ms', (ms, text) => {
    expect(offsetText(ms)).toBe(text);
  });

  it.each<[number | null, string | null]>([
    [12.3, '12 ms'],
    [0, '0 ms'],
    [-1, null],
    [null, null],
    [Number.NaN, null],
  ])('round trip %s ms', (ms, text) => {
    expect(rttText(ms)).toBe(text);
  });

  it.each([
    ['VARNEL-VENUE:1/192.168.1.20/8443/AB/CD', true],
    ['  varnel-venue:1/fe80::1/8443/ab/cd\n', true],
    ['https://pairings.example/r1', false],
    ['VARNEL-VENU', false],
    ['', false],
  ])('scanned %j is a join code: %s', (text, yes) => {
    expect(isJoinCodeText(text)).toBe(yes);
  });
});
