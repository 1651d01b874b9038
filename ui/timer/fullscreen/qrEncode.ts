// The QR encoder, loaded only when the big screen first shows a code. Error correction M: a
// projected code is clean and flat, and a lower level keeps the modules larger.
import { create } from 'qrcode/lib/core/qrcode.js';
import { modulePath } from './pairingCode';

export function encodePairingCode(url: string): { side: number; d: string } {
  return modulePath(create(url, { errorCorrectionLevel: 'M' }).modules);
}
