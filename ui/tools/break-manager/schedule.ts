// Break rota: name parsing, fair generation, swaps and the share text. No DOM, no storage.

export interface BreakEntry {
  name: string;
  round: number;
}

/** Uniform numbers in [0, 1). */
export type RandomSource = () => number;

/** One card of the rota panel: a round and its entries in schedule order. */
export interface RotaRound {
  round: number;
  entries: BreakEntry[];
}

// Comma, line feed, tab, or a run of two or more white-space characters (U+3000 included).
const NAME_SEPARATOR = /[,\n\t]|\s{2,}/u;

/** The staff list: unique names in order of first appearance. */
export function parseStaffNames(text: string): string[] {
  const seen = new Set<string>();
  const names: string[] = [];
  for (const piece of text.split(NAME_SEPARATOR)) {
    const name = piece.trim();
    if (name === '' || seen.has(name)) continue;
    seen.add(name);
    names.push(name);
  }
  return names;
}

/** Fisher-Yates on a copy: k − 1 draws for k items. */
export function shuffle<T>(items: readonly T[], random: RandomSource = Math.random): T[] {
  const out = items.slice();
  for (let i = out.length - 1; i >= 1; i--) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

export const ROUND_MIN = 1;
export const ROUND_MAX = 99;

/**
 * The whole rounds a pair of range fields stands for. An empty field (null) or a non-number gives
 * no rounds; a fraction keeps only the whole rounds inside the range (2.5 to 6 is 3 to 6); values
 * beyond 1 and 99 count as 1 and 99, so a typed 100000 cannot ask for a rota of that size.
 */
export function effectiveRange(start: number | null, end: number | null): { start: number; end: number } | null {
  if (typeof start !== 'number' || typeof end !== 'number') return null;
  if (!Number.isFinite(start) || !Number.isFinite(end)) return null;
  const clamp = (v: number) => Math.min(ROUND_MAX, Math.max(ROUND_MIN, v));
  return { start: clamp(Math.ceil(start)), end: clamp(Math.floor(end)) };
}

/** The round list of a pair of range fields (empty when either is empty or start > end). */
export function roundList(start: number | null, end: number | null): number[] {
  const range = effectiveRange(start, end);
  if (!range) return [];
  const rounds: number[] = [];
  for (let r = range.start; r <= range.end; r++) rounds.push(r);
  return rounds;
}

/** Multi-break mode only when asked for and there are more rounds than people. */
export function usesMultiBreak(staffCount: number, roundCount: number, multiBreak: boolean): boolean {
  return multiBreak && roundCount > staffCount && staffCount >= 1;
}

/** A fresh rota; empty when there is nobody or no round. */
export function generateBreakSchedule(
  staff: readonly string[],
  rounds: readonly number[],
  multiBreak: boolean,
  random: RandomSource = Math.random,
): BreakEntry[] {
  if (staff.length === 0 || rounds.length === 0) return [];
  return usesMultiBreak(staff.length, rounds.length, multiBreak)
    ? multiBreakSchedule(staff, rounds, random)
    : oneBreakSchedule(staff, rounds, random);
}

function oneBreakSchedule(staff: readonly string[], rounds: readonly number[], random: RandomSource): BreakEntry[] {
  return shuffle(staff, random).map((name, i) => ({ name, round: rounds[i % rounds.length] }));
}

function multiBreakSchedule(staff: readonly string[], rounds: readonly number[], random: RandomSource): BreakEntry[] {
  const assigned = new Map<string, number[]>(staff.map((name) => [name, []]));
  const schedule: BreakEntry[] = [];
  for (const r of rounds) {
    let fewest = Infinity;
    for (const held of assigned.values()) fewest = Math.min(fewest, held.length);
    const group = shuffle(
      staff.filter((name) => assigned.get(name)!.length === fewest),
      random,
    );
    const rested = group.filter((name) => !assigned.get(name)!.some((other) => Math.abs(other - r) === 1));
    const pick = rested.length > 0 ? rested[0] : group[0];
    schedule.push({ name: pick, round: r });
    assigned.get(pick)!.push(r);
  }
  return schedule;
}

export function sameEntry(a: BreakEntry | null | undefined, b: BreakEntry | null | undefined): boolean {
  return !!a && !!b && a.name === b.name && a.round === b.round;
}

/**
 * A tap on an entry: selects it, deselects it, or exchanges the rounds of the selected entry and
 * this one. The schedule's order never changes.
 */
export function tapBreakEntry(
  schedule: readonly BreakEntry[],
  selected: BreakEntry | null,
  tapped: BreakEntry,
): { schedule: BreakEntry[]; selected: BreakEntry | null } {
  const copy = schedule.map((entry) => ({ ...entry }));
  if (!selected) return { schedule: copy, selected: { ...tapped } };
  if (sameEntry(selected, tapped)) return { schedule: copy, selected: null };
  const from = copy.findIndex((entry) => sameEntry(entry, selected));
  const to = copy.findIndex((entry) => sameEntry(entry, tapped));
  // A selection left over from a rota that no longer holds it: start again from the tapped one.
  if (from < 0 || to < 0) return { schedule: copy, selected: to < 0 ? null : { ...tapped } };
  copy[from].round = tapped.round;
  copy[to].round = selected.round;
  return { schedule: copy, selected: null };
}

/** The rota panel: every round of the range with its entries; entries outside it are left out. */
export function rotaView(schedule: readonly BreakEntry[], rounds: readonly number[]): RotaRound[] {
  const byRound = new Map<number, BreakEntry[]>(rounds.map((r) => [r, []]));
  for (const entry of schedule) byRound.get(entry.round)?.push(entry);
  return rounds.map((round) => ({ round, entries: byRound.get(round)! }));
}

export const BREAK_SHARE_TITLE = '休憩スケジュール';

/** The share text of a rota view, or of a schedule seen through a range of round fields. */
export function breakShareText(view: readonly RotaRound[]): string;
export function breakShareText(
  schedule: readonly BreakEntry[],
  roundStart: number | null,
  roundEnd: number | null,
): string;
export function breakShareText(
  rota: readonly RotaRound[] | readonly BreakEntry[],
  roundStart?: number | null,
  roundEnd?: number | null,
): string {
  const view =
    roundStart === undefined
      ? (rota as readonly RotaRound[])
      : rotaView(rota as readonly BreakEntry[], roundList(roundStart, roundEnd ?? null));
  const lines = [BREAK_SHARE_TITLE];
  for (const { round, entries } of view) {
    for (const entry of entries) lines.push(`R${round} - ${entry.name}`);
  }
  return lines.join('\n');
}
