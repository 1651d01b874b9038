// The table extensions of the timer's current round, observable. Every change is written at once;
// the alert controller follows the main countdown for it and announces each end.
import {
  type ExtensionState,
  type ExtensionView,
  type MainSnapshot,
  type RoundClock,
  type TableExtension,
  extensionViews,
  extensionsFor,
  followMain,
  withExtension,
  withNotified,
  withoutSource,
  withoutTable,
} from './tableExtensions';
import {
  loadStoredTableExtensions,
  loadTableExtensions,
  saveTableExtensions,
  tableExtensionsKey,
} from './tableExtensionState';
import { type TimerStore, timerStore } from './timerStore.svelte';

export class TableExtensionStore {
  state = $state.raw<ExtensionState>({ round: 1, carriedMs: 0, extensions: [] });

  constructor(
    private readonly timer: TimerStore = timerStore,
    initial: ExtensionState = loadTableExtensions(timer.round),
  ) {
    this.state = initial;
  }

  /** The current round's extensions; a list left from another round counts as none. */
  get extensions(): TableExtension[] {
    return extensionsFor(this.state, this.timer.round);
  }

  get clock(): RoundClock {
    return {
      timers: this.timer.timers,
      baseSeconds: this.timer.baseSeconds,
      carriedMs: this.state.round === this.timer.round ? this.state.carriedMs : 0,
    };
  }

  views(now: number = Date.now()): ExtensionView[] {
    return extensionViews(this.extensions, this.clock, now);
  }

  /** Gives `table` an extension by hand, replacing one it has. */
  add(table: number, minutes: number, now: number = Date.now()): void {
    this.write(withExtension(this.state, this.timer.round, { table, minutes, source: null }, this.clock, now));
  }

  remove(table: number): void {
    this.write(withoutTable(this.state, this.timer.round, table));
  }

  /**
   * A ruling entry was saved: what it gave before is taken back, and what it gives now (if
   * anything) is added for the current round.
   */
  fromRuling(source: string, given: { table: number; minutes: number } | null, now: number = Date.now()): void {
    const round = this.timer.round;
    const next = given
      ? withExtension(this.state, round, { ...given, source }, this.clock, now)
      : withoutSource(this.state, round, source);
    this.write(next);
  }

  markNotified(table: number): void {
    this.write(withNotified(this.state, table));
  }

  /**
   * The main countdown changed (see followMain). A list of another round hears only that the
   * countdown started over: the timers it was counted on are gone.
   */
  followMain(before: MainSnapshot, after: MainSnapshot, now: number = Date.now()): void {
    const fresh = after.entry?.startedAt == null && after.entry?.pausedRemaining == null;
    if (this.state.round !== this.timer.round && !fresh) return;
    this.write(followMain(this.state, before, after, now));
  }

  /**
   * Follows the list another window writes: the hall window only shows it, the main window keeps
   * it. Storage events reach only the other windows, so the writer never reads itself back.
   * Answers a stop.
   */
  followStorage(target: Pick<Window, 'addEventListener' | 'removeEventListener'> = window): () => void {
    const onStorage = (event: StorageEvent) => {
      if (event.key === tableExtensionsKey || event.key === null)
        this.state = loadStoredTableExtensions(this.timer.round);
    };
    target.addEventListener('storage', onStorage);
    return () => target.removeEventListener('storage', onStorage);
  }

  private write(next: ExtensionState): void {
    if (next === this.state) return;
    this.state = next;
    saveTableExtensions(next);
  }
}

/** The program's one list, over the program's one timer. */
export const tableExtensions = new TableExtensionStore();
