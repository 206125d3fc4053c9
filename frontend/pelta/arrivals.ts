// What the area's live region says when messages arrive: one sentence per conversation whose
// last message became one from the peer, read out politely by screen readers.
import type { ConversationSummary } from './types.ts';

export class ArrivalAnnouncer {
  #last = new Map<string, string | null>();
  #newest = -Infinity;
  #primed = false;

  /**
   * The sentence for the arrivals since the previous list, or null. The first ready list only
   * primes: it is what was already there. A conversation met for the first time counts only
   * when its last message is newer than every one seen, so older pages loaded while
   * scrolling the list stay quiet.
   */
  next(conversations: readonly ConversationSummary[], ready: boolean): string | null {
    if (!ready) return null;
    const lines: string[] = [];
    let newest = this.#newest;
    for (const { user, lastMessage } of conversations) {
      const id = lastMessage?.id ?? null;
      const known = this.#last.has(user.id);
      const before = this.#last.get(user.id) ?? null;
      this.#last.set(user.id, id);
      if (!lastMessage) continue;
      newest = Math.max(newest, lastMessage.sentAt);
      if (!this.#primed || lastMessage.mine || id === before) continue;
      if (known || lastMessage.sentAt > this.#newest) lines.push(`New message from ${user.username}: ${lastMessage.preview}`);
    }
    this.#newest = newest;
    this.#primed = true;
    return lines.length > 0 ? lines.join(' ') : null;
  }

  reset(): void {
    this.#last.clear();
    this.#newest = -Infinity;
    this.#primed = false;
  }
}
