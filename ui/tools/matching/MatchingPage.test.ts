import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { stubAnimations, stubMatchMedia } from '../../frame/testing/browser';
import MatchingPage from './MatchingPage.svelte';
import {
  CAMERA_ERROR,
  LEGACY_MATCHING_URL_KEY,
  MATCHING_URL_KEY,
  OPEN_ERROR,
  URL_ERROR,
  URL_TOO_LONG_ERROR,
} from './pairing';
import type { PairingDeps } from './pairing-state.svelte';
import type { DecodedHandler, QrScanner } from './qr-reader';

/** A reader whose start the test finishes by hand. */
class FakeReader implements QrScanner {
  host: HTMLElement;
  startArgs: unknown[] = [];
  stops = 0;
  onDecoded: DecodedHandler = () => {};
  private settle!: { resolve: () => void; reject: (e: Error) => void };
  constructor(host: HTMLElement) {
    this.host = host;
  }
  start(...args: Parameters<QrScanner['start']>) {
    this.startArgs = args.slice(0, 2);
    this.onDecoded = args[2];
    return new Promise<void>((resolve, reject) => (this.settle = { resolve, reject }));
  }
  async stop() {
    this.stops++;
  }
  started() {
    this.settle.resolve();
  }
  failed() {
    this.settle.reject(new DOMException('Permission denied', 'NotAllowedError'));
  }
}

let readers: FakeReader[];
let wake: string[];
let opened: string[];
let loaderGate: Promise<void>;

function deps(overrides: Partial<PairingDeps> = {}): Partial<PairingDeps> {
  return {
    openUrl: (url) => void opened.push(url),
    acquireWakeLock: (holder) => void wake.push(`+${holder}`),
    releaseWakeLock: (holder) => void wake.push(`-${holder}`),
    loadReader: async () => {
      await loaderGate;
      return {
        createQrReader: (host: HTMLElement) => {
          const reader = new FakeReader(host);
          readers.push(reader);
          return reader;
        },
      };
    },
    ...overrides,
  };
}

const button = (name: string) => screen.getByRole('button', { name });
const field = () => screen.getByPlaceholderText('URLを入力...') as HTMLInputElement;
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  localStorage.clear();
  readers = [];
  wake = [];
  opened = [];
  loaderGate = Promise.resolve();
  stubMatchMedia({ width: 1280, reducedMotion: true });
  stubAnimations();
});
afterEach(() => cleanup());

describe('matching page views', () => {
  it('input view: typed address with Enter saves and shows the ready view', async () => {
    render(MatchingPage, { deps: deps() });
    expect(screen.getByText('対戦表のURLを入力するか、QRコードをスキャンしてください。')).toBeTruthy();
    expect(field().type).toBe('url');
    await fireEvent.input(field(), { target: { value: '  https://pairings.example/r1  ' } });
    await fireEvent.keyDown(field(), { key: 'Enter' });
    await waitFor(() => expect(screen.getByTestId('saved-url').textContent).toBe('https://pairings.example/r1'));
    expect(screen.getByTestId('saved-url').getAttribute('title')).toBe('https://pairings.example/r1');
    expect(localStorage.getItem(MATCHING_URL_KEY)).toBe('https://pairings.example/r1');
    expect(screen.getByText('対戦表はアプリ外のブラウザで開きます。')).toBeTruthy();
    await fireEvent.click(button('対戦表を開く'));
    expect(opened).toEqual(['https://pairings.example/r1']);
  });

  it('the magnifier submits; a bad address shows the error box', async () => {
    render(MatchingPage, { deps: deps() });
    await fireEvent.input(field(), { target: { value: 'http://pairings.example/' } });
    await fireEvent.click(button('読み込み'));
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(URL_ERROR);
    expect(localStorage.getItem(MATCHING_URL_KEY)).toBeNull();
  });

  it('an address longer than the host opens gets its own message and is not saved', async () => {
    render(MatchingPage, { deps: deps() });
    await fireEvent.input(field(), { target: { value: `https://pairings.example/r1?q=${'a'.repeat(40_000)}` } });
    await fireEvent.click(button('読み込み'));
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(URL_TOO_LONG_ERROR);
    expect(field()).toBeTruthy();
    expect(localStorage.getItem(MATCHING_URL_KEY)).toBeNull();
  });

  it('ready view: a refused open says so; the address stays, and a later open clears the message', async () => {
    localStorage.setItem(MATCHING_URL_KEY, 'https://pairings.example/r1');
    const answers = [() => Promise.reject(new Error('no default handler')), async () => true];
    render(MatchingPage, { deps: deps({ openUrl: () => answers.shift()!() }) });
    await fireEvent.click(button('対戦表を開く'));
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(OPEN_ERROR);
    expect(screen.getByTestId('saved-url').textContent).toBe('https://pairings.example/r1');
    await fireEvent.click(button('対戦表を開く'));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    expect(answers).toEqual([]);
  });

  it('ready view: reset forgets both keys and returns to the field', async () => {
    localStorage.setItem(LEGACY_MATCHING_URL_KEY, 'https://old.example/');
    render(MatchingPage, { deps: deps() });
    expect(screen.getByTestId('saved-url').textContent).toBe('https://old.example/');
    expect(localStorage.getItem(LEGACY_MATCHING_URL_KEY)).toBeNull();
    await fireEvent.click(button('URLをリセット'));
    expect(await screen.findByPlaceholderText('URLを入力...')).toBeTruthy();
    expect(localStorage.getItem(MATCHING_URL_KEY)).toBeNull();
  });
});

