// The clock channel's own messages (type 100), as the relay writes and reads them
// (host/src/lib/venue/venue_frame.hpp): the page's ping, the relay's answer with its wall clock,
// and the relay's notice of this laptop's role.
import * as encoding from 'lib0/encoding';
import * as decoding from 'lib0/decoding';
import { clockChannel } from './frame';

const messageClock = 100;
const clockPing = 0;
const clockAnswer = 1;
const clockRole = 2;

export type ClockMessage =
  { kind: 'answer'; sequence: number; sentMs: number; relayMs: number } | { kind: 'role'; role: string };

export function pingFrame(sequence: number, sentMs: number): Uint8Array {
  const encoder = encoding.createEncoder();
  encoding.writeVarString(encoder, clockChannel);
  encoding.writeVarUint(encoder, messageClock);
  encoding.writeVarUint(encoder, clockPing);
  encoding.writeVarUint(encoder, sequence % Number.MAX_SAFE_INTEGER);
  encoding.writeFloat64(encoder, sentMs);
  return encoding.toUint8Array(encoder);
}

/** The relay's answer or role notice; null for every other frame, and for one cut short or padded. */
export function parseClockMessage(frame: Uint8Array): ClockMessage | null {
  // Cheap test first: most frames are sync messages of other channels.
  if (frame.length < 8 || frame[0] !== clockChannel.length) return null;
  try {
    const decoder = decoding.createDecoder(frame);
    if (decoding.readVarString(decoder) !== clockChannel) return null;
    if (decoding.readVarUint(decoder) !== messageClock) return null;
    const type = decoding.readVarUint(decoder);
    let message: ClockMessage;
    if (type === clockAnswer) {
      const sequence = decoding.readVarUint(decoder);
      const sentMs = decoding.readFloat64(decoder);
      const relayMs = decoding.readFloat64(decoder);
      if (!Number.isFinite(sentMs) || !Number.isFinite(relayMs)) return null;
      message = { kind: 'answer', sequence, sentMs, relayMs };
    } else if (type === clockRole) {
      message = { kind: 'role', role: decoding.readVarString(decoder) };
    } else {
      return null;
    }
    return decoding.hasContent(decoder) ? null : message;
  } catch {
    return null;
  }
}
