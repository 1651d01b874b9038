// What the venue network shows on screen, and the calls that change it. Always loaded and small:
// the sync engine (Yjs, the documents, the clock's offset) is a chunk fetched only when this laptop
// hosts or joins a session, so a laptop that never does so loads none of it.
import { invoke, isDesktop } from '../frame/host';
import { readJson, removeKey, writeJson } from '../frame/storage';
import type { MatchLogState } from '../records/matchLog';

/** The session this laptop was in when the program last ran, to take up again at start. */
export const venueSessionKey = 'varnel:venue-session';
/** The session's documents as this laptop last held them (the engine keeps them). */
export const venueDocsKey = 'varnel:venue-docs';

/** The table whose match log this laptop shares, kept while the session lasts. */
export const venueTableKey = 'varnel:venue-table';

export type StoredSession = { mode: 'hosting' } | { mode: 'joined'; code: string };

/** The stored session, or null for anything that is not one. */
export function readStoredSession(raw: unknown): StoredSession | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const v = raw as Record<string, unknown>;
  if (v.mode === 'hosting') return { mode: 'hosting' };
  if (v.mode === 'joined' && typeof v.code === 'string' && v.code.trim() !== '' && v.code.length <= 256)
    return { mode: 'joined', code: v.code.trim() };
  return null;
}

/** The stored table number, or null for anything that is not one. */
export function readStoredTable(raw: unknown): number | null {
  return typeof raw === 'number' && Number.isInteger(raw) && raw >= 1 && raw <= maxTableNumber ? raw : null;
}

/** Table numbers run 1 to this (the channel names allow no more). */
export const maxTableNumber = 9999;

/**
 * off: no table named (or no right to write one); waiting: the session's copy is not known yet;
 * shared: bound; conflict: the session holds another match for the table, and the user chooses.
 */
export type TableShare = 'off' | 'waiting' | 'shared' | 'conflict';

/** One table's match log as the session holds it. */
export interface TableLog {
  table: number;
  log: MatchLogState;
}

export const venueRoles = ['viewer', 'staff', 'clock-operator'] as const;
export type VenueRole = (typeof venueRoles)[number];

export const roleLabels: Record<VenueRole, string> = {
  viewer: '閲覧のみ',
  staff: 'スタッフ',
  'clock-operator': '時計の操作',
};

export function isVenueRole(value: unknown): value is VenueRole {
  return typeof value === 'string' && (venueRoles as readonly string[]).includes(value);
}

export type VenueMode = 'off' | 'hosting' | 'joined';
/** A joined laptop's link: waiting means connected but not yet approved by the host. */
export type LinkPhase = 'connecting' | 'waiting' | 'connected' | 'refused' | 'closed';
export type SyncMark = 'off' | 'synced' | 'unsynced' | 'waiting' | 'refused';

export interface JoinCodeText {
  address: string;
  /** The text a QR code carries. */
  qr: string;
  /** The same, short, to type. */
  typed: string;
}

export interface HostedSession {
  port: number;
  /** This laptop's certificate fingerprint (hex). */
  device: string;
  /** Local ms after which the code's token is no longer taken. */
  expiresAt: number;
  codes: JoinCodeText[];
}

export interface VenueDevice {
  device: string;
  name: string;
  /** Null while it waits for approval. */
  role: VenueRole | null;
  connected: boolean;
}

/** What the host's venue.receive answers, one by one. */
export type VenueEvent =
  | { type: 'frame'; frame: Uint8Array; from?: number }
  | { type: 'devices' }
  | { type: 'state'; state: 'connecting' | 'open' | 'refused' | 'closed'; reason: string }
  | { type: 'overflow' };

/** The sync engine as this module drives it; see engine.ts. */
export interface VenueEngineHandle {
  receive(event: VenueEvent): void;
  /** This laptop's table changed (or the right to write it did). */
  tableChanged(): void;
  /** The user's choice for a table the session holds another match for. */
  resolveTable(keep: 'session' | 'local'): void;
  stop(): void;
}

