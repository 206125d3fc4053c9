// Every message the user sent or received, kept in the page per owner and conversation.
import type { Attachment, ChatAttachment, MessageStatus, PeltaMessage } from './types.ts';

export interface LocalPage {
  messages: PeltaMessage[];
  nextCursor: string | null;
}

export interface PeltaLocalStore {
  get(owner: string, id: string): Promise<PeltaMessage | null>;
  put(owner: string, message: PeltaMessage): Promise<void>;
  /** Raises the stored status; a missing message is ignored. */
  updateStatus(owner: string, id: string, status: MessageStatus): Promise<void>;
  delete(owner: string, id: string): Promise<PeltaMessage | null>;
  deleteConversation(owner: string, conversationId: string): Promise<PeltaMessage[]>;
  /** Newest first, all older than the cursor. */
  page(owner: string, conversationId: string, cursor: string | null, limit: number): Promise<LocalPage>;
  attachments(owner: string, conversationId: string): Promise<ChatAttachment[]>;
}

export interface StoredMessage extends PeltaMessage {
  localKey: string;
  ownerId: string;
}

export const NEWEST_TIME = 9007199254740991;
export const NEWEST_ID = '\uFFFF';

export function localKey(owner: string, id: string): string {
  return `${owner}:${id}`;
}

/** Blobs the store owns, typed with the attachment's declared type. */
function freshAttachment(a: Attachment): Attachment {
  return { id: a.id, name: a.name, mimeType: a.mimeType, size: a.size, blob: new Blob([a.blob], { type: a.mimeType }) };
}

export function toStored(owner: string, message: PeltaMessage): StoredMessage {
  return {
    localKey: localKey(owner, message.id),
    ownerId: owner,
    id: message.id,
    conversationId: message.conversationId,
    senderId: message.senderId,
    recipientId: message.recipientId,
    createdAt: message.createdAt,
    body: message.body,
    attachments: message.attachments.map(freshAttachment),
    status: message.status,
  };
}

export function fromStored(record: StoredMessage): PeltaMessage {
  const { localKey: _key, ownerId: _owner, ...message } = record;
  return message;
}

export function pageCursor(message: Pick<PeltaMessage, 'createdAt' | 'id'>): string {
  return `${message.createdAt}:${message.id}`;
}

/** The position a cursor names; a malformed one counts as none. */
export function parsePageCursor(cursor: string | null): { createdAt: number; id: string } | null {
  if (cursor === null) return null;
  const match = /^(\d+):(.+)$/s.exec(cursor);
  if (!match) return null;
  return { createdAt: Number(match[1]), id: match[2]! };
}

/** The conversation's attachments in archive order. */
export function collectAttachments(messages: readonly PeltaMessage[]): ChatAttachment[] {
  const out: ChatAttachment[] = [];
  for (const m of messages) for (const a of m.attachments) out.push({ ...a, createdAt: m.createdAt, messageId: m.id });
  const cmp = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  return out.sort((a, b) => a.createdAt - b.createdAt || cmp(a.messageId, b.messageId) || cmp(a.id, b.id));
}
