// The ruling log as a spreadsheet: one row per entry, the share text last, exactly as the entry shares it.
import { csvText, csvTextInSlices } from './csv';
import { classificationText, dateTime, maxPlayers, writtenExtension, type RulingEntry } from './ruling';

const playerColumns = Array.from({ length: maxPlayers }, (_, i) => [
  `選手${i + 1}`,
  `選手${i + 1}ペナルティ`,
  `選手${i + 1}備考`,
]).flat();

export const rulingCsvHeader: readonly string[] = [
  '日時',
  '種類',
  'ラウンド',
  '卓番',
  '延長',
  ...playerColumns,
  '分類',
  '事象',
  '修復',
  'メモ',
  '共有テキスト',
];

/**
 * One entry's cells in the header's order. A column the entry's mode does not have stays empty, even
 * when the form still holds a value from the other mode; an entry without its form fills only the
 * columns the entry itself carries.
 */
export function rulingCsvRow(entry: RulingEntry): string[] {
  const draft = entry.draft;
  const ruling = entry.type === 'ruling' && draft !== undefined;
  const memo = entry.type === 'memo' && draft !== undefined;
  let extension = '';
  if (ruling) {
    const minutes = writtenExtension(draft);
    if (!draft.hasExtension) extension = 'なし';
    else if (minutes !== null) extension = `${minutes}分`;
  }
  const players = Array.from({ length: maxPlayers }, (_, i) => {
    const player = draft?.players[i];
    if (!player) return ['', '', ''];
    return [player.name.trim(), ruling ? player.penalty : '', player.note.trim()];
  }).flat();
  return [
    dateTime(entry.timestamp),
    entry.type === 'memo' ? 'メモ' : '裁定',
    entry.matchType,
    entry.tableNumber,
    extension,
    ...players,
    ruling ? classificationText(draft) : '',
    ruling ? draft.incident.trim() : '',
    ruling ? draft.remedy.trim() : '',
    memo ? draft.memoText.trim() : '',
    entry.text,
  ];
}

/** The whole file at once. */
export function rulingCsv(log: readonly RulingEntry[]): string {
  return csvText(rulingCsvHeader, log.map(rulingCsvRow));
}

/** The same file, pausing between slices of entries. */
export function rulingCsvInSlices(log: readonly RulingEntry[], pause: () => Promise<void>): Promise<string> {
  return csvTextInSlices(rulingCsvHeader, log, rulingCsvRow, pause);
}