/** Refusals the relay names, in the words the panel shows. */
const refusalTexts: Record<string, string> = {
  revoked: 'この端末の参加は取り消されました。',
  'no token': '参加コードが必要です。ホストの画面に表示されたコードを入力してください。',
  'wrong token': '参加コードが違います。ホストの画面に表示されている最新のコードを入力してください。',
  'expired token': '参加コードの有効期限が切れています。ホストで新しいコードを表示してください。',
  'used token': 'この参加コードは使用済みです。ホストで新しいコードを表示してください。',
  'too many tries': '誤ったコードが多すぎます。ホストで新しいコードを表示してください。',
  'wrong relay':
    'このアドレスにいるのは参加コードのセッションではありません。ホストの画面に表示されている最新のコードを使ってください。',
};

export function refusalText(reason: string): string {
  return refusalTexts[reason] ?? `参加できませんでした（${reason || '理由不明'}）。`;
}

/** The host's messages for a join code it could not read. */
const codeErrorTexts: [RegExp, string][] = [
  [/check/i, '参加コードに入力の誤りがあります。もう一度確認してください。'],
  [/join code refused/i, '参加コードの形式が正しくありません。'],
];

export function joinErrorText(error: unknown): string {
  const message = error instanceof Error ? error.message : String(error);
  for (const [pattern, text] of codeErrorTexts) if (pattern.test(message)) return text;
  if (/leave it first|another session/.test(message)) return '別のセッションに参加中です。先に退出してください。';
  if (/stop it first|hosts a session/.test(message))
    return 'この端末はセッションをホスト中です。先に終了してください。';
  // A host built without the venue network (the Windows program, for now).
  if (/no venue network here/.test(message))
    return 'この端末のVarnelでは会場共有を使えません（Linux版のみの機能です）。';
  return `操作できませんでした: ${message}`;
}

