// The table-side match log: one match, one record per half-turn. Every operation answers a new
// state and leaves its input alone, so the page can write the whole value after each change.
import { dateStamp } from './dates';

export const checkLabels = [
  'エネルギー',
  'サポート',
  'スタジアム貼る',
  'スタジアム使う',
  'にげる',
  'デッキ確認済み',
] as const;
/** Short labels of the per-turn checks 0–4, the history's columns. */
export const checkShortLabels = ['エネ', 'サポ', 'スタ貼', 'スタ使', 'にげる'] as const;
export const checkCount = 6;
/** The standing mark carried into the player's later turns. */
export const deckCheckIndex = 5;
export const turnRecordsPerPlayer = 15;
export const abilitySlots = 8;
export const minAbilityRows = 2;
export const maxAbilityRows = 8;
export const maxAbilityUses = 8;
export const startSides = 6;
export const startHand = 6;
export const narrowNameLength = 30;

export type PlayerName = '先攻' | '後攻';
/** 0 for 先攻, 1 for 後攻. */
export type PlayerIndex = 0 | 1;
export const playerNames: readonly [PlayerName, PlayerName] = ['先攻', '後攻'];

export interface TurnRecord {
  checks: boolean[];
  abilities: number[];
  /** Remaining prizes of [先攻, 後攻] when the record was last written. */
  sides: [number, number];
  /** Hand count of the player whose half-turn this is. */
  handCount: number;
}

/** Field order is the order written. */
export interface MatchLogState {
  playerName: PlayerName;
  playerTurn: number;
  maxReachedTurn: number;
  player1Name: string;
  player2Name: string;
  abilityCount: number;
  aAbilityNames: string[];
  bAbilityNames: string[];
  aMemory: TurnRecord[];
  bMemory: TurnRecord[];
  checks: boolean[];
  abilities: number[];
  remainingSides: [number, number];
  handCounts: [number, number];
}

export function emptyRecord(): TurnRecord {
  return {
    checks: Array<boolean>(checkCount).fill(false),
    abilities: Array<number>(abilitySlots).fill(0),
    sides: [startSides, startSides],
    handCount: 0,
  };
}

/** Never visited: nothing checked, nothing used, no hand count. `sides` plays no part. */
export function isEmptyRecord(record: TurnRecord): boolean {
  return !record.checks.some(Boolean) && record.abilities.every((n) => n === 0) && record.handCount === 0;
}

export function defaultMatchLog(): MatchLogState {
  return {
    playerName: '先攻',
    playerTurn: 1,
    maxReachedTurn: 1,
    player1Name: '',
    player2Name: '',
    abilityCount: minAbilityRows,
    aAbilityNames: Array<string>(abilitySlots).fill(''),
    bAbilityNames: Array<string>(abilitySlots).fill(''),
    aMemory: Array.from({ length: turnRecordsPerPlayer }, emptyRecord),
    bMemory: Array.from({ length: turnRecordsPerPlayer }, emptyRecord),
    checks: Array<boolean>(checkCount).fill(false),
    abilities: Array<number>(abilitySlots).fill(0),
    remainingSides: [startSides, startSides],
    handCounts: [startHand, startHand],
  };
}

// ---- Reading a stored value, field by field -------------------------------------------------

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** Set: true, a non-zero number, a non-empty string, a list or an object. */
export function isSetValue(value: unknown): boolean {
  if (value === true) return true;
  if (typeof value === 'number') return value !== 0 && !Number.isNaN(value);
  if (typeof value === 'string') return value !== '';
  return typeof value === 'object' && value !== null;
}

/** Six checks; a list of eight or more is the older layout whose entries 0, 1, 2, 3, 6, 7 remain. */
export function readChecks(value: unknown): boolean[] {
  const list = Array.isArray(value) ? value : [];
  const picked = list.length >= 8 ? [0, 1, 2, 3, 6, 7].map((i) => list[i]) : list.slice(0, checkCount);
  return Array.from({ length: checkCount }, (_, i) => isSetValue(picked[i]));
}

function readNumbers(value: unknown, length: number, fallback: number): number[] {
  const list = Array.isArray(value) ? value : [];
  return Array.from({ length }, (_, i) => (isNumber(list[i]) ? list[i] : fallback));
}

function readNames(value: unknown): string[] {
  const list = Array.isArray(value) ? value : [];
  return Array.from({ length: abilitySlots }, (_, i) => (typeof list[i] === 'string' ? list[i] : ''));
}

