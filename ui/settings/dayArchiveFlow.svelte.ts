// The settings page's save and restore of the day: which step is running, what to say, and the
// restore waiting for the user's yes. The file dialogs, storage and the reload are passed in.
import type { OpenAnswer, SaveAnswer } from '../frame/files';
import {
  archiveFileName,
  archiveGroups,
  archivePieces,
  buildArchive,
  checkArchive,
  planRow,
  readStored,
  removedKeys,
  writeAll,
  writeFailure,
  type DayArchive,
  type RestorePlan,
  type StorageLike,
} from './dayArchive';

export interface DayArchiveDeps {
  storage: () => StorageLike | null;
  session: () => Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
  save: (name: string, kind: 'json', text: string) => Promise<SaveAnswer>;
  open: (kind: 'json') => Promise<OpenAnswer>;
  now: () => Date;
  version: string;
  /** Starts the program's page afresh, on the settings page. */
  reload: () => void;
}

/** Carries the outcome across the reload, for this run only. */
export const restoredFlagKey = 'varnel:day-restored';

export type Busy = 'saving' | 'opening' | 'restoring';
export type Status = { tone: 'done' | 'info' | 'error'; text: string };
export interface PendingRestore {
  fileName: string;
  archive: DayArchive;
  plan: RestorePlan;
}

/** Work between two yields, in ms: well inside a frame's worth of the user's patience. */
const frameBudget = 30;

/** Lets the browser draw (the busy button) before a long step runs. */
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(resolve, 0));
    else setTimeout(resolve, 0);
  });
}

function reason(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class DayArchiveFlow {
  busy: Busy | null = $state(null);
  status: Status | null = $state(null);
  pending: PendingRestore | null = $state.raw(null);

  constructor(private readonly deps: DayArchiveDeps) {
    try {
      const session = deps.session();
      const restored = session?.getItem(restoredFlagKey);
      if (restored) {
        session?.removeItem(restoredFlagKey);
        this.status = { tone: 'done', text: `「${restored}」から復元しました` };
      }
    } catch {
      // No session storage: the page simply does not repeat the outcome.
    }
  }

  async save(): Promise<void> {
    if (this.busy) return;
    this.busy = 'saving';
    this.status = null;
    try {
      const storage = this.deps.storage();
      if (!storage) {
        this.status = { tone: 'error', text: '保存領域が使えないため保存できません' };
        return;
      }
      await nextFrame();
      const now = this.deps.now();
      const pieces: string[] = [];
      let since = performance.now();
      for (const piece of archivePieces(buildArchive(storage, this.deps.version, now))) {
        pieces.push(piece);
        if (performance.now() - since > frameBudget) {
          await nextFrame();
          since = performance.now();
        }
      }
      const text = pieces.join('');
      const answer = await this.deps.save(archiveFileName(now), 'json', text);
      this.status =
        answer.status === 'saved'
          ? { tone: 'done', text: `「${answer.name}」に保存しました` }
          : { tone: 'info', text: '保存をキャンセルしました' };
    } catch (error) {
      this.status = { tone: 'error', text: `保存できませんでした（${reason(error)}）` };
    } finally {
      this.busy = null;
    }
  }

  /** Reads and checks a file, then waits for the user's yes; nothing is written here. */
  async open(): Promise<void> {
    if (this.busy) return;
    this.busy = 'opening';
    this.status = null;
    try {
      const storage = this.deps.storage();
      if (!storage) {
        this.status = { tone: 'error', text: '保存領域が使えないため復元できません' };
        return;
      }
      const answer = await this.deps.open('json');
      if (answer.status !== 'opened') {
        this.status = { tone: 'info', text: '復元をキャンセルしました' };
        return;
      }
      await nextFrame();
      const check = checkArchive(answer.text);
      if (!check.ok) {
        this.status = { tone: 'error', text: `「${answer.name}」は復元できません：${check.message}` };
        return;
      }
      await nextFrame();
      const current = readStored(storage);
      const rows = [];
      for (const group of archiveGroups) {
        rows.push(planRow(group, check.archive, current));
        await nextFrame();
      }
      const plan = { rows, removed: removedKeys(check.archive, current) };
      this.pending = { fileName: answer.name, archive: check.archive, plan };
    } catch (error) {
      this.status = { tone: 'error', text: `ファイルを読み込めませんでした（${reason(error)}）` };
    } finally {
      this.busy = null;
    }
  }

  cancel(): void {
    if (!this.pending || this.busy) return;
    this.pending = null;
    this.status = { tone: 'info', text: '復元をキャンセルしました' };
  }

  /** Writes every key in one step, or none; on success the page starts afresh from the restored values. */
  async confirm(): Promise<void> {
    const pending = this.pending;
    const storage = this.deps.storage();
    if (!pending || this.busy || !storage) return;
    this.busy = 'restoring';
    await nextFrame();
    const result = writeAll(storage, pending.archive.keys);
    if (result.ok) {
      try {
        this.deps.session()?.setItem(restoredFlagKey, pending.fileName);
      } catch {
        // The data is restored; only the message after the reload is lost.
      }
      this.deps.reload();
      return;
    }
    this.busy = null;
    this.pending = null;
    const kept = result.rolledBack ? 'データは元のままです' : '一部のデータを元に戻せなかった可能性があります';
    this.status = { tone: 'error', text: `復元できませんでした（${writeFailure(result.error)}）。${kept}` };
  }
}
