// The matching page's state and its camera flow; built afresh each time the page is shown.
import { tick } from 'svelte';
import { type CameraScanDeps, openCameraScan } from './cameraScan';
import { openExternalUrl } from '../../frame/share';
import { acquireWakeLock, releaseWakeLock } from '../../timer';
import {
  CAMERA_ERROR,
  OPEN_ERROR,
  forgetPairingUrl,
  loadSavedPairingUrl,
  pairingShareText,
  pairingUrlError,
  savePairingUrl,
} from './pairing';
import type { QrScanner } from './qr-reader';

export type PairingView = 'input' | 'scanning' | 'ready';

export const QR_READER_ID = 'qr-reader';
export const QR_WAKE_HOLDER = 'qr-scan';
export const QR_FPS = 10;
export const QR_BOX = 250;

export interface PairingDeps extends CameraScanDeps {
  /** Hands the address to the browser; false or a rejection means it did not open. */
  openUrl: (url: string) => Promise<boolean | void> | boolean | void;
  acquireWakeLock: (holder: string) => Promise<void> | void;
  releaseWakeLock: (holder: string) => Promise<void> | void;
}

export const defaultPairingDeps: PairingDeps = {
  openUrl: openExternalUrl,
  acquireWakeLock,
  releaseWakeLock,
  loadReader: () => import('./qr-reader'),
  scannerArea: () => document.getElementById(QR_READER_ID),
};

export class PairingState {
  view = $state<PairingView>('input');
  savedUrl = $state('');
  fieldText = $state('');
  error = $state('');
  scanner: QrScanner | null = null;

  readonly shareText = $derived(pairingShareText(this.savedUrl));

  private readonly deps: PairingDeps;
  // Each scan start gets a number; a stop makes every earlier start stale.
  private scanGeneration = 0;

  constructor(deps: Partial<PairingDeps> = {}) {
    this.deps = { ...defaultPairingDeps, ...deps };
    const stored = loadSavedPairingUrl();
    if (stored !== '' && pairingUrlError(stored) === '') {
      this.savedUrl = stored;
      this.view = 'ready';
    }
  }

  private restingView(): PairingView {
    return this.savedUrl ? 'ready' : 'input';
  }

  acceptPairingUrl(candidate: string): void {
    const problem = pairingUrlError(candidate);
    if (problem) {
      this.error = problem;
      this.view = this.restingView();
      return;
    }
    this.error = '';
    this.savedUrl = candidate;
    savePairingUrl(candidate);
    this.view = 'ready';
  }

  submit(): void {
    const candidate = this.fieldText.trim();
    if (candidate === '') return;
    this.acceptPairingUrl(candidate);
  }

  async open(): Promise<void> {
    const url = this.savedUrl;
    if (!url) return;
    this.error = '';
    let opened: boolean;
    try {
      opened = (await this.deps.openUrl(url)) !== false;
    } catch {
      opened = false;
    }
    // A refusal that comes back after a reset or a new address belongs to nothing on screen.
    if (!opened && this.savedUrl === url && this.view === 'ready') this.error = OPEN_ERROR;
  }

  async startQrScan(): Promise<void> {
    const generation = ++this.scanGeneration;
    const current = () => generation === this.scanGeneration;
    this.error = '';
    this.view = 'scanning';
    await tick();
    if (!current()) return;
    void this.deps.acquireWakeLock(QR_WAKE_HOLDER);
    let kept: QrScanner | null = null;
    try {
      await openCameraScan(this.deps, {
        current,
        keep: (reader) => (this.scanner = kept = reader),
        onDecoded: (text) => this.onDecoded(text),
        fps: QR_FPS,
        qrbox: QR_BOX,
      });
    } catch {
      if (this.scanner === kept) this.scanner = null;
      this.error = CAMERA_ERROR;
      this.view = this.restingView();
      void this.deps.releaseWakeLock(QR_WAKE_HOLDER);
    }
  }

  private onDecoded(text: string): void {
    void this.stopQrScan();
    this.acceptPairingUrl(text);
  }

  async stopQrScan(): Promise<void> {
    this.scanGeneration++;
    void this.deps.releaseWakeLock(QR_WAKE_HOLDER);
    const scanner = this.scanner;
    if (!scanner) return;
    this.scanner = null;
    try {
      await scanner.stop();
    } catch {
      // The camera is gone either way.
    }
  }

  async cancelScan(): Promise<void> {
    const stopping = this.stopQrScan();
    this.view = this.restingView();
    await stopping;
  }

  async reset(): Promise<void> {
    const stopping = this.stopQrScan();
    forgetPairingUrl();
    this.savedUrl = '';
    this.fieldText = '';
    this.error = '';
    this.view = 'input';
    await stopping;
  }
}
