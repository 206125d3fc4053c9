// A room's chat on its node: pages of messages, posting and deleting.
import { isRecord } from '../../lib/looseRecord.ts';
import type { MessagePage, RoomMessage } from './records.ts';
import { room_path, type RoomNodeTransport } from './RoomNodeTransport.ts';

export const ROOM_MESSAGES_UNREACHABLE = 'Room messages could not reach their Dovrin.';
export const MAX_PAGE_LIMIT = 50;

/**
 * The chat's one failure sentence, with the reason when there is one. The desktop's route
 * lookup fails with a plain text (the native command's sentence); it is a reason like an
 * error's message, so it is kept rather than dropped.
 */
export function room_messages_failure(failure: unknown): Error {
  if (failure instanceof Error) return new Error(`${ROOM_MESSAGES_UNREACHABLE} ${failure.message}`);
  if (typeof failure === 'string' && failure.trim() !== '') return new Error(`${ROOM_MESSAGES_UNREACHABLE} ${failure}`);
  return new Error(ROOM_MESSAGES_UNREACHABLE);
}

export function page_limit(limit: number): number {
  const n = Number.isFinite(limit) ? Math.trunc(limit) : 1;
  return Math.min(MAX_PAGE_LIMIT, Math.max(1, n));
}

const JSON_HEADERS = { 'content-type': 'application/json' };

// The latest instant a Date can hold; a time past it has no calendar day to show.
const MAX_TIME = 8.64e15;


/** A time in milliseconds that the views can put on a calendar. */
export function valid_message_time(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && Math.abs(value) <= MAX_TIME;
}

/**
 * A stored message as the views can show it, or null. Without a text identifier a message
 * cannot be told apart or deleted, and without a time it has no place in the list: such a
 * message is left out, the rest of the page stays.
 */
export function read_room_message(value: unknown): RoomMessage | null {
  if (!isRecord(value) || typeof value.id !== 'string' || !valid_message_time(value.createdAt)) return null;
  return {
    ...value,
    id: value.id,
    author: typeof value.author === 'string' ? value.author : '',
    body: typeof value.body === 'string' ? value.body : '',
    createdAt: value.createdAt,
  };
}

/** A node reply that is not a page (an empty node reply is `{}`) fails with the room's sentence. */
export function read_message_page(reply: unknown): MessagePage {
  if (!isRecord(reply) || !Array.isArray(reply.messages)) throw room_messages_failure(null);
  const cursor = reply.nextCursor;
  if (cursor !== undefined && cursor !== null && typeof cursor !== 'string') throw room_messages_failure(null);
  const messages = reply.messages.map(read_room_message).filter((m): m is RoomMessage => m !== null);
  return { messages, nextCursor: typeof cursor === 'string' && cursor !== '' ? cursor : null };
}

export class RoomMessageClient {
  readonly transport: RoomNodeTransport;

  constructor(transport: RoomNodeTransport) {
    this.transport = transport;
  }

  reset(): void {
    this.transport.reset();
  }

  async #send<T>(spaceId: string, roomId: string, rest: string, init: RequestInit = {}): Promise<T> {
    try {
      return await this.transport.request<T>(spaceId, roomId, room_path(spaceId, roomId) + rest, {
        method: init.method,
        headers: init.headers as Record<string, string> | undefined,
        body: init.body,
      });
    } catch (failure) {
      throw room_messages_failure(failure);
    }
  }

  async listMessages(spaceId: string, roomId: string, cursor: string | null | undefined, limit: number): Promise<MessagePage> {
    const query = new URLSearchParams({ limit: String(page_limit(limit)) });
    if (typeof cursor === 'string' && cursor !== '') query.set('cursor', cursor);
    return read_message_page(await this.#send<unknown>(spaceId, roomId, `/messages?${query.toString()}`, { method: 'GET' }));
  }

  /** The stored message, or nothing when the node's reply holds none the views can show. */
  async createMessage(spaceId: string, roomId: string, body: string): Promise<RoomMessage | undefined> {
    const reply = await this.#send<unknown>(spaceId, roomId, '/messages', {
      method: 'POST',
      headers: JSON_HEADERS,
      body: JSON.stringify({ body }),
    });
    return (isRecord(reply) && read_room_message(reply.message)) || undefined;
  }

  async deleteMessage(spaceId: string, roomId: string, messageId: string): Promise<void> {
    await this.#send(spaceId, roomId, `/messages/${encodeURIComponent(messageId)}`, { method: 'DELETE' });
  }
}
