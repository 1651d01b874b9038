// The venue panel against a recording bridge: what each mode shows and which host calls its
// controls make. The sync engine is a no-op: the page only reads what VenueState reports.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import jsQR from 'jsqr';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { stubAnimations, stubMatchMedia } from '../frame/testing/browser';
import type { ToolStatus } from '../frame/tool';
import { defaultMatchLog, keepCurrentRecord, nextHalfTurn, setPlayerName } from '../records/matchLog';
import type { DecodedHandler, QrScanner } from '../tools/matching/qr-reader';
import { venueTool } from './index';
import { CAMERA_TEXT, NOT_JOIN_CODE_TEXT, type JoinScanDeps } from './joinScan.svelte';
import VenuePage from './VenuePage.svelte';
import { refusalText, venue, VenueState, type SyncMark } from './venueState.svelte';

const hub = 'ab'.repeat(32);
const qrText = (address: string) => `VARNEL-VENUE:1/${address}/8443/${hub.toUpperCase()}/${'0F'.repeat(16)}`;
const typed = '1R2M02-510ZC0-020G30-G2GC1W-84NKH5-4RKZAD-EXWGK0';
const waitingDevice = { device: 'c0ffee12'.padEnd(64, '0'), name: '受付ノート', role: null, connected: true };
const approvedDevice = { device: '5eed1234'.padEnd(64, '1'), name: '本部PC', role: 'staff', connected: false };

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

let calls: Call[];
/** Answers by command; a function may throw to refuse. venue.receive waits forever unless queued. */
let answers: Record<string, (args: Record<string, unknown>) => unknown>;
let received: unknown[];

function hostAnswer(
  expiresAt = Date.now() + 10 * 60_000,
  codes = [{ address: '192.168.1.20', qr: qrText('192.168.1.20'), typed }],
) {
  return () => ({ port: 8443, device: hub, expiresAt, codes });
}

beforeEach(() => {
  calls = [];
  received = [];
  answers = {
    'venue.host': hostAnswer(),
    'venue.devices': () => ({ waiting: [waitingDevice], approved: [approvedDevice] }),
  };
  window.__VARNEL__ = {
    invoke: async (cmd, args = {}) => {
      if (cmd === 'venue.receive') {
        if (received.length > 0) return received.shift();
        return new Promise(() => {});
      }
      calls.push({ cmd, args });
      return answers[cmd]?.(args) ?? null;
    },
  };
  stubMatchMedia({ width: 1280, reducedMotion: true });
  stubAnimations();
});
afterEach(() => {
  cleanup();
  delete window.__VARNEL__;
});

const quietEngine = async () => ({ receive() {}, tableChanged() {}, resolveTable() {}, stop() {} });
const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const button = (name: string | RegExp) => screen.getByRole('button', { name });

function renderPage(scanDeps?: Partial<JoinScanDeps>) {
  const state = new VenueState(quietEngine);
  render(VenuePage, { state, scanDeps });
  return state;
}

async function hosting() {
  const state = renderPage();
  await fireEvent.click(button('セッションを開始'));
  await waitFor(() => expect(state.mode).toBe('hosting'));
  return state;
}

/** Reads the drawn code back the way a camera would: the path's runs painted at 4 px a module. */
function decodeShownQr(): string | undefined {
  const svg = screen.getByTestId('venue-join-qr');
  const side = Number(svg.getAttribute('viewBox')!.split(' ')[2]);
  const d = svg.querySelector('path')!.getAttribute('d')!;
  const scale = 4;
  const width = side * scale;
  const pixels = new Uint8ClampedArray(width * width * 4).fill(255);
  for (const [, x, y, w] of d.matchAll(/M(\d+) (\d+)h(\d+)v1h-\3z/g))
    for (let py = +y * scale; py < (+y + 1) * scale; py++)
      pixels.fill(0, (py * width + +x * scale) * 4, (py * width + (+x + +w) * scale) * 4);
  // Alpha was painted over too; put it back so the picture is opaque black on white.
  for (let i = 3; i < pixels.length; i += 4) pixels[i] = 255;
  return jsQR(pixels, width, width)?.data;
}

