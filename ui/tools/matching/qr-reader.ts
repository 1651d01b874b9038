// Camera QR reader: the live picture inside a page element, decoding a centred square a few
// times a second. Loaded only when the first scan starts (jsQR is large).
import jsQR from 'jsqr';

export interface CameraChoice {
  facingMode: 'environment' | 'user';
}

export interface ScanConfig {
  /** Frames decoded per second. */
  fps: number;
  /** Side of the centred square scan region, in CSS pixels of the shown picture. */
  qrbox: number;
}

export type DecodedHandler = (text: string) => void;
export type FrameFailureHandler = () => void;

export interface QrScanner {
  start(
    camera: CameraChoice,
    config: ScanConfig,
    onDecoded: DecodedHandler,
    onFailure: FrameFailureHandler,
  ): Promise<void>;
  stop(): Promise<void>;
}

/** Larger regions are scaled down to this before decoding; QR codes stay readable far below it. */
const MAX_DECODE_SIDE = 480;

export class QrReader implements QrScanner {
  private readonly host: HTMLElement;
  private stream: MediaStream | null = null;
  private video: HTMLVideoElement | null = null;
  private frame: HTMLElement | null = null;
  private timer: ReturnType<typeof setInterval> | undefined;
  private stopped = false;
  private started = false;

  constructor(host: HTMLElement) {
    this.host = host;
  }

  async start(
    camera: CameraChoice,
    config: ScanConfig,
    onDecoded: DecodedHandler,
    onFailure: FrameFailureHandler,
  ): Promise<void> {
    if (this.started) throw new Error('reader already started');
    this.started = true;
    if (!navigator.mediaDevices?.getUserMedia) throw new Error('no camera access in this page');
    const stream = await navigator.mediaDevices.getUserMedia({
      video: { facingMode: camera.facingMode },
      audio: false,
    });
    // A stop while the camera was opening: give it back at once.
    this.stream = stream;
    if (this.stopped) {
      this.release();
      throw new DOMException('stopped while starting', 'AbortError');
    }

    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.setAttribute('aria-hidden', 'true');
    video.className = 'block h-auto w-full';
    video.srcObject = stream;
    const frame = document.createElement('div');
    frame.className =
      'pointer-events-none absolute top-1/2 left-1/2 -translate-x-1/2 -translate-y-1/2 rounded-md border-2 border-white shadow-[0_0_0_9999px_rgb(0_0_0/0.45)]';
    frame.dataset.testid = 'qr-region';
    this.video = video;
    this.frame = frame;
    this.host.append(video, frame);
    try {
      await video.play();
    } catch (err) {
      this.release();
      throw err;
    }
    if (this.stopped) {
      this.release();
      throw new DOMException('stopped while starting', 'AbortError');
    }

    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) {
      this.release();
      throw new Error('no 2d canvas');
    }
    const period = Math.max(1, Math.round(1000 / config.fps));
    this.timer = setInterval(() => {
      const text = this.decodeFrame(video, frame, canvas, context, config.qrbox);
      if (text === null) onFailure();
      else onDecoded(text);
    }, period);
  }

  private decodeFrame(
    video: HTMLVideoElement,
    frame: HTMLElement,
    canvas: HTMLCanvasElement,
    context: CanvasRenderingContext2D,
    qrbox: number,
  ): string | null {
    if (this.stopped || video.readyState < 2 || video.videoWidth === 0) return null;
    const shown = video.clientWidth || video.videoWidth;
    const scale = video.videoWidth / shown;
    const shownSide = Math.min(qrbox, shown, video.clientHeight || video.videoHeight);
    frame.style.width = `${shownSide}px`;
    frame.style.height = `${shownSide}px`;
    const side = Math.min(Math.round(shownSide * scale), video.videoWidth, video.videoHeight);
    const sx = Math.round((video.videoWidth - side) / 2);
    const sy = Math.round((video.videoHeight - side) / 2);
    const out = Math.min(side, MAX_DECODE_SIDE);
    canvas.width = out;
    canvas.height = out;
    context.drawImage(video, sx, sy, side, side, 0, 0, out, out);
    const image = context.getImageData(0, 0, out, out);
    const code = jsQR(image.data, out, out, { inversionAttempts: 'attemptBoth' });
    return code ? code.data : null;
  }

  async stop(): Promise<void> {
    this.stopped = true;
    this.release();
  }

  private release(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.stream?.getTracks().forEach((track) => track.stop());
    this.stream = null;
    if (this.video) {
      this.video.pause();
      this.video.srcObject = null;
      this.video.remove();
      this.video = null;
    }
    this.frame?.remove();
    this.frame = null;
  }
}

export function createQrReader(host: HTMLElement): QrScanner {
  return new QrReader(host);
}
