// The camera flow of the join card: the matching page's QR reader, fetched on the first scan,
// kept running past codes that are not join codes.
import { tick } from 'svelte';
import { type CameraScanDeps, openCameraScan } from '../tools/matching/cameraScan';
import type { QrScanner } from '../tools/matching/qr-reader';
import { acquireWakeLock, releaseWakeLock } from '../timer';
import { isJoinCodeText } from './panelText';

export const JOIN_READER_ID = 'venue-qr-reader';
const WAKE_HOLDER = 'qr-scan';

export const CAMERA_TEXT = 'カメラを使えませんでした。カメラの使用を許可するか、参加コードを入力してください。';
export const NOT_JOIN_CODE_TEXT =
  '会場共有の参加コードではありません。ホストの画面に表示されたQRコードを映してください。';

export interface JoinScanDeps extends CameraScanDeps {
  acquireWakeLock: (holder: string) => Promise<void> | void;
  releaseWakeLock: (holder: string) => Promise<void> | void;
}

const defaultDeps: JoinScanDeps = {
  loadReader: () => import('../tools/matching/qr-reader'),
  scannerArea: () => document.getElementById(JOIN_READER_ID),
  acquireWakeLock,
  releaseWakeLock,
};

export class JoinScan {
  scanning = $state(false);
  /** Why the last scan gave no join code, or the camera would not open. */
  message = $state('');

  private readonly deps: JoinScanDeps;
  private scanner: QrScanner | null = null;
  // Each start gets a number; a stop makes every earlier start stale.
  private generation = 0;

  constructor(
    private readonly onCode: (text: string) => void,
    deps: Partial<JoinScanDeps> = {},
  ) {
    this.deps = { ...defaultDeps, ...deps };
  }

  async start(): Promise<void> {
    const generation = ++this.generation;
    const current = () => generation === this.generation;
    this.message = '';
    this.scanning = true;
    await tick();
    if (!current()) return;
    void this.deps.acquireWakeLock(WAKE_HOLDER);
    try {
      await openCameraScan(this.deps, {
        current,
        keep: (reader) => (this.scanner = reader),
        onDecoded: (text) => this.decoded(text, generation),
        fps: 10,
        qrbox: 250,
      });
    } catch {
      await this.stop();
      this.message = CAMERA_TEXT;
    }
  }

  async stop(): Promise<void> {
    this.generation++;
    this.scanning = false;
    void this.deps.releaseWakeLock(WAKE_HOLDER);
    const scanner = this.scanner;
    this.scanner = null;
    await scanner?.stop().catch(() => {});
  }

  private decoded(text: string, generation: number): void {
    if (generation !== this.generation) return;
    if (!isJoinCodeText(text)) {
      // Another code in view (a pairing sheet, a product): say so and keep looking.
      this.message = NOT_JOIN_CODE_TEXT;
      return;
    }
    this.message = '';
    void this.stop();
    this.onCode(text.trim());
  }
}