describe('outside the desktop program', () => {
  it('explains where the venue network works and offers no controls', () => {
    delete window.__VARNEL__;
    render(VenuePage, { state: new VenueState(quietEngine) });
    expect(screen.getByText(/デスクトップ版のアプリでのみ使えます/)).toBeTruthy();
    expect(screen.queryAllByRole('button')).toEqual([]);
    expect(screen.queryByRole('textbox')).toBeNull();
  });
});

describe('hosting', () => {
  it('shows a QR code that reads back as the join code, and the typed code beside it', async () => {
    await hosting();
    const qr = await screen.findByTestId('venue-join-qr');
    expect(qr.getAttribute('aria-label')).toBe('参加コードのQRコード');
    expect(decodeShownQr()).toBe(qrText('192.168.1.20'));
    expect(screen.getByTestId('venue-typed-code').textContent!.replace(/\s/g, '')).toBe(typed);
    expect(screen.getByRole('status').textContent).toBe('ホスト中・参加 1 台・承認待ち 1 台');
  });

  it('with several addresses, the chosen one gives its own code', async () => {
    answers['venue.host'] = hostAnswer(undefined, [
      { address: '192.168.1.20', qr: qrText('192.168.1.20'), typed },
      { address: '10.0.0.5', qr: qrText('10.0.0.5'), typed: '1ABCDE-FGHJKM' },
    ]);
    await hosting();
    await fireEvent.click(screen.getByRole('radio', { name: '10.0.0.5' }));
    await waitFor(() => expect(decodeShownQr()).toBe(qrText('10.0.0.5')));
    expect(screen.getByTestId('venue-typed-code').textContent!.replace(/\s/g, '')).toBe('1ABCDE-FGHJKM');
  });

  it('an expired code is taken off the screen, and 新しいコード asks the host for another', async () => {
    answers['venue.host'] = hostAnswer(Date.now() + 30);
    await hosting();
    expect(await screen.findByText('参加コードの有効期限が切れました')).toBeTruthy();
    expect(screen.queryByTestId('venue-join-qr')).toBeNull();
    answers['venue.host'] = hostAnswer();
    await fireEvent.click(button('新しいコード'));
    expect(await screen.findByTestId('venue-join-qr')).toBeTruthy();
    expect(sent('venue.host')).toHaveLength(2);
  });

  it.each([
    ['the role left as it is', null, 'viewer'],
    ['スタッフ chosen', 'staff', 'staff'],
    ['時計の操作 chosen', 'clock-operator', 'clock-operator'],
  ])('approving a waiting laptop with %s sends that role', async (_name, pick, role) => {
    await hosting();
    const select = await screen.findByRole('combobox', { name: '受付ノートの役割' });
    if (pick) await fireEvent.change(select, { target: { value: pick } });
    await fireEvent.click(button('受付ノートを承認'));
    await waitFor(() => expect(sent('venue.approve')).toEqual([{ device: waitingDevice.device, role }]));
  });

  it('lists waiting and approved laptops with a short fingerprint and the connection', async () => {
    await hosting();
    const waiting = await screen.findByTestId('venue-waiting-device');
    expect(waiting.textContent).toContain('指紋 C0FF EE12');
    const approved = screen.getByTestId('venue-approved-device');
    expect(within(approved).getByText('未接続')).toBeTruthy();
    expect((within(approved).getByRole('combobox', { name: '本部PCの役割' }) as HTMLSelectElement).value).toBe('staff');
  });

  it('changing an approved laptop role sends it at once', async () => {
    await hosting();
    const select = await screen.findByRole('combobox', { name: '本部PCの役割' });
    await fireEvent.change(select, { target: { value: 'clock-operator' } });
    await waitFor(() =>
      expect(sent('venue.approve')).toEqual([{ device: approvedDevice.device, role: 'clock-operator' }]),
    );
  });

  it.each([
    ['revoking a laptop', '本部PCの参加を取り消し', '取り消す', 'venue.revoke', { device: approvedDevice.device }],
    ['ending the session', 'セッションを終了', '終了する', 'venue.stop', {}],
  ])('%s asks first; cancel sends nothing', async (_name, opener, confirm, command, args) => {
    await hosting();
    await fireEvent.click(await screen.findByRole('button', { name: opener }));
    let dialog = await screen.findByRole('dialog');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'キャンセル' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(sent(command)).toEqual([]);

    await fireEvent.click(button(opener));
    dialog = await screen.findByRole('dialog');
    await fireEvent.click(within(dialog).getByRole('button', { name: confirm }));
    await waitFor(() => expect(sent(command)).toEqual([args]));
  });

  it('a session that ended goes back to the two choices', async () => {
    const state = await hosting();
    await state.stop();
    expect(await screen.findByRole('button', { name: 'セッションを開始' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('共有していません');
  });
});

describe('joining', () => {
  const field = () => screen.getByRole('textbox', { name: '参加コード' }) as HTMLInputElement;

  it('Enter in the code field sends the trimmed code; an empty field sends nothing', async () => {
    const state = renderPage();
    await fireEvent.input(field(), { target: { value: '   ' } });
    await fireEvent.submit(field().form!);
    expect(sent('venue.join')).toEqual([]);
    await fireEvent.input(field(), { target: { value: `  ${typed.toLowerCase()} \n` } });
    await fireEvent.submit(field().form!);
    await waitFor(() => expect(state.mode).toBe('joined'));
    expect(sent('venue.join')).toEqual([{ code: typed.toLowerCase() }]);
    expect(screen.getByTestId('venue-link').textContent).toBe('接続中');
  });

  it('a code the host will not read shows the error and keeps the field', async () => {
    answers['venue.join'] = () => {
      throw new Error('join code check failed');
    };
    renderPage();
    await fireEvent.input(field(), { target: { value: typed } });
    await fireEvent.click(button('参加'));
    expect((await screen.findByTestId('venue-error')).textContent).toBe(
      '参加コードに入力の誤りがあります。もう一度確認してください。',
    );
    expect(field().value).toBe(typed);
  });

  it('a refused join shows why, and leaving needs no question then', async () => {
    received.push({ events: [{ type: 'state', state: 'refused', reason: 'expired token' }] });
    const state = renderPage();
    await fireEvent.input(field(), { target: { value: typed } });
    await fireEvent.click(button('参加'));
    expect((await screen.findByTestId('venue-refusal')).textContent).toBe(refusalText('expired token'));
    expect(screen.getByTestId('venue-link').textContent).toBe('拒否');
    await fireEvent.click(button('退出'));
    await waitFor(() => expect(state.mode).toBe('off'));
    expect(sent('venue.leave')).toEqual([{}]);
  });

  it('a connected laptop shows its role, the clock offset and the round trip; leaving asks first', async () => {
    const state = new VenueState(quietEngine);
    await state.join(typed);
    state.noteRole('clock-operator');
    state.noteClock(true, 1234.4, 12.3);
    render(VenuePage, { state });
    expect(screen.getByTestId('venue-link').textContent).toBe('接続済み');
    expect(screen.getByText('時計の操作')).toBeTruthy();
    expect(screen.getByTestId('venue-offset').textContent).toBe('+1.234 秒');
    expect(screen.getByTestId('venue-rtt').textContent).toBe('12 ms');
    expect(screen.getByRole('status').textContent).toBe('接続済み・同期済み');
    await fireEvent.click(button('退出'));
    await fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: '退出する' }));
    await waitFor(() => expect(state.mode).toBe('off'));
  });

  it('busy holds every button of the page', async () => {
    const state = new VenueState(quietEngine);
    render(VenuePage, { state });
    await fireEvent.input(field(), { target: { value: typed } });
    state.busy = true;
    await waitFor(() => expect(button('セッションを開始').hasAttribute('disabled')).toBe(true));
    for (const name of ['参加', 'QRコードを読み取る']) expect(button(name).hasAttribute('disabled'), name).toBe(true);
  });
});

