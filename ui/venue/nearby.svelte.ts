// The venue sessions advertised on this laptop's networks (DNS-SD, found by the host), for the
// join screen: staff see at once whether the hosting laptop is on the same Wi-Fi. Asked again
// every few seconds while the screen shows. Joining still takes the host's code.
import { invoke } from '../frame/host';

export interface NearbySession {
  name: string;
  address: string;
  port: number;
  device: string;
}

/** Unsupported: a host without the command (or the browser), so the join screen shows nothing. */
export type NearbyView =
  { kind: 'unsupported' } | { kind: 'unavailable' } | { kind: 'sessions'; sessions: NearbySession[] };

export const NEARBY_POLL_MS = 3000;

function readSession(raw: unknown): NearbySession | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const { name, address, port, device } = raw as Record<string, unknown>;
  if (typeof name !== 'string' || typeof address !== 'string' || address === '') return null;
  if (typeof port !== 'number' || !Number.isInteger(port) || port < 1 || port > 65535) return null;
  if (typeof device !== 'string' || !/^[0-9a-f]{64}$/i.test(device)) return null;
  return { name, address, port, device };
}

/** The host's answer as the screen shows it; entries of another shape are left out. */
export function readNearby(raw: unknown): NearbyView {
  if (typeof raw !== 'object' || raw === null) return { kind: 'unsupported' };
  const { available, sessions } = raw as Record<string, unknown>;
  if (available !== true) return { kind: 'unavailable' };
  const list = Array.isArray(sessions) ? sessions.map(readSession).filter((s) => s !== null) : [];
  return { kind: 'sessions', sessions: list };
}

export class NearbySessions {
  view = $state<NearbyView>({ kind: 'unsupported' });
  #timer: ReturnType<typeof setTimeout> | null = null;
  #running = false;

  start(): void {
    if (this.#running) return;
    this.#running = true;
    void this.#ask();
  }

  stop(): void {
    this.#running = false;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }

  async #ask(): Promise<void> {
    let next: NearbyView;
    try {
      next = readNearby(await invoke('venue.nearby'));
    } catch {
      next = { kind: 'unsupported' };
    }
    if (!this.#running) return;
    this.view = next;
    // A host that cannot tell is not asked again.
    if (next.kind !== 'unsupported') this.#timer = setTimeout(() => void this.#ask(), NEARBY_POLL_MS);
  }
}
