// What an export shows after the system's save dialog: the file's name, nothing (cancelled) or the
// reason it failed. Never a success that did not happen.
import type { SaveAnswer } from '../frame/files';

export type ExportOutcome =
  { kind: 'idle' } | { kind: 'busy' } | { kind: 'saved'; message: string } | { kind: 'failed'; message: string };

export function savedOutcome(answer: SaveAnswer): ExportOutcome {
  if (answer.status !== 'saved') return { kind: 'idle' };
  return { kind: 'saved', message: `${answer.name} に保存しました` };
}

/** The host's reason as it gave it; a rejection without one still reads as a failure. */
export function failedOutcome(error: unknown): ExportOutcome {
  const reason = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return { kind: 'failed', message: reason ? `保存できませんでした：${reason}` : '保存できませんでした' };
}