describe('QR scan', () => {
  async function startScan() {
    await fireEvent.click(button('QRスキャン'));
    await waitFor(() => expect(readers).toHaveLength(1));
    return readers[0];
  }

  it('starts the reader in the scanner area with the back camera, 10 fps and a 250 px square', async () => {
    render(MatchingPage, { deps: deps() });
    const reader = await startScan();
    expect(screen.getByText('QRコードをカメラに映してください')).toBeTruthy();
    expect(reader.host.id).toBe('qr-reader');
    expect(reader.startArgs).toEqual([{ facingMode: 'environment' }, { fps: 10, qrbox: 250 }]);
    expect(wake).toEqual(['+qr-scan']);
    reader.started();
    await flush();
    reader.onDecoded('https://pairings.example/r2');
    await waitFor(() => expect(screen.getByTestId('saved-url').textContent).toBe('https://pairings.example/r2'));
    expect(reader.stops).toBe(1);
    expect(wake).toEqual(['+qr-scan', '-qr-scan']);
  });

  it('a code with plain text keeps the old address and shows the address error', async () => {
    localStorage.setItem(MATCHING_URL_KEY, 'https://old.example/');
    render(MatchingPage, { deps: deps() });
    const reader = await startScan();
    reader.started();
    await flush();
    reader.onDecoded('テーブル12');
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(URL_ERROR);
    expect(screen.getByTestId('saved-url').textContent).toBe('https://old.example/');
    expect(reader.stops).toBe(1);
  });

  it('a code of 3 KB of text is refused without trouble', async () => {
    render(MatchingPage, { deps: deps() });
    const reader = await startScan();
    reader.started();
    await flush();
    reader.onDecoded('あ'.repeat(1000));
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(URL_ERROR);
  });

  it.each([
    ['the camera refuses', 'start'],
    ['the reader cannot load', 'load'],
  ])('%s: camera message, back to the field, keep-awake released', async (_label, where) => {
    const failingLoad = where === 'load' ? { loadReader: () => Promise.reject(new Error('offline')) } : {};
    render(MatchingPage, { deps: deps(failingLoad) });
    await fireEvent.click(button('QRスキャン'));
    if (where === 'start') {
      await waitFor(() => expect(readers).toHaveLength(1));
      readers[0].failed();
    }
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(CAMERA_ERROR);
    expect(screen.getByPlaceholderText('URLを入力...')).toBeTruthy();
    expect(wake.at(-1)).toBe('-qr-scan');
  });

  it('cancel while the camera is still starting: the reader is stopped once it has started', async () => {
    render(MatchingPage, { deps: deps() });
    const reader = await startScan();
    await fireEvent.click(button('キャンセル'));
    expect(await screen.findByPlaceholderText('URLを入力...')).toBeTruthy();
    reader.started();
    await flush();
    expect(reader.stops).toBeGreaterThanOrEqual(1);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(wake.at(-1)).toBe('-qr-scan');
  });

  it('cancel while the reader is still loading: no reader is created, keep-awake ends released', async () => {
    let open!: () => void;
    loaderGate = new Promise((r) => (open = r));
    render(MatchingPage, { deps: deps() });
    await fireEvent.click(button('QRスキャン'));
    await fireEvent.click(await screen.findByRole('button', { name: 'キャンセル' }));
    open();
    await flush();
    await flush();
    expect(readers).toHaveLength(0);
    expect(wake.at(-1)).toBe('-qr-scan');
  });

  it('leaving the page with the camera open stops the reader and releases keep-awake', async () => {
    const view = render(MatchingPage, { deps: deps() });
    const reader = await startScan();
    reader.started();
    await flush();
    view.unmount();
    await flush();
    expect(reader.stops).toBe(1);
    expect(wake.at(-1)).toBe('-qr-scan');
  });

  it('leaving the page while the camera starts: stopped once started, no message', async () => {
    const view = render(MatchingPage, { deps: deps() });
    const reader = await startScan();
    view.unmount();
    reader.started();
    await flush();
    expect(reader.stops).toBeGreaterThanOrEqual(1);
    expect(wake.at(-1)).toBe('-qr-scan');
  });
});

describe('the reader is not part of the page module', () => {
  it('is loaded through a dynamic import only', async () => {
    const fs = await import('node:fs');
    const path = await import('node:path');
    const files = ['MatchingPage.svelte', 'pairing-state.svelte.ts', 'pairing.ts', 'index.ts'];
    for (const file of files) {
      const text = fs.readFileSync(path.join(process.cwd(), 'tools/matching', file), 'utf8');
      expect(text, file).not.toMatch(/^import (?!type )[^;]*from ['"](jsqr|\.\/qr-reader)['"]/m);
    }
  });
});
