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

// A UTF-16 code unit is at most three bytes of UTF-8: a shorter text needs no count, which for a
// file of a few megabytes would hold the page for a good part of a frame.
function mayExceed(text: string): boolean {
  return text.length * 3 > MAX_FILE_BYTES;
}

/** Saves `text` as UTF-8 under a name the user confirms; rejects with the host's reason on failure. */
export async function saveTextFile(name: string, kind: FileKind, text: string): Promise<SaveAnswer> {
  if (mayExceed(text) && new Blob([text]).size > MAX_FILE_BYTES) throw new FileTooLargeError();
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
