// The sync engine of one session, fetched as its own chunk when this laptop hosts or joins: the
// documents, the hub or the peer, the clock's offset, and the bindings to the timer and the log.
import { alertController } from '../timer/alertController.svelte';
import { timerStore } from '../timer/timerStore.svelte';
import { bindClock } from './bindClock';
import { MatchLogBinding } from './bindMatchLog';
import { bindRulings } from './bindRulings';
import { OffsetTracker } from './clockOffset';
import { VenueDocs, hasMatchLog, matchLogOf } from './sync/docs';
import {
  type ChannelName,
  clockChannel,
  emptyStep1Frame,
  matchLogChannel,
  rulingsChannel,
  tableOf,
} from './sync/frame';
import { parseClockMessage, pingFrame } from './sync/clockFrames';
import { VenueHub } from './sync/hub';
import { VenuePeer } from './sync/peer';
import { networkOrigin } from './sync/transport';
import { readJson, writeJson } from '../frame/storage';
import {
  base64Bytes,
  base64Text,
  isVenueRole,
  roleLabels,
  type VenueEngineHandle,
  type VenueEvent,
  type VenueState,
  venueDocsKey,
} from './venueState.svelte';

/** Pings of one burst go out this far apart, so that one slow moment spoils one sample, not all. */
const pingSpacingMs = 40;
/** How often the engine looks at what is due (bursts, a lost burst). */
const checkEveryMs = 250;
/** The documents are kept this long after a change, in one write for a burst of changes. */
const keepAfterMs = 500;
/** The panel's list of tables is redrawn at most this often while logs change. */
const tablesEveryMs = 200;

/** The documents kept by the last run; anything unreadable is left out. */
export function loadKeptDocs(raw: unknown): VenueDocs {
  const state: Record<string, Uint8Array> = {};
  if (typeof raw === 'object' && raw !== null && !Array.isArray(raw)) {
    for (const [name, text] of Object.entries(raw as Record<string, unknown>)) {
      const bytes = typeof text === 'string' ? base64Bytes(text) : null;
      if (bytes) state[name] = bytes;
    }
  }
  return VenueDocs.fromState(state);
}

function keepDocs(docs: VenueDocs): void {
  writeJson(venueDocsKey, Object.fromEntries(Object.entries(docs.encodeState()).map(([k, v]) => [k, base64Text(v)])));
}

const lockText = (role: string) =>
  `会場共有に参加中です（この端末の役割: ${role}）。時計は「時計の操作」の端末で操作します。`;
// Still locked: the round on screen is the session's, and the panel's 退出 hands the clock back.
const refusedLockText =
  'この端末は会場共有への参加を断られました。この端末で時計を操作するには、会場共有の画面で退出してください。';

