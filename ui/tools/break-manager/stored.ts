// The stored rota: tolerant reading field by field, and the document written whole.
import type { BreakEntry } from './schedule';

export const BREAK_SCHEDULE_KEY = 'varnel:break-schedule';

export interface BreakScheduleDoc {
  namesInput: string;
  roundStart: number | null;
  roundEnd: number | null;
  multiBreak: boolean;
  schedule: BreakEntry[];
}

export const DEFAULT_ROUND_START = 2;
export const DEFAULT_ROUND_END = 6;

export function defaultBreakSchedule(): BreakScheduleDoc {
  return {
    namesInput: '',
    roundStart: DEFAULT_ROUND_START,
    roundEnd: DEFAULT_ROUND_END,
    multiBreak: false,
    schedule: [],
  };
}

function isEntry(value: unknown): value is BreakEntry {
  if (typeof value !== 'object' || value === null) return false;
  const { name, round } = value as Record<string, unknown>;
  return typeof name === 'string' && typeof round === 'number' && Number.isFinite(round);
}

function roundField(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

/** Any parsed JSON (or nothing) to a document; each wrong field takes its default. */
export function readBreakSchedule(raw: unknown): BreakScheduleDoc {
  const doc = defaultBreakSchedule();
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return doc;
  const fields = raw as Record<string, unknown>;
  if (typeof fields.namesInput === 'string') doc.namesInput = fields.namesInput;
  doc.roundStart = roundField(fields.roundStart, DEFAULT_ROUND_START);
  doc.roundEnd = roundField(fields.roundEnd, DEFAULT_ROUND_END);
  if (typeof fields.multiBreak === 'boolean') doc.multiBreak = fields.multiBreak;
  if (Array.isArray(fields.schedule)) {
    // Broken entries are dropped one by one; the rest of the rota survives.
    doc.schedule = fields.schedule.filter(isEntry).map(({ name, round }) => ({ name, round }));
  }
  return doc;
}

/** The document in its written field order. */
export function breakScheduleDoc(doc: BreakScheduleDoc): BreakScheduleDoc {
  return {
    namesInput: doc.namesInput,
    roundStart: doc.roundStart,
    roundEnd: doc.roundEnd,
    multiBreak: doc.multiBreak,
    schedule: doc.schedule.map(({ name, round }) => ({ name, round })),
  };
}
