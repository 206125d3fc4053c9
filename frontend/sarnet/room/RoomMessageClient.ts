// A room's chat on its node: pages of messages, posting and deleting.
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

  listMessages(spaceId: string, roomId: string, cursor: string | null | undefined, limit: number): Promise<MessagePage> {
    const query = new URLSearchParams({ limit: String(page_limit(limit)) });
    if (typeof cursor === 'string' && cursor !== '') query.set('cursor', cursor);
    return this.#send<MessagePage>(spaceId, roomId, `/messages?${query.toString()}`, { method: 'GET' });
  }

  async createMessage(spaceId: string, roomId: string, body: string): Promise<RoomMessage | undefined> {
    const reply = await this.#send<{ message?: RoomMessage }>(spaceId, roomId, '/messages', {
      method: 'POST',
      headers: JSON_HEADERS,
      body: JSON.stringify({ body }),
    });
    return reply.message;
  }

  async deleteMessage(spaceId: string, roomId: string, messageId: string): Promise<void> {
    await this.#send(spaceId, roomId, `/messages/${encodeURIComponent(messageId)}`, { method: 'DELETE' });
  }
}