export function base64Text(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function base64Bytes(text: string): Uint8Array | null {
  try {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

/** One answer of venue.receive, read as if from the network: anything unexpected is left out. */
export function parseVenueEvents(raw: unknown): VenueEvent[] {
  const list = (raw as { events?: unknown } | null)?.events;
  if (!Array.isArray(list)) return [];
  const out: VenueEvent[] = [];
  for (const item of list) {
    if (typeof item !== 'object' || item === null) continue;
    const e = item as Record<string, unknown>;
    if (e.type === 'frame' && typeof e.frame === 'string') {
      const frame = base64Bytes(e.frame);
      if (!frame || frame.length === 0) continue;
      const from = e.from;
      out.push(
        typeof from === 'number' && Number.isSafeInteger(from) && from > 0
          ? { type: 'frame', frame, from }
          : { type: 'frame', frame },
      );
    } else if (e.type === 'devices' || e.type === 'overflow') {
      out.push({ type: e.type });
    } else if (e.type === 'state' && ['connecting', 'open', 'refused', 'closed'].includes(e.state as string)) {
      out.push({
        type: 'state',
        state: e.state as 'connecting' | 'open' | 'refused' | 'closed',
        reason: typeof e.reason === 'string' ? e.reason : '',
      });
    }
  }
  return out;
}

function readCodes(raw: unknown): HostedSession | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.port !== 'number' || typeof r.device !== 'string' || !Array.isArray(r.codes)) return null;
  const codes = r.codes.flatMap((c): JoinCodeText[] => {
    const x = c as Record<string, unknown> | null;
    return x && typeof x.address === 'string' && typeof x.qr === 'string' && typeof x.typed === 'string'
      ? [{ address: x.address, qr: x.qr, typed: x.typed }]
      : [];
  });
  const expiresAt = typeof r.expiresAt === 'number' && Number.isFinite(r.expiresAt) ? r.expiresAt : Date.now();
  return { port: r.port, device: r.device, expiresAt, codes };
}

function readDevices(raw: unknown): VenueDevice[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((d): VenueDevice[] => {
    const x = d as Record<string, unknown> | null;
    if (!x || typeof x.device !== 'string') return [];
    return [
      {
        device: x.device,
        name: typeof x.name === 'string' ? x.name : '',
        role: isVenueRole(x.role) ? x.role : null,
        connected: x.connected === true,
      },
    ];
  });
}

/** How the engine is started; tests pass their own. */
export type EngineLoader = (state: VenueState, mode: 'hosting' | 'joined') => Promise<VenueEngineHandle>;

const loadEngine: EngineLoader = async (state, mode) => (await import('./engine')).startEngine(state, mode);

export class VenueState {
  mode = $state<VenueMode>('off');
  /** A call to the host is under way: the panel's buttons wait. */
  busy = $state(false);
  /** The last failure, in Japanese; cleared by the next call. */
  error = $state<string | null>(null);

  // Hosting
  hosted = $state<HostedSession | null>(null);
  waiting = $state<VenueDevice[]>([]);
  approved = $state<VenueDevice[]>([]);

  // Joined
  link = $state<LinkPhase | null>(null);
  /** Why the host refused this laptop, in Japanese. */
  refusal = $state<string | null>(null);
  /** This laptop's role in the session: the hub has every right. */
  role = $state<VenueRole | null>(null);

  // Both: this laptop's view of the host's clock (the hub's is its own).
  synced = $state(false);
  offsetMs = $state<number | null>(null);
  rttMs = $state<number | null>(null);
  /** Frames dropped as malformed or unreadable since the session began. */
  dropped = $state(0);

  // Match logs: this laptop's table, how its log stands in the session, and every table's.
  table = $state<number | null>(readStoredTable(readJson(venueTableKey, null)));
  tableShare = $state<TableShare>('off');
  tables = $state.raw<TableLog[]>([]);

  private engine: VenueEngineHandle | null = null;
  private generation = 0;

  constructor(private readonly engineLoader: EngineLoader = loadEngine) {}

  get available(): boolean {
    return isDesktop();
  }

  /** The sidebar's mark. */
  get mark(): SyncMark {
    if (this.mode === 'off') return 'off';
    if (this.mode === 'hosting') return 'synced';
    // Refused or revoked: nothing will come, which is not the same as a link that is down.
    if (this.link === 'refused') return 'refused';
    if (this.link === 'waiting' || this.link === 'connecting') return this.synced ? 'synced' : 'waiting';
    return this.link === 'connected' && this.synced ? 'synced' : 'unsynced';
  }

  /** Whether this laptop may change the round clock now. */
  get mayControlClock(): boolean {
    return this.mode !== 'joined' || this.role === 'clock-operator';
  }

  /** Whether this laptop's rulings and match logs reach the others. */
  get mayWriteRecords(): boolean {
    return this.mode !== 'joined' || this.role === 'staff' || this.role === 'clock-operator';
  }

  /** Opens the session on this laptop, or shows a fresh code when it is open already. */
  async host(): Promise<void> {
    await this.call(async () => {
      const codes = readCodes(await invoke('venue.host'));
      if (!codes) throw new Error('the host answered no join code');
      this.hosted = codes;
      if (this.mode !== 'hosting') {
        await this.begin('hosting');
        writeJson(venueSessionKey, { mode: 'hosting' });
      }
      await this.refreshDevices();
    });
  }

  async stop(): Promise<void> {
    await this.call(async () => {
      await invoke('venue.stop');
      this.end();
      forgetSession();
    });
  }

  async approve(device: string, role: VenueRole): Promise<void> {
    await this.call(async () => {
      await invoke('venue.approve', { device, role });
      await this.refreshDevices();
    });
  }

  async revoke(device: string): Promise<void> {
    await this.call(async () => {
      await invoke('venue.revoke', { device });
      await this.refreshDevices();
    });
  }

  async join(code: string): Promise<void> {
    await this.call(async () => {
      await invoke('venue.join', { code: code.trim() });
      this.refusal = null;
      this.role = null;
      this.link = 'connecting';
      if (this.mode !== 'joined') await this.begin('joined');
      writeJson(venueSessionKey, { mode: 'joined', code: code.trim() });
    });
  }

  async leave(): Promise<void> {
    await this.call(async () => {
      await invoke('venue.leave');
      this.end();
      forgetSession();
    });
  }

  /**
   * Takes up the session this laptop was in when the program ended (a crash or a restart): the
   * host opens it again on its port, a peer reconnects by its certificate. Nothing is loaded when
   * there was none.
   */
  async resume(): Promise<void> {
    if (!this.available || this.mode !== 'off') return;
    const stored = readStoredSession(readJson(venueSessionKey, null));
    if (stored?.mode === 'hosting') await this.host();
    else if (stored?.mode === 'joined') await this.join(stored.code);
  }

  /** Names the table this laptop's match log belongs to, or none. */
  setTable(table: number | null): void {
    const next = readStoredTable(table);
    this.table = next;
    if (next === null) removeKey(venueTableKey);
    else writeJson(venueTableKey, next);
    this.engine?.tableChanged();
  }

  resolveTable(keep: 'session' | 'local'): void {
    this.engine?.resolveTable(keep);
  }

  async refreshDevices(): Promise<void> {
    if (this.mode !== 'hosting') return;
    const raw = (await invoke('venue.devices')) as { waiting?: unknown; approved?: unknown } | null;
    this.waiting = readDevices(raw?.waiting);
    this.approved = readDevices(raw?.approved);
  }

  /** The engine's reports. */
  noteClock(synced: boolean, offsetMs: number | null, rttMs: number | null): void {
    this.synced = synced;
    this.offsetMs = offsetMs;
    this.rttMs = rttMs;
  }

  noteRole(role: VenueRole): void {
    this.role = role;
    if (this.mode === 'joined') this.link = 'connected';
  }

  noteTableShare(share: TableShare): void {
    this.tableShare = share;
  }

  noteTables(tables: TableLog[]): void {
    this.tables = tables;
  }

  noteDropped(count: number): void {
    this.dropped = count;
  }

  /** Sends one frame through the host; `to` names one peer (hub only). */
  send(frame: Uint8Array, to?: number): void {
    const args: Record<string, unknown> = { frame: base64Text(frame) };
    if (to !== undefined) args.to = to;
    // A frame the link could not take is not lost: the next connection's sync carries the change.
    invoke('venue.send', args).catch(() => {});
  }

  private async call(work: () => Promise<void>): Promise<void> {
    this.busy = true;
    this.error = null;
    try {
      await work();
    } catch (e) {
      this.error = joinErrorText(e);
    } finally {
      this.busy = false;
    }
  }

  private async begin(mode: 'hosting' | 'joined'): Promise<void> {
    this.engine?.stop();
    this.generation += 1;
    this.mode = mode;
    this.synced = mode === 'hosting';
    this.offsetMs = mode === 'hosting' ? 0 : null;
    this.rttMs = mode === 'hosting' ? 0 : null;
    this.dropped = 0;
    this.engine = await this.engineLoader(this, mode);
    void this.pump(this.generation);
  }

  private end(): void {
    this.generation += 1;
    this.engine?.stop();
    this.engine = null;
    this.mode = 'off';
    this.hosted = null;
    this.waiting = [];
    this.approved = [];
    this.link = null;
    this.role = null;
    this.synced = false;
    this.offsetMs = null;
    this.rttMs = null;
    this.table = null;
    this.tableShare = 'off';
    this.tables = [];
  }

  /**
   * Keeps one venue.receive outstanding for as long as this session lasts. A newer session's call
   * answers an older one's with nothing (the host keeps one), so an old loop always ends.
   */
  private async pump(generation: number): Promise<void> {
    while (generation === this.generation && this.engine) {
      let raw: unknown;
      try {
        raw = await invoke('venue.receive');
      } catch {
        // The host has no session any more (or none here): wait a little rather than spin.
        await new Promise((r) => setTimeout(r, 1000));
        continue;
      }
      if (generation !== this.generation) return;
      for (const event of parseVenueEvents(raw)) this.dispatch(event);
    }
  }

  private dispatch(event: VenueEvent): void {
    if (event.type === 'devices') {
      void this.refreshDevices().catch(() => {});
      return;
    }
    if (event.type === 'state' && this.mode === 'joined') {
      if (event.state === 'open') this.link = this.role ? 'connected' : 'waiting';
      else if (event.state === 'connecting') this.link = 'connecting';
      else {
        this.link = event.state;
        if (event.state === 'refused') {
          this.refusal = refusalText(event.reason);
          // Refused stays refused: the next start does not knock again.
          removeKey(venueSessionKey);
        }
      }
    }
    this.engine?.receive(event);
  }
}

/** Ended on purpose: the next start begins without a session, and a new one with new documents. */
function forgetSession(): void {
  removeKey(venueSessionKey);
  removeKey(venueDocsKey);
  removeKey(venueTableKey);
}

/** The one venue session of the program. */
export const venue = new VenueState();
