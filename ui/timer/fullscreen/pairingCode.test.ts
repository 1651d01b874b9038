import jsQR from 'jsqr';
import { beforeEach, describe, expect, it } from 'vitest';
import { MATCHING_URL_KEY } from '../../tools/matching/pairing';
import { HallPairingCode } from './hallPairingCode.svelte';
import { hallPairingCodeKey, loadCodeShown, modulePath, pairingCodeUrl } from './pairingCode';
import { encodePairingCode } from './qrEncode';

/** Draws a path of this module's own form ("M x y h w v1 h-w z" runs) at `scale` pixels a module. */
function raster({ side, d }: { side: number; d: string }, scale = 4) {
  const width = side * scale;
  const pixels = new Uint8ClampedArray(width * width * 4).fill(255);
  for (const [, x, y, w] of d.matchAll(/M(\d+) (\d+)h(\d+)v1h-\3z/g)) {
    for (let py = Number(y) * scale; py < (Number(y) + 1) * scale; py++)
      for (let px = Number(x) * scale; px < (Number(x) + Number(w)) * scale; px++)
        pixels.fill(0, (py * width + px) * 4, (py * width + px) * 4 + 3);
  }
  return { pixels, width };
}

describe('the code as one path', () => {
  it('each run of dark modules in a row is one rectangle, inside a quiet zone of 4', () => {
    // 1 1 0
    // 0 0 0
    // 1 0 1
    const path = modulePath({ size: 3, data: [1, 1, 0, 0, 0, 0, 1, 0, 1] });
    expect(path).toEqual({ side: 11, d: 'M4 4h2v1h-2zM4 6h1v1h-1zM6 6h1v1h-1z' });
    expect(modulePath({ size: 2, data: [0, 0, 0, 0] })).toEqual({ side: 10, d: '' });
  });

  it.each([
    'https://example.com/',
    'https://pairings.example.jp/events/2026-09-06/round?r=3&lang=ja#table',
    'https://example.com/%E5%AF%BE%E6%88%A6%E8%A1%A8',
    `https://example.com/${'a'.repeat(300)}`,
  ])('a reader gets back exactly %s', (url) => {
    const drawn = encodePairingCode(url);
    const { pixels, width } = raster(drawn);
    expect(jsQR(pixels, width, width)?.data).toBe(url);
    // Every run lies inside the margin.
    const coordinates = [...drawn.d.matchAll(/M(\d+) (\d+)h(\d+)/g)].map(([, x, y, w]) => [+x, +y, +x + +w]);
    expect(Math.min(...coordinates.flat())).toBe(4);
    expect(Math.max(...coordinates.map(([, y]) => y + 1), ...coordinates.map(([, , end]) => end))).toBe(drawn.side - 4);
  });
});

describe('which address is drawn', () => {
  it.each<[string, string | null | undefined, boolean]>([
    ['a saved https address', 'https://example.com/pairings', true],
    ['none saved', '', false],
    ['nothing', null, false],
    ['plain http', 'http://example.com/pairings', false],
    ['a space inside', 'https://example.com/pair ings', false],
    ['a hidden direction mark', 'https://example.com/\u202Egnirap', false],
    ['one hidden behind an escape', 'https://example.com/%E2%80%AE', false],
    ['no "//" after the scheme', 'https:example.com', false],
    ['a script address', 'javascript:alert(1)', false],
    ['too long to open', `https://example.com/${'a'.repeat(40_000)}`, false],
  ])('%s', (_name, saved, drawn) => {
    expect(pairingCodeUrl(saved)).toBe(drawn ? saved : null);
  });
});

describe('the remembered toggle', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['nothing', null, false],
    ['shown', '{"shown":true}', true],
    ['hidden', '{"shown":false}', false],
    ['not JSON', '{"shown":', false],
    ['true alone', 'true', false],
    ['text', '{"shown":"true"}', false],
    ['a list', '[true]', false],
  ])('%s', (_name, stored, shown) => {
    if (stored !== null) localStorage.setItem(hallPairingCodeKey, stored);
    expect(loadCodeShown()).toBe(shown);
  });

  it('toggles and remembers only with an address to show', () => {
    localStorage.setItem(MATCHING_URL_KEY, 'http://example.com/not-https');
    const code = new HallPairingCode();
    code.toggle();
    expect([code.shown, code.visible, localStorage.getItem(hallPairingCodeKey)]).toEqual([false, false, null]);
    localStorage.setItem(MATCHING_URL_KEY, 'https://example.com/pairings');
    code.refresh();
    code.toggle();
    expect([code.shown, code.visible, loadCodeShown()]).toEqual([true, true, true]);
    localStorage.removeItem(MATCHING_URL_KEY);
    code.refresh();
    expect(code.visible).toBe(false);
  });

  it('follows an address saved and a choice made in the other window', () => {
    const code = new HallPairingCode();
    const target = new EventTarget() as unknown as Window;
    const stop = code.followStorage(target);
    localStorage.setItem(MATCHING_URL_KEY, 'https://example.com/pairings');
    localStorage.setItem(hallPairingCodeKey, '{"shown":true}');
    target.dispatchEvent(new StorageEvent('storage', { key: MATCHING_URL_KEY }));
    expect([code.url, code.shown, code.visible]).toEqual(['https://example.com/pairings', true, true]);
    localStorage.setItem(hallPairingCodeKey, '{"shown":false}');
    target.dispatchEvent(new StorageEvent('storage', { key: hallPairingCodeKey }));
    expect(code.visible).toBe(false);
    stop();
  });
});