export function startEngine(state: VenueState, mode: 'hosting' | 'joined'): VenueEngineHandle {
  // A restart carries on with the same documents: their history decides what a reconnecting
  // laptop's changes mean, which a fresh document's could not.
  const docs = loadKeptDocs(readJson(venueDocsKey, null));
  let keepTimer: ReturnType<typeof setTimeout> | null = null;
  const keepSoon = () => {
    keepTimer ??= setTimeout(() => {
      keepTimer = null;
      keepDocs(docs);
    }, keepAfterMs);
  };
  const keepNow = () => {
    if (keepTimer !== null) clearTimeout(keepTimer);
    keepTimer = null;
    keepDocs(docs);
  };
  // The rulings are kept at once, in step with the log they are stored to (a save here, or the
  // log mirrored from the network): a copy that lagged behind the log after a crash would write
  // its newest entries again as new, and such a write could undo a correction made elsewhere.
  docs.onDoc((channel, doc) => doc.on('update', channel === rulingsChannel ? keepNow : keepSoon));
  const transport = { send: (frame: Uint8Array, to?: number) => state.send(frame, to) };
  const hosting = mode === 'hosting';
  const hub = hosting ? new VenueHub(docs, transport) : null;
  const peer = hosting ? null : new VenuePeer(docs, transport);
  const tracker = new OffsetTracker();
  const offsetMs = () => (hosting ? 0 : tracker.offsetMs);
  // The hub applies peers' frames with the connection as origin; the peer with networkOrigin.
  const isRemote = (origin: unknown) => origin === networkOrigin || (typeof origin === 'object' && origin !== null);

  const updateLock = () => {
    const role = state.role;
    if (state.mayControlClock) timerStore.controlLock = null;
    else if (state.link === 'refused') timerStore.controlLock = refusedLockText;
    else timerStore.controlLock = lockText(role ? roleLabels[role] : '承認待ち');
  };
  updateLock();

  const clock = bindClock({
    store: timerStore,
    doc: docs.clock,
    hosting,
    offsetMs,
    prefs: () => alertController.prefs,
    mayWrite: () => state.mayControlClock,
    isRemote,
    offsetKnown: () => hosting || tracker.estimate !== null,
  });
  let stopRulings: (() => void) | null = null;
  const startRulings = () => {
    if (stopRulings === null && state.mayWriteRecords)
      stopRulings = bindRulings({ doc: docs.rulings, deviceName: hosting ? 'ホスト' : 'この端末', isRemote });
  };
  if (hosting) startRulings();

  // ---- match logs ----
  const matchLog = new MatchLogBinding({
    docs,
    isRemote,
    ready: (channel) => hosting || peer!.synced(channel),
    report: (share) => state.noteTableShare(share),
  });
  const applyTable = () => matchLog.setTable(state.mayWriteRecords ? state.table : null);
  if (hosting) applyTable();
  let tablesTimer: ReturnType<typeof setTimeout> | null = null;
  const reportTables = () => {
    tablesTimer = null;
    state.noteTables(
      docs
        .tableNumbers()
        .map((table) => ({ table, doc: docs.matchLog(table) }))
        .filter(({ doc }) => hasMatchLog(doc))
        .map(({ table, doc }) => ({ table, log: matchLogOf(doc) })),
    );
  };
  docs.onDoc((channel, doc) => {
    if (tableOf(channel) === null) return;
    doc.on('update', () => (tablesTimer ??= setTimeout(reportTables, tablesEveryMs)));
  });
  reportTables();

  // ---- the clock's offset (joined laptops) ----
  let sequence = 0;
  const pingTimers = new Set<ReturnType<typeof setTimeout>>();
  const reportClock = () => {
    const now = Date.now();
    const estimate = tracker.estimate;
    state.noteClock(
      tracker.status(now) === 'synced',
      estimate ? estimate.offsetMs : null,
      estimate ? estimate.rttMs : null,
    );
  };
  const sendBurst = () => {
    const now = Date.now();
    if (!tracker.startBurst(now)) return;
    for (let i = 0; i < tracker.options.burstSize; i++) {
      const timer = setTimeout(() => {
        pingTimers.delete(timer);
        state.send(pingFrame(++sequence, Date.now()));
      }, i * pingSpacingMs);
      pingTimers.add(timer);
    }
  };
  const check = setInterval(() => {
    if (hosting) return;
    const now = Date.now();
    if (tracker.isBurstDue(now)) {
      if (tracker.burstUnderWay) onEstimate(tracker.finishBurst(now) !== null);
      else sendBurst();
    }
    reportClock();
  }, checkEveryMs);
  const onEstimate = (changed: boolean) => {
    if (changed) clock.reapply();
    reportClock();
  };

  // ---- the link ----
  const connectPeer = () => {
    if (!peer || peer.isConnected) return;
    peer.connect();
    tracker.connect(Date.now());
    sendBurst();
  };
  const disconnectPeer = () => {
    peer?.disconnect();
    tracker.disconnect();
    reportClock();
  };

  const onFrame = (frame: Uint8Array, from?: number) => {
    const message = parseClockMessage(frame);
    if (message?.kind === 'answer') {
      const found = tracker.addSample({ t0: message.sentMs, hostMs: message.relayMs, t1: Date.now() }, Date.now());
      if (found) onEstimate(true);
      return;
    }
    if (message?.kind === 'role') {
      if (hosting || !isVenueRole(message.role)) return;
      const changed = state.role !== null && state.role !== message.role;
      state.noteRole(message.role);
      updateLock();
      startRulings();
      // A new role may read what the old one could not: ask again for everything held.
      if (changed && peer!.isConnected) peer!.connect();
      else connectPeer();
      applyTable();
      return;
    }
    if (hub) hub.receive(frame, from ?? 0);
    else peer!.receive(frame);
    state.noteDropped((hub ?? peer)!.dropped.total);
    matchLog.check();
  };

  return {
    receive(event: VenueEvent) {
      if (event.type === 'frame') onFrame(event.frame, event.from);
      else if (event.type === 'state') {
        // Only the relay's role notice, after the host approved this laptop, starts the talk.
        if (event.state !== 'open') disconnectPeer();
        if (event.state === 'refused') updateLock();
      } else if (event.type === 'overflow') {
        // Frames were dropped on the way in: ask again for everything.
        if (peer?.isConnected) {
          peer.disconnect();
          peer.connect();
        } else if (hub) {
          const channels: ChannelName[] = [clockChannel, rulingsChannel, ...docs.tableNumbers().map(matchLogChannel)];
          for (const channel of channels) transport.send(emptyStep1Frame(channel));
        }
      }
    },
    tableChanged: applyTable,
    resolveTable: (keep) => matchLog.resolve(keep),
    stop() {
      matchLog.stop();
      if (tablesTimer !== null) clearTimeout(tablesTimer);
      if (keepTimer !== null) {
        clearTimeout(keepTimer);
        keepDocs(docs);
      }
      clearInterval(check);
      for (const timer of pingTimers) clearTimeout(timer);
      clock.stop();
      stopRulings?.();
      timerStore.controlLock = null;
    },
  };
}