describe('joining by camera', () => {
  class FakeReader implements QrScanner {
    stops = 0;
    onDecoded: DecodedHandler = () => {};
    constructor(readonly host: HTMLElement) {}
    async start(...args: Parameters<QrScanner['start']>) {
      this.onDecoded = args[2];
    }
    async stop() {
      this.stops++;
    }
  }

  function scanDeps(readers: FakeReader[], failing = false): Partial<JoinScanDeps> {
    return {
      acquireWakeLock: () => {},
      releaseWakeLock: () => {},
      loadReader: async () => ({
        createQrReader: (host: HTMLElement) => {
          const reader = new FakeReader(host);
          if (failing) reader.start = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
          readers.push(reader);
          return reader;
        },
      }),
    };
  }

  it('keeps looking past another code, then joins with the scanned join code', async () => {
    const readers: FakeReader[] = [];
    const state = renderPage(scanDeps(readers));
    await fireEvent.click(button('QRコードを読み取る'));
    await waitFor(() => expect(readers).toHaveLength(1));
    expect(readers[0].host.id).toBe('venue-qr-reader');

    readers[0].onDecoded('https://pairings.example/r1');
    expect((await screen.findByRole('alert')).textContent).toBe(NOT_JOIN_CODE_TEXT);
    expect(readers[0].stops).toBe(0);

    readers[0].onDecoded(`${qrText('192.168.1.20').toLowerCase()}\n`);
    await waitFor(() => expect(state.mode).toBe('joined'));
    expect(sent('venue.join')).toEqual([{ code: qrText('192.168.1.20').toLowerCase() }]);
    expect(readers[0].stops).toBe(1);
  });

  it('a camera that will not open says so and leaves the field to type in', async () => {
    const readers: FakeReader[] = [];
    renderPage(scanDeps(readers, true));
    await fireEvent.click(button('QRコードを読み取る'));
    expect((await screen.findByRole('alert')).textContent).toBe(CAMERA_TEXT);
    expect(screen.queryByTestId('venue-qr-reader')).toBeNull();
    expect(readers[0].stops).toBe(1);
  });
});

