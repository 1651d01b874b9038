import { describe, expect, it, vi } from 'vitest';
import { FileTooLargeError, type FileKind, type SaveAnswer } from '../frame/files';
import { FileExport } from './fileExport.svelte';

const dialog = () => vi.fn<(name: string, kind: FileKind, text: string) => Promise<SaveAnswer>>();

describe('an export', () => {
  it.each<[string, () => Promise<SaveAnswer>, () => Promise<string>, FileExport['outcome']]>([
    [
      'saved under the name the host answers',
      async () => ({ status: 'saved', name: 'ruling-log-2026-09-06.csv' }),
      async () => 'a,b',
      { kind: 'saved', message: 'ruling-log-2026-09-06.csv に保存しました' },
    ],
    ['cancelled: shows nothing', async () => ({ status: 'cancelled' }), async () => 'a,b', { kind: 'idle' }],
    [
      "refused: the host's reason",
      () => Promise.reject(new Error('permission denied')),
      async () => 'a,b',
      { kind: 'failed', message: '保存できませんでした：permission denied' },
    ],
    [
      'refused without a reason',
      () => Promise.reject(undefined),
      async () => 'a,b',
      { kind: 'failed', message: '保存できませんでした' },
    ],
    [
      'a file too large is never offered to the dialog',
      () => Promise.reject(new FileTooLargeError()),
      async () => 'a,b',
      { kind: 'failed', message: '保存できませんでした：ファイルが大きすぎます（32MBまで）' },
    ],
    [
      'a text that could not be built',
      async () => ({ status: 'saved', name: 'x' }),
      () => Promise.reject(new Error('broken')),
      { kind: 'failed', message: '保存できませんでした：broken' },
    ],
  ])('%s', async (_, answer, build, outcome) => {
    const saveTextFile = dialog().mockImplementation(answer);
    const file = new FileExport(saveTextFile);
    await file.save('ruling-log-2026-09-06', 'csv', build);
    expect(file.outcome).toEqual(outcome);
    expect(saveTextFile.mock.calls.length).toBeLessThanOrEqual(1);
  });

  it('saves the built text once, ignoring presses while busy, and clears a failure on the next try', async () => {
    const saveTextFile = dialog().mockRejectedValueOnce(new Error('disk full'));
    const file = new FileExport(saveTextFile);
    await file.save('a', 'csv', async () => 'x');
    expect(file.outcome.kind).toBe('failed');

    let finish = (_: string) => {};
    saveTextFile.mockResolvedValue({ status: 'cancelled' });
    const first = file.save('a', 'csv', () => new Promise((resolve) => (finish = resolve)));
    expect(file.busy).toBe(true);
    await file.save('a', 'csv', async () => 'second');
    finish('first');
    await first;
    expect(saveTextFile.mock.calls.map((c) => c[2])).toEqual(['x', 'first']);
    expect(file.outcome).toEqual({ kind: 'idle' });
  });
});
