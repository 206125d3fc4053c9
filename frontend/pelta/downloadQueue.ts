// Payload downloads of received messages, a few at a time, each delivery once.
import { DOWNLOADS_AT_ONCE } from './limits.ts';
import type { StillValid } from './staleness.ts';
import type { Delivery, PeltaMessage } from './types.ts';

export interface Download {
  owner: string;
  delivery: Delivery;
  pending: PeltaMessage;
  /** Tell the service the delivery is safe here once stored, so it may forget it. */
  acknowledge: boolean;
}

export class DownloadQueue {
  readonly #run: (job: Download) => Promise<void>;
  readonly #sameLifecycle: () => StillValid;
  #jobs = new Map<string, Download>();
  #order: string[] = [];
  #running = new Set<string>();

  constructor(run: (job: Download) => Promise<void>, sameLifecycle: () => StillValid) {
    this.#run = run;
    this.#sameLifecycle = sameLifecycle;
  }

  /** Queues the download; one already queued keeps its place and takes the acknowledgement. */
  add(job: Download): void {
    const queued = this.#jobs.get(job.delivery.id);
    if (queued) {
      queued.acknowledge ||= job.acknowledge;
      return;
    }
    this.#jobs.set(job.delivery.id, job);
    this.#order.push(job.delivery.id);
    this.#pump();
  }

  clear(): void {
    this.#jobs.clear();
    this.#order = [];
    this.#running.clear();
  }

  #pump(): void {
    while (this.#running.size < DOWNLOADS_AT_ONCE && this.#order.length > 0) {
      const id = this.#order.shift()!;
      const job = this.#jobs.get(id);
      this.#running.add(id);
      // A download of an earlier lifecycle ends unseen: the queue it came from is gone.
      const live = this.#sameLifecycle();
      void (job ? this.#run(job) : Promise.resolve()).finally(() => {
        if (!live()) return;
        this.#running.delete(id);
        this.#jobs.delete(id);
        this.#pump();
      });
    }
  }
}
