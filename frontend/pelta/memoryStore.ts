// The local store where the page has no database: same operations and results, kept only
// as long as the page lives.
import {
  collectAttachments,
  fromStored,
  localKey,
  pageCursor,
  parsePageCursor,
  toStored,
  type LocalPage,
  type PeltaLocalStore,
  type StoredMessage,
} from './localStore.ts';
import { statusRank } from './status.ts';
import type { ChatAttachment, MessageStatus, PeltaMessage } from './types.ts';

function before(a: { createdAt: number; id: string }, b: { createdAt: number; id: string }): boolean {
  return a.createdAt < b.createdAt || (a.createdAt === b.createdAt && a.id < b.id);
}

export class MemoryPeltaStore implements PeltaLocalStore {
  readonly #records = new Map<string, StoredMessage>();

  async get(owner: string, id: string): Promise<PeltaMessage | null> {
    const record = this.#records.get(localKey(owner, id));
    return record ? fromStored(toStored(owner, record)) : null;
  }

  async put(owner: string, message: PeltaMessage): Promise<void> {
    const record = toStored(owner, message);
    this.#records.set(record.localKey, record);
  }

  async updateStatus(owner: string, id: string, status: MessageStatus): Promise<void> {
    const record = this.#records.get(localKey(owner, id));
    if (record && statusRank(status) >= statusRank(record.status)) record.status = status;
  }

  async delete(owner: string, id: string): Promise<PeltaMessage | null> {
    const key = localKey(owner, id);
    const record = this.#records.get(key);
    this.#records.delete(key);
    return record ? fromStored(record) : null;
  }

  #conversation(owner: string, conversationId: string): StoredMessage[] {
    return [...this.#records.values()].filter((r) => r.ownerId === owner && r.conversationId === conversationId);
  }

  async deleteConversation(owner: string, conversationId: string): Promise<PeltaMessage[]> {
    const removed = this.#conversation(owner, conversationId);
    for (const r of removed) this.#records.delete(r.localKey);
    return removed.map(fromStored);
  }

  async page(owner: string, conversationId: string, cursor: string | null, limit: number): Promise<LocalPage> {
    const from = parsePageCursor(cursor);
    const older = this.#conversation(owner, conversationId)
      .filter((r) => from === null || before(r, from))
      .sort((a, b) => (before(a, b) ? 1 : before(b, a) ? -1 : 0))
      .slice(0, limit)
      .map((r) => fromStored(toStored(owner, r)));
    const last = older.at(-1);
    return { messages: older, nextCursor: older.length === limit && last ? pageCursor(last) : null };
  }

  async attachments(owner: string, conversationId: string): Promise<ChatAttachment[]> {
    return collectAttachments(this.#conversation(owner, conversationId).map(fromStored));
  }
}
