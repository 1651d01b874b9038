// One export at a time: the text is built (lazily, it may take a while), then handed to the save dialog.
import { saveTextFile, type FileKind } from '../frame/files';
import { failedOutcome, savedOutcome, type ExportOutcome } from './fileExport';

export class FileExport {
  outcome: ExportOutcome = $state({ kind: 'idle' });

  constructor(private readonly saveFile: typeof saveTextFile = saveTextFile) {}

  get busy(): boolean {
    return this.outcome.kind === 'busy';
  }

  async save(name: string, kind: FileKind, build: () => Promise<string>): Promise<void> {
    if (this.busy) return;
    this.outcome = { kind: 'busy' };
    try {
      const text = await build();
      // Handing a long text to the host copies it whole: a task of its own, after the last slice.
      await nextTask();
      this.outcome = savedOutcome(await this.saveFile(name, kind, text));
    } catch (error) {
      this.outcome = failedOutcome(error);
    }
  }
}

/** Lets the page draw a frame before the next slice of work. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
