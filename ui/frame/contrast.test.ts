import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { colourPairs, contrastRatio, minimumRatio, parseOklch, readTokens, type Theme } from './contrast';

const tokens = readTokens(fs.readFileSync(path.join(process.cwd(), 'frame/app.css'), 'utf8'));
const themes: Theme[] = ['light', 'dark'];

describe('contrast arithmetic', () => {
  it.each([
    ['oklch(100% 0 0)', 'oklch(0% 0 0)', 21],
    ['oklch(100% 0 0)', 'oklch(100% 0 0)', 1],
    // #767676 on white, the classic 4.54 : 1 grey.
    ['oklch(56.59% 0 0)', 'oklch(100% 0 0)', 4.54],
  ])('%s on %s is %f : 1', (a, b, ratio) => {
    expect(contrastRatio(parseOklch(a)!, parseOklch(b)!)).toBeCloseTo(ratio, 1);
  });

  it.each(['#fff', 'oklch(50% 0.1)', 'rgb(0 0 0)', ''])('refuses %j', (text) => {
    expect(parseOklch(text)).toBeNull();
  });
});

describe.each(themes)('colour pairs of the %s theme', (theme) => {
  const table = colourPairs.map((pair) => {
    const fg = tokens[theme].get(pair.fg);
    const bg = tokens[theme].get(pair.bg);
    return { ...pair, ratio: fg && bg ? contrastRatio(fg, bg) : NaN };
  });

  it('lists every pair with its ratio', () => {
    console.log(
      `${theme} theme\n` +
        table
          .map((p) => `  ${`${p.fg} on ${p.bg}`.padEnd(52)} ${p.ratio.toFixed(2)} : 1  (${p.kind}, ${p.where})`)
          .join('\n'),
    );
    expect(table.every((p) => Number.isFinite(p.ratio))).toBe(true);
  });

  it.each(table)('$fg on $bg ($where) reaches the minimum for $kind', ({ ratio, kind }) => {
    expect(ratio).toBeGreaterThanOrEqual(minimumRatio[kind]);
  });
});
