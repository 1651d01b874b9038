// Opening the camera QR reader in a page's scanner area, shared by every page that scans. Small
// and free of the reader itself, which is fetched here on the first scan (jsQR is large).
import type { QrScanner } from './qr-reader';

export interface CameraScanDeps {
  /** Loads the reader on demand, so it is never part of the start-up bundle. */
  loadReader: () => Promise<{ createQrReader: (host: HTMLElement) => QrScanner }>;
  /** The scanner area once the scanning view is on screen. */
  scannerArea: () => HTMLElement | null;
}

export interface CameraScan {
  /** Whether this start still counts: a later start or a stop makes it stale. */
  current: () => boolean;
  /** Takes the reader as soon as it exists, so that a stop meanwhile can close it. */
  keep: (reader: QrScanner) => void;
  onDecoded: (text: string) => void;
  fps: number;
  qrbox: number;
}

/**
 * Opens the back camera's reader. A start made stale meanwhile leaves no camera open and answers
 * false; a camera that will not open throws, for the caller to say so.
 */
export async function openCameraScan(deps: CameraScanDeps, scan: CameraScan): Promise<boolean> {
  let reader: QrScanner | null = null;
  try {
    const { createQrReader } = await deps.loadReader();
    if (!scan.current()) return false;
    const area = deps.scannerArea();
    if (!area) throw new Error('scanner area missing');
    reader = createQrReader(area);
    scan.keep(reader);
    await reader.start({ facingMode: 'environment' }, { fps: scan.fps, qrbox: scan.qrbox }, scan.onDecoded, () => {});
    // Stopped while the camera was opening: the reader must not keep it.
    if (!scan.current()) {
      await reader.stop().catch(() => {});
      return false;
    }
    return true;
  } catch (error) {
    if (!scan.current()) {
      await reader?.stop().catch(() => {});
      return false;
    }
    throw error;
  }
}
