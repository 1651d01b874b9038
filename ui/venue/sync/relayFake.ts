// The host relay as the pages see it, in memory: a peer's frames reach the hub, and its updates
// the other peers too; the hub's reach one peer or every connected peer; each (re)connection gets an empty step 1 on the clock
// and the rulings. Frames wait in one queue until flush(), so they interleave as on a network.
import { VenueDocs } from './docs';
import { clockChannel, emptyStep1Frame, parseFrame, rulingsChannel } from './frame';
import { VenueHub } from './hub';
import { VenuePeer } from './peer';

interface InFlight {
  frame: Uint8Array;
  /** 0 for the hub, else a connection. */
  to: number;
  from: number;
}

export interface HubSend {
  kind: string;
  to: number | undefined;
}

export class RelayFake {
  hub: VenueHub;
  /** Every frame the hub sent, by kind and address. */
  readonly hubSends: HubSend[] = [];
  private readonly queue: InFlight[] = [];
  private readonly connections = new Map<number, VenuePeer>();
  private readonly ids = new Map<VenuePeer, number>();
  private nextId = 1;

  constructor(hubDocs = new VenueDocs()) {
    this.hub = this.makeHub(hubDocs);
  }

  private makeHub(docs: VenueDocs): VenueHub {
    return new VenueHub(docs, {
      send: (frame, to) => {
        const parsed = parseFrame(frame);
        this.hubSends.push({ kind: parsed.ok ? parsed.kind : 'bad', to });
        const targets = to === undefined ? [...this.connections.keys()] : [to];
        for (const id of targets) if (this.connections.has(id)) this.queue.push({ frame, to: id, from: 0 });
      },
    });
  }

  /** The host laptop's page starts again from its kept documents; every connection is closed first. */
  restartHub(docs: VenueDocs): VenueHub {
    for (const peer of [...this.connections.values()]) this.disconnect(peer);
    this.queue.length = 0;
    this.hub = this.makeHub(docs);
    return this.hub;
  }

  newPeer(docs = new VenueDocs()): VenuePeer {
    const peer: VenuePeer = new VenuePeer(docs, {
      send: (frame) => {
        const id = this.ids.get(peer);
        if (id === undefined) return;
        this.queue.push({ frame, to: 0, from: id });
        const parsed = parseFrame(frame);
        if (!parsed.ok || parsed.kind !== 'update') return;
        for (const other of this.connections.keys()) if (other !== id) this.queue.push({ frame, to: other, from: id });
      },
    });
    return peer;
  }

  connect(peer: VenuePeer): number {
    const id = this.nextId++;
    this.connections.set(id, peer);
    this.ids.set(peer, id);
    for (const channel of [clockChannel, rulingsChannel] as const)
      this.queue.push({ frame: emptyStep1Frame(channel), to: id, from: 0 });
    peer.connect();
    return id;
  }

  disconnect(peer: VenuePeer): void {
    const id = this.ids.get(peer);
    if (id === undefined) return;
    this.ids.delete(peer);
    this.connections.delete(id);
    this.hub.forget(id);
    peer.disconnect();
  }

  /** Delivers until nothing is in flight; a frame for a closed connection is lost, as on a network. */
  flush(limit = 100_000): void {
    for (let n = 0; this.queue.length > 0; n++) {
      if (n >= limit) throw new Error('frames still in flight: the pages keep answering each other');
      const { frame, to, from } = this.queue.shift()!;
      if (to === 0) {
        if (this.connections.has(from)) this.hub.receive(frame, from);
      } else {
        this.connections.get(to)?.receive(frame);
      }
    }
  }
}