function readPair(value: unknown, fallback: number): [number, number] {
  const [a, b] = readNumbers(value, 2, fallback);
  return [a, b];
}

export function readRecord(value: unknown): TurnRecord {
  if (!isObject(value)) return emptyRecord();
  return {
    checks: readChecks(value.checks),
    abilities: readNumbers(value.abilities, abilitySlots, 0),
    sides: readPair(value.sides, startSides),
    handCount: isNumber(value.handCount) ? value.handCount : 0,
  };
}

function readMemory(value: unknown): TurnRecord[] {
  const list = Array.isArray(value) ? value : [];
  return Array.from({ length: turnRecordsPerPlayer }, (_, i) => readRecord(list[i]));
}

// Turn numbers are whole; they are kept within the stored records so that a damaged value can
// neither point past them nor ask the history for millions of rows.
function readTurn(value: unknown): number {
  if (!isNumber(value) || value < 1) return 1;
  return Math.min(Math.floor(value), turnRecordsPerPlayer);
}

function readAbilityCount(value: unknown): number {
  if (!isNumber(value) || value === 0) return minAbilityRows;
  return Math.min(maxAbilityRows, Math.max(minAbilityRows, Math.round(value)));
}

/** The stored value read field by field: one bad field never costs the others. */
export function readMatchLog(raw: unknown): MatchLogState {
  const state = defaultMatchLog();
  if (!isObject(raw)) return state;
  state.playerName = raw.playerName === '後攻' ? '後攻' : '先攻';
  state.playerTurn = readTurn(raw.playerTurn);
  state.maxReachedTurn = readTurn(raw.maxReachedTurn);
  state.player1Name = typeof raw.player1Name === 'string' ? raw.player1Name : '';
  state.player2Name = typeof raw.player2Name === 'string' ? raw.player2Name : '';
  state.abilityCount = readAbilityCount(raw.abilityCount);
  state.aAbilityNames = readNames(raw.aAbilityNames);
  state.bAbilityNames = readNames(raw.bAbilityNames);
  state.aMemory = readMemory(raw.aMemory);
  state.bMemory = readMemory(raw.bMemory);
  state.checks = readChecks(raw.checks);
  state.abilities = readNumbers(raw.abilities, abilitySlots, 0);
  state.remainingSides = readPair(raw.remainingSides, startSides);
  state.handCounts = readPair(raw.handCounts, startHand);
  return state;
}

// ---- Operations --------------------------------------------------------------------------------

export function currentPlayer(state: MatchLogState): PlayerIndex {
  return state.playerName === '後攻' ? 1 : 0;
}

function memoryOf(state: MatchLogState, player: PlayerIndex): TurnRecord[] {
  return player === 0 ? state.aMemory : state.bMemory;
}

function recordAt(state: MatchLogState, player: PlayerIndex, turn: number): TurnRecord {
  return memoryOf(state, player)[turn - 1] ?? emptyRecord();
}

function copyRecord(record: TurnRecord): TurnRecord {
  return {
    checks: [...record.checks],
    abilities: [...record.abilities],
    sides: [...record.sides],
    handCount: record.handCount,
  };
}

/** The current half-turn's record rewritten from the live values. */
export function keepCurrentRecord(state: MatchLogState): MatchLogState {
  const player = currentPlayer(state);
  const index = state.playerTurn - 1;
  if (index < 0 || index >= turnRecordsPerPlayer) return state;
  const record: TurnRecord = {
    checks: [...state.checks],
    abilities: [...state.abilities],
    sides: [...state.remainingSides],
    handCount: state.handCounts[player],
  };
  const memory = memoryOf(state, player).map((r, i) => (i === index ? record : r));
  return player === 0 ? { ...state, aMemory: memory } : { ...state, bMemory: memory };
}

/** Live values taken from the record of the half-turn entered (prize counts run on). */
function enterHalfTurn(state: MatchLogState): MatchLogState {
  const player = currentPlayer(state);
  const turn = state.playerTurn;
  const record = copyRecord(recordAt(state, player, turn));
  const checks = [...record.checks];
  const handCounts: [number, number] = [...state.handCounts];
  if (!isEmptyRecord(record)) {
    handCounts[player] = record.handCount;
  } else if (turn > 1) {
    // A turn never visited starts from the player's previous turn: its deck check and hand only.
    const previous = recordAt(state, player, turn - 1);
    checks[deckCheckIndex] = previous.checks[deckCheckIndex];
    handCounts[player] = previous.handCount;
  }
  // An empty turn 1 keeps the live hand counter; it becomes the record's hand count.
  return keepCurrentRecord({ ...state, checks, abilities: [...record.abilities], handCounts });
}

