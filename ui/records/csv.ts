// CSV files of the records, for spreadsheets: UTF-8 with a byte-order mark (Excel in Japanese reads a
// file without one as Shift_JIS), CRLF line ends, quoting by papaparse. Loaded only for an export.
import { unparse } from 'papaparse';

export const byteOrderMark = '\uFEFF';

// A cell that starts like a formula is run by the spreadsheet; a leading apostrophe keeps it text.
// papaparse's own pattern misses a formula followed by a line break, hence this one.
const formulaStart = /^[=+\-@\t\r]/;

const options = { newline: '\r\n', escapeFormulae: formulaStart };

/** Rows as CSV lines, CRLF between them and none after the last. */
function lines(rows: readonly (readonly string[])[]): string {
  return unparse(rows as string[][], options);
}

/** The whole file: mark, header row, one row per record. */
export function csvText(header: readonly string[], rows: readonly (readonly string[])[]): string {
  return byteOrderMark + lines([header, ...rows]);
}

/**
 * The same file built a slice of rows at a time, calling `pause` between slices so a long log never
 * holds the page for long.
 */
export async function csvTextInSlices<T>(
  header: readonly string[],
  items: readonly T[],
  row: (item: T) => string[],
  pause: () => Promise<void>,
  sliceSize = 250,
): Promise<string> {
  const parts = [byteOrderMark + lines([header])];
  for (let start = 0; start < items.length; start += sliceSize) {
    if (start > 0) await pause();
    parts.push(lines(items.slice(start, start + sliceSize).map(row)));
  }
  return parts.join('\r\n');
}