describe('the sync mark', () => {
  afterEach(() => {
    venue.mode = 'off';
    venue.link = null;
    venue.synced = false;
  });

  it.each<[string, Partial<Pick<VenueState, 'mode' | 'link' | 'synced'>>, SyncMark, ToolStatus | null]>([
    ['no session', { mode: 'off' }, 'off', null],
    ['hosting', { mode: 'hosting', synced: true }, 'synced', { text: '同期中', tone: 'good' }],
    [
      'joined and in step',
      { mode: 'joined', link: 'connected', synced: true },
      'synced',
      { text: '同期中', tone: 'good' },
    ],
    ['waiting for approval', { mode: 'joined', link: 'waiting' }, 'waiting', { text: '承認待ち', tone: 'pending' }],
    ['connecting', { mode: 'joined', link: 'connecting' }, 'waiting', { text: '承認待ち', tone: 'pending' }],
    ['cut off', { mode: 'joined', link: 'closed', synced: true }, 'unsynced', { text: '未同期', tone: 'warning' }],
    ['refused', { mode: 'joined', link: 'refused' }, 'refused', { text: '参加拒否', tone: 'warning' }],
  ])('%s', (_name, fields, mark, status) => {
    Object.assign(venue, fields);
    expect(venue.mark).toBe(mark);
    expect(venueTool.status!.read()).toEqual(status);
  });
});

