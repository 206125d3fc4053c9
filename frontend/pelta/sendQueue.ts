// Messages the user sent, transferred one at a time in the order they were sent.
import type { DraftFile } from './snapshot.ts';
import type { PeltaMessage, PeltaUser } from './types.ts';

export interface Outgoing {
  owner: string;
  message: PeltaMessage;
  recipient: PeltaUser;
  destination: string;
  files: DraftFile[];
}

export interface SendQueueOptions {
  transfer: (item: Outgoing) => Promise<void>;
  /** After each transfer, done or failed: its files' addresses can go. */
  finished: (item: Outgoing) => void;
  /** Nothing waits any more. */
  idle: () => void;
}

export class SendQueue {
  readonly #o: SendQueueOptions;
  #waiting: Outgoing[] = [];
  #current: { peerId: string; done: Promise<void> } | null = null;

  constructor(options: SendQueueOptions) {
    this.#o = options;
  }

  get waiting(): readonly Outgoing[] {
    return this.#waiting;
  }

  add(item: Outgoing): void {
    this.#waiting.push(item);
  }

  /** Starts transferring unless a transfer is under way (it goes on to what waits). */
  start(): void {
    if (!this.#current) void this.#run();
  }

  /** Takes out what waits for `peerId` and gives it back. */
  drop(peerId: string): Outgoing[] {
    const dropped = this.#waiting.filter((o) => o.recipient.id === peerId);
    this.#waiting = this.#waiting.filter((o) => o.recipient.id !== peerId);
    return dropped;
  }

  /** Resolves once no transfer to `peerId` is under way. */
  async settled(peerId: string): Promise<void> {
    while (this.#current && this.#current.peerId === peerId) await this.#current.done;
  }

  clear(): void {
    this.#waiting = [];
  }

  async #run(): Promise<void> {
    while (this.#waiting.length > 0) {
      const item = this.#waiting.shift()!;
      let finish!: () => void;
      this.#current = { peerId: item.recipient.id, done: new Promise<void>((r) => (finish = r)) };
      try {
        await this.#o.transfer(item);
      } finally {
        this.#o.finished(item);
        this.#current = null;
        finish();
      }
    }
    if (this.#waiting.length === 0) this.#o.idle();
  }
}