/** 次の番 stops at the last stored turn, so no half-turn exists only in memory. */
export function canGoForward(state: MatchLogState): boolean {
  return !(state.playerName === '後攻' && state.playerTurn >= turnRecordsPerPlayer);
}

/** 前の番 exists everywhere but at 先攻 turn 1. */
export function canGoBack(state: MatchLogState): boolean {
  return !(state.playerName === '先攻' && state.playerTurn <= 1);
}

export function nextHalfTurn(state: MatchLogState): MatchLogState {
  if (!canGoForward(state)) return state;
  const kept = keepCurrentRecord(state);
  if (kept.playerName === '先攻') return enterHalfTurn({ ...kept, playerName: '後攻' });
  const playerTurn = kept.playerTurn + 1;
  return enterHalfTurn({
    ...kept,
    playerName: '先攻',
    playerTurn,
    maxReachedTurn: Math.max(kept.maxReachedTurn, playerTurn),
  });
}

export function previousHalfTurn(state: MatchLogState): MatchLogState {
  if (!canGoBack(state)) return state;
  const kept = keepCurrentRecord(state);
  if (kept.playerName === '後攻') return enterHalfTurn({ ...kept, playerName: '先攻' });
  return enterHalfTurn({ ...kept, playerName: '後攻', playerTurn: kept.playerTurn - 1 });
}

export function toggleCheck(state: MatchLogState, index: number): MatchLogState {
  if (index < 0 || index >= checkCount) return state;
  const checks = state.checks.map((c, i) => (i === index ? !c : c));
  return keepCurrentRecord({ ...state, checks });
}

/** + adds without limit; − stops at 0. */
export function changeHand(state: MatchLogState, player: PlayerIndex, delta: 1 | -1): MatchLogState {
  const next = state.handCounts[player] + delta;
  if (next < 0) return state;
  const handCounts: [number, number] = [...state.handCounts];
  handCounts[player] = next;
  return keepCurrentRecord({ ...state, handCounts });
}

/** Taking a prize (−1) puts a card into that player's hand; undoing it (+1) takes it out again. */
export function changePrize(state: MatchLogState, player: PlayerIndex, delta: 1 | -1): MatchLogState {
  const next = state.remainingSides[player] + delta;
  if (next < 0 || next > startSides) return state;
  const remainingSides: [number, number] = [...state.remainingSides];
  remainingSides[player] = next;
  const handCounts: [number, number] = [...state.handCounts];
  handCounts[player] = Math.max(0, handCounts[player] - delta);
  return keepCurrentRecord({ ...state, remainingSides, handCounts });
}

export function changeAbility(state: MatchLogState, slot: number, delta: 1 | -1): MatchLogState {
  if (slot < 0 || slot >= abilitySlots) return state;
  const next = state.abilities[slot] + delta;
  if (next < 0 || next > maxAbilityUses) return state;
  const abilities = state.abilities.map((n, i) => (i === slot ? next : n));
  return keepCurrentRecord({ ...state, abilities });
}

/** Hiding a row keeps its names and counts; they come back with the row. */
export function changeAbilityRows(state: MatchLogState, delta: 1 | -1): MatchLogState {
  const next = state.abilityCount + delta;
  if (next < minAbilityRows || next > maxAbilityRows) return state;
  return keepCurrentRecord({ ...state, abilityCount: next });
}

/** Names belong to the current player. */
export function setAbilityName(state: MatchLogState, slot: number, name: string): MatchLogState {
  if (slot < 0 || slot >= abilitySlots) return state;
  const key = currentPlayer(state) === 0 ? 'aAbilityNames' : 'bAbilityNames';
  const names = state[key].map((n, i) => (i === slot ? name : n));
  return keepCurrentRecord({ ...state, [key]: names });
}

export function setPlayerName(state: MatchLogState, player: PlayerIndex, name: string): MatchLogState {
  return keepCurrentRecord(player === 0 ? { ...state, player1Name: name } : { ...state, player2Name: name });
}

/** Typed name without surrounding spaces, or 先攻 / 後攻. */
export function displayName(state: MatchLogState, player: PlayerIndex): string {
  const typed = (player === 0 ? state.player1Name : state.player2Name).trim();
  return typed || playerNames[player];
}

/** The current player's name for a slot, or its placeholder. */
export function abilityPlaceholder(slot: number): string {
  return `特性 ${slot + 1}`;
}

