// Read receipts both ways for the open conversation: the peer's messages shown here are
// marked read at the service, and the statuses of the user's own messages are fetched
// when the live connection opens (it tells only of changes made while it is open).
import type { PeltaGateway } from './gateway.ts';
import { PAGE_SIZE, READ_BATCH, RECEIPTS_INTERVAL_MS } from './limits.ts';
import type { PeltaLocalStore } from './localStore.ts';
import { readDeliveries } from './records.ts';
import type { StillValid } from './staleness.ts';
import { isComplete, type MessageStatus, type PeltaMessage, type PeltaUser } from './types.ts';

export interface ReceiptsOptions {
  api: Pick<PeltaGateway, 'markRead' | 'history'>;
  local: PeltaLocalStore;
  now: () => number;
  owner: () => string | null;
  sameOwner: (owner: string) => StillValid;
  /** The open conversation's peer and the messages shown of it. */
  openPeer: () => PeltaUser | null;
  shown: () => readonly PeltaMessage[];
  /** Raises the statuses of shown messages. */
  raise: (ids: ReadonlySet<string>, status: MessageStatus) => void;
}

export class Receipts {
  readonly #o: ReceiptsOptions;
  /** Messages whose read mark is on its way, so that no two runs send the same one. */
  #marking = new Set<string>();
  #fetchedAt = new Map<string, number>();
  #fetching = false;

  constructor(options: ReceiptsOptions) {
    this.#o = options;
  }

  async markShownRead(): Promise<void> {
    const owner = this.#o.owner();
    const peer = this.#o.openPeer();
    if (!owner || !peer) return;
    const ids = this.#o
      .shown()
      .filter((m) => m.senderId === peer.id && m.status !== 'read' && isComplete(m) && !this.#marking.has(m.id))
      .map((m) => m.id);
    for (const id of ids) this.#marking.add(id);
    const signedIn = this.#o.sameOwner(owner);
    try {
      for (let i = 0; i < ids.length; i += READ_BATCH) {
        const batch = ids.slice(i, i + READ_BATCH);
        try {
          await this.#o.api.markRead(batch);
        } catch {
          return;
        }
        if (!signedIn()) return;
        await Promise.all(batch.map((id) => this.#o.local.updateStatus(owner, id, 'read').catch(() => {})));
        this.#o.raise(new Set(batch), 'read');
      }
    } finally {
      for (const id of ids) this.#marking.delete(id);
    }
  }

  /** The statuses of the user's own messages to the open peer, at most once in an interval. */
  async fetchOwn(): Promise<void> {
    const owner = this.#o.owner();
    const peer = this.#o.openPeer();
    if (!owner || !peer || this.#fetching) return;
    const last = this.#fetchedAt.get(peer.id);
    const now = this.#o.now();
    if (last !== undefined && now - last < RECEIPTS_INTERVAL_MS) return;
    this.#fetching = true;
    this.#fetchedAt.set(peer.id, now);
    try {
      const reply = await this.#o.api.history(peer.username, 'self', null, PAGE_SIZE);
      if (!this.#o.sameOwner(owner)()) return;
      for (const d of readDeliveries(reply?.messages)) {
        await this.#o.local.updateStatus(owner, d.id, d.status).catch(() => {});
        this.#o.raise(new Set([d.id]), d.status);
      }
    } catch {
      // Receipts come again with the next opening of the socket.
    } finally {
      this.#fetching = false;
    }
  }

  /** Receipts the live connection told of. */
  async apply(ids: string[], status: MessageStatus): Promise<void> {
    const owner = this.#o.owner();
    if (!owner) return;
    await Promise.all(ids.map((id) => this.#o.local.updateStatus(owner, id, status).catch(() => {})));
    if (this.#o.sameOwner(owner)()) this.#o.raise(new Set(ids), status);
  }

  clear(): void {
    this.#marking.clear();
    this.#fetchedAt.clear();
    this.#fetching = false;
  }
}
