// The pairing sheet's address as a QR code on the big screen: which address may be shown, the
// code's modules as one SVG path, and whether the view shows it. Pure apart from storage.
import { readJson, writeJson } from '../../frame/storage';
import { loadSavedPairingUrl, pairingUrlError } from '../../tools/matching/pairing';

export const hallPairingCodeKey = 'varnel:hall-pairing-code';

/** Modules of light margin around the code, as the standard asks: readers need it to find the code. */
export const quietZone = 4;

/** The address to encode: the saved one only if the pairing page itself would take it. */
export function pairingCodeUrl(saved: string | null | undefined): string | null {
  if (typeof saved !== 'string' || saved === '') return null;
  return pairingUrlError(saved) === '' ? saved : null;
}

/** The saved pairing-sheet address fit to encode, or null. */
export function loadPairingCodeUrl(): string | null {
  return pairingCodeUrl(loadSavedPairingUrl());
}

/** "example.com:8443" for the caption; the address is known to parse. */
export function captionHost(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return '';
  }
}

/** A module matrix as the encoder gives it: `size` × `size`, row by row, 1 for dark. */
export interface ModuleMatrix {
  size: number;
  data: ArrayLike<number>;
}

/**
 * The dark modules as one path in module units, the quiet zone around them: each run of dark
 * modules in a row is one rectangle, so a code is a few hundred commands rather than thousands.
 */
export function modulePath(matrix: ModuleMatrix, quiet = quietZone): { side: number; d: string } {
  const { size, data } = matrix;
  const parts: string[] = [];
  for (let row = 0; row < size; row++) {
    for (let col = 0; col < size;) {
      if (!data[row * size + col]) {
        col++;
        continue;
      }
      const start = col;
      while (col < size && data[row * size + col]) col++;
      parts.push(`M${start + quiet} ${row + quiet}h${col - start}v1h-${col - start}z`);
    }
  }
  return { side: size + 2 * quiet, d: parts.join('') };
}

/** Whether the view shows the code; anything stored but `{ "shown": true }` reads as hidden. */
export function loadCodeShown(): boolean {
  const raw = readJson(hallPairingCodeKey, null);
  return typeof raw === 'object' && raw !== null && (raw as Record<string, unknown>).shown === true;
}

export function saveCodeShown(shown: boolean): void {
  writeJson(hallPairingCodeKey, { shown });
}