export function abilityLabel(state: MatchLogState, slot: number): string {
  const names = currentPlayer(state) === 0 ? state.aAbilityNames : state.bAbilityNames;
  return names[slot]?.trim() || abilityPlaceholder(slot);
}

// ---- History ---------------------------------------------------------------------------------------

export interface HistoryRow {
  turn: number;
  records: [TurnRecord, TurnRecord];
  /** Per player: the half-turn was reached. One ahead of the current is only a stored default. */
  played: [boolean, boolean];
  current: boolean;
}

/** Half-turns in playing order: 先攻 T1, 後攻 T1, 先攻 T2, … */
function halfTurnIndex(player: PlayerIndex, turn: number): number {
  return (turn - 1) * 2 + player;
}

/** Every half-turn up to the current one was passed through; a later one counts once it holds something. */
function wasPlayed(state: MatchLogState, player: PlayerIndex, turn: number): boolean {
  if (halfTurnIndex(player, turn) <= halfTurnIndex(currentPlayer(state), state.playerTurn)) return true;
  return !isEmptyRecord(recordAt(state, player, turn));
}

/** Rows up to the highest turn reached or recorded (at least one), newest first. */
export function historyRows(state: MatchLogState): HistoryRow[] {
  let last = Math.max(1, state.maxReachedTurn);
  for (let turn = turnRecordsPerPlayer; turn > last; turn--) {
    if (!isEmptyRecord(recordAt(state, 0, turn)) || !isEmptyRecord(recordAt(state, 1, turn))) {
      last = turn;
      break;
    }
  }
  const rows: HistoryRow[] = [];
  for (let turn = last; turn >= 1; turn--) {
    rows.push({
      turn,
      records: [recordAt(state, 0, turn), recordAt(state, 1, turn)],
      played: [wasPlayed(state, 0, turn), wasPlayed(state, 1, turn)],
      current: turn === state.playerTurn,
    });
  }
  return rows;
}

/** Whether any of the player's records carries the deck check. */
export function deckCheckedAnywhere(state: MatchLogState, player: PlayerIndex): boolean {
  return memoryOf(state, player).some((r) => r.checks[deckCheckIndex]);
}

// ---- Export -----------------------------------------------------------------------------------------

export interface HalfTurn {
  turn: number;
  player: PlayerIndex;
  record: TurnRecord;
}

/** The half-turns the history shows as played, in playing order: 先攻 T1, 後攻 T1, 先攻 T2, … */
export function playedHalfTurns(state: MatchLogState): HalfTurn[] {
  const turns: HalfTurn[] = [];
  for (const row of historyRows(state).reverse()) {
    for (const player of [0, 1] as const) {
      if (row.played[player]) turns.push({ turn: row.turn, player, record: row.records[player] });
    }
  }
  return turns;
}

/** The typed name with its side, or the side alone: 「Sato（先攻）」, 「後攻」. */
export function sideLabel(state: MatchLogState, player: PlayerIndex): string {
  const typed = (player === 0 ? state.player1Name : state.player2Name).trim();
  return typed ? `${typed}（${playerNames[player]}）` : playerNames[player];
}

/** The abilities the player used in a record, under the player's own names: 「かがやく×2」. */
export function usedAbilities(state: MatchLogState, player: PlayerIndex, record: TurnRecord): string[] {
  const names = player === 0 ? state.aAbilityNames : state.bAbilityNames;
  return record.abilities.flatMap((uses, slot) =>
    uses > 0 ? [`${names[slot]?.trim() || abilityPlaceholder(slot)}×${uses}`] : [],
  );
}

/** The match for a chat, one line per half-turn played. */
export function matchLogText(state: MatchLogState): string {
  const lines = [
    `試合記録：${sideLabel(state, 0)} 対 ${sideLabel(state, 1)}`,
    `現在：ターン${state.playerTurn} ${sideLabel(state, currentPlayer(state))}`,
    '',
  ];
  for (const { turn, player, record } of playedHalfTurns(state)) {
    const checks = checkLabels.filter((_, i) => record.checks[i]);
    const parts = [
      checks.length > 0 ? checks.join('、') : 'チェックなし',
      `手札${record.handCount}枚`,
      `サイド残り${record.sides[player]}`,
      ...usedAbilities(state, player, record),
    ];
    lines.push(`T${turn} ${sideLabel(state, player)}：${parts.join('｜')}`);
  }
  return lines.join('\n');
}

/** The name an export suggests, dated with the day it is made: match-log-2026-09-06. */
export function matchLogFileName(now: number): string {
  return `match-log-${dateStamp(now)}`;
}