describe('match logs of the session', () => {
  it('names this laptop’s table, lists every table’s log, and asks which match a disputed table keeps', async () => {
    const engineCalls: string[] = [];
    const state = new VenueState(async () => ({
      receive() {},
      tableChanged: () => engineCalls.push(`table ${state.table}`),
      resolveTable: (keep) => engineCalls.push(`keep ${keep}`),
      stop() {},
    }));
    render(VenuePage, { state });
    await fireEvent.click(button('セッションを開始'));
    await waitFor(() => expect(state.mode).toBe('hosting'));

    const field = screen.getByRole('spinbutton', { name: 'この端末の卓番号' });
    expect((button('この卓として共有') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.input(field, { target: { value: '0' } });
    expect((button('この卓として共有') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.input(field, { target: { value: '12' } });
    await fireEvent.click(button('この卓として共有'));
    expect(engineCalls).toEqual(['table 12']);
    expect(localStorage.getItem('varnel:venue-table')).toBe('12');

    state.noteTableShare('conflict');
    await waitFor(() => screen.getByText('卓 12 には別の試合の記録があります'));
    await fireEvent.click(button('会場の記録を使う'));
    expect(engineCalls.at(-1)).toBe('keep session');
    state.noteTableShare('shared');
    await waitFor(() => expect(screen.getByTestId('venue-table-share').textContent).toBe('卓 12 の記録として共有中'));

    const log = setPlayerName(setPlayerName(keepCurrentRecord(defaultMatchLog()), 0, '高橋'), 1, '');
    state.noteTables([{ table: 3, log: nextHalfTurn(log) }]);
    const row = await screen.findByRole('button', { name: /卓 3/ });
    expect(row.textContent).toContain('高橋 対 後攻');
    expect(row.textContent).toContain('ターン 1・後攻の番・サイド 6-6');
    expect(screen.queryByTestId('match-history')).toBeNull();
    await fireEvent.click(row);
    expect(row.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByTestId('match-history')).toBeTruthy();

    await fireEvent.click(button('共有をやめる'));
    expect(engineCalls.at(-1)).toBe('table null');
    expect(localStorage.getItem('varnel:venue-table')).toBeNull();
  });

  it('a laptop still waiting for approval, or a hall screen, gets no match logs', async () => {
    const state = renderPage();
    await fireEvent.input(screen.getByRole('textbox', { name: '参加コード' }), { target: { value: typed } });
    await fireEvent.click(button('参加'));
    await waitFor(() => expect(state.mode).toBe('joined'));
    expect(screen.queryByTestId('venue-tables')).toBeNull();
    state.noteRole('viewer');
    await Promise.resolve();
    expect(screen.queryByTestId('venue-tables')).toBeNull();
    state.noteRole('staff');
    expect(await screen.findByTestId('venue-tables')).toBeTruthy();
  });
});

describe('the sessions seen on this network', () => {
  const found = { name: '本部PC', address: '192.168.1.20', port: 8443, device: hub };

  it.each([
    [
      'lists each session with its address and short fingerprint',
      { available: true, sessions: [found, { ...found, port: 0 }] },
      ['本部PC', '192.168.1.20:8443', 'ABAB ABAB', '参加コードが必要'],
    ],
    ['says when none is seen', { available: true, sessions: [] }, ['見つかりません']],
    ['says when this laptop cannot look', { available: false, sessions: [] }, ['探せません']],
  ])('%s', async (_, answer, texts) => {
    answers['venue.nearby'] = () => answer;
    renderPage();
    const section = await screen.findByRole('region', { name: 'このネットワークで見つかったセッション' });
    for (const text of texts) expect(section.textContent).toContain(text);
    expect(within(section).queryAllByRole('listitem')).toHaveLength(answer.sessions.length > 0 ? 1 : 0);
  });

  it('shows nothing where the host cannot look at all', async () => {
    answers['venue.nearby'] = () => {
      throw new Error('no venue network here');
    };
    renderPage();
    await waitFor(() => expect(sent('venue.nearby')).toHaveLength(1));
    expect(screen.queryByTestId('venue-nearby')).toBeNull();
  });
});
