// Keeps each conversation's folder of received files in line with the store, a moment
// after the conversation last changed, so that a burst of arrivals writes the folder once.
import type { ChatFileArchive } from './chatArchive.ts';
import { ARCHIVE_DELAY_MS } from './limits.ts';
import type { PeltaLocalStore } from './localStore.ts';
import type { StillValid } from './staleness.ts';
import type { PeltaUser } from './types.ts';

export interface ArchiveScheduleOptions {
  archive: ChatFileArchive;
  local: PeltaLocalStore;
  owner: () => string | null;
  sameOwner: (owner: string) => StillValid;
  peer: (conversationId: string) => PeltaUser | undefined;
}

export class ArchiveSchedule {
  readonly #o: ArchiveScheduleOptions;
  #timers = new Map<string, ReturnType<typeof setTimeout>>();

  constructor(options: ArchiveScheduleOptions) {
    this.#o = options;
  }

  schedule(conversationId: string): void {
    const owner = this.#o.owner();
    if (!owner || !this.#o.archive.available) return;
    const pending = this.#timers.get(conversationId);
    if (pending) clearTimeout(pending);
    this.#timers.set(
      conversationId,
      setTimeout(() => {
        this.#timers.delete(conversationId);
        void this.#sync(owner, conversationId);
      }, ARCHIVE_DELAY_MS),
    );
  }

  stop(): void {
    for (const timer of this.#timers.values()) clearTimeout(timer);
    this.#timers.clear();
  }

  async #sync(owner: string, conversationId: string): Promise<void> {
    const peer = this.#o.peer(conversationId);
    if (!peer || !this.#o.sameOwner(owner)()) return;
    try {
      const attachments = await this.#o.local.attachments(owner, conversationId);
      await this.#o.archive.sync(owner, peer, attachments);
    } catch {
      // The next change of the conversation brings the folder in line again.
    }
  }
}
