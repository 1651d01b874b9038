// Files that leave or enter the program. In the desktop program the host's own dialogs choose the
// place; in a plain browser (the development server) a download and a file picker stand in.
import { host, isDesktop, type FileKind, type OpenAnswer, type SaveAnswer } from './host';

export type { FileKind, OpenAnswer, SaveAnswer };

// The host refuses more than this; checked here too so the page can say so before a round trip.
export const MAX_FILE_BYTES = 32 * 1024 * 1024;

const mimeTypes: Record<FileKind, string> = {
  csv: 'text/csv;charset=utf-8',
  json: 'application/json',
  text: 'text/plain;charset=utf-8',
};
const extensions: Record<FileKind, string> = { csv: '.csv', json: '.json', text: '.txt' };

/** The name with the kind's extension, as the host will suggest it. */
export function withExtension(name: string, kind: FileKind): string {
  const ext = extensions[kind];
  return name.toLowerCase().endsWith(ext) ? name : name + ext;
}

export class FileTooLargeError extends Error {
  constructor() {
    super('ファイルが大きすぎます（32MBまで）');
  }
}

/** UTF-8 bytes of `text`, counted only where the limit could be reached (a unit is at most 3 bytes). */
function utf8Length(text: string): number {
  return text.length * 3 <= MAX_FILE_BYTES ? text.length : new Blob([text]).size;
}

/** Saves `text` as UTF-8 under a name the user confirms; rejects with the host's reason on failure. */
export async function saveTextFile(name: string, kind: FileKind, text: string): Promise<SaveAnswer> {
  if (utf8Length(text) > MAX_FILE_BYTES) throw new FileTooLargeError();
  if (isDesktop()) return host.saveFile(name, kind, text);
  const url = URL.createObjectURL(new Blob([text], { type: mimeTypes[kind] }));
  try {
    const a = document.createElement('a');
    a.href = url;
    a.download = withExtension(name, kind);
    a.click();
  } finally {
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return { status: 'saved', name: withExtension(name, kind) };
}

/** Reads a UTF-8 file the user picks; 'cancelled' when they pick none. */
export async function openTextFile(kind: FileKind): Promise<OpenAnswer> {
  if (isDesktop()) return host.openFile(kind);
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = `${extensions[kind]},${mimeTypes[kind].split(';')[0]}`;
  const file = await new Promise<File | null>((resolve) => {
    input.addEventListener('change', () => resolve(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => resolve(null), { once: true });
    input.click();
  });
  if (!file) return { status: 'cancelled' };
  if (file.size > MAX_FILE_BYTES) throw new FileTooLargeError();
  return { status: 'opened', name: file.name, text: await file.text() };
}
