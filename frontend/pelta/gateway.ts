// The way out to the messaging service: native commands in the desktop client, the
// service's own paths in a plain browser. Neither variant checks or reshapes anything;
// the native side and the service validate.
import { fetch_json, jsonRequest, type RequestOptions } from '../lib/transport/browser.ts';
import { invoke_command } from '../lib/transport/desktop.ts';
import { isDesktopShell } from '../lib/transport/shell.ts';
import type { Delivery, Evicted, PeltaUser, Space, StorageFigures } from './types.ts';

export const PELTA_FALLBACK = 'Pelta service is unavailable.';

export interface InboxReply {
  deliveries: unknown[];
  deletions: unknown[];
  conversationDeletions: unknown[];
  nextCursor: string | null;
}

export interface HistoryReply {
  messages: unknown[];
  nextCursor: string | null;
}

export interface BootstrapReply {
  conversations: unknown[];
  nextCursor: string | null;
  storage: StorageFigures;
}

export interface StorageReply {
  storage: StorageFigures;
  evicted: Evicted[];
}

export interface DeliveryInput {
  id: string;
  nodeId: string;
  preview: string;
  recipientUsername: string;
  sizeBytes: number;
  storage: Space;
}

export type HistoryOwner = 'peer' | 'self';

export interface PeltaGateway {
  inbox(cursor?: string | null, limit?: number): Promise<InboxReply>;
  history(username: string, owner: HistoryOwner, cursor?: string | null, limit?: number): Promise<HistoryReply>;
  bootstrap(cursor?: string | null, limit?: number): Promise<BootstrapReply>;
  liveTicket(): Promise<{ url: string }>;
  searchUsers(query: string): Promise<PeltaUser[]>;
  updateStorage(selectedNodeId: string, stackLimitBytes: number): Promise<StorageReply>;
  createDelivery(input: DeliveryInput): Promise<StorageReply>;
  acknowledge(deliveryId: string): Promise<void>;
  markRead(messageIds: string[]): Promise<void>;
  acknowledgeDeletions(messageIds: string[]): Promise<void>;
  acknowledgeConversationDeletions(peerUsernames: string[]): Promise<void>;
  confirmCleanup(messageIds: string[]): Promise<void>;
  deleteMessage(messageId: string, peerUsername: string): Promise<StorageReply>;
  deleteConversation(peerUsername: string): Promise<StorageReply>;
}

export type { Delivery };

type Invoke = <T>(name: string, args?: Record<string, unknown>) => Promise<T>;

export class PeltaDesktopGateway implements PeltaGateway {
  readonly #invoke: Invoke;

  constructor(invoke: Invoke = invoke_command) {
    this.#invoke = invoke;
  }

  inbox(cursor: string | null = null, limit = 24) {
    return this.#invoke<InboxReply>('pelta_inbox', { cursor, limit });
  }
  history(username: string, owner: HistoryOwner, cursor: string | null = null, limit = 40) {
    return this.#invoke<HistoryReply>('pelta_history', { cursor, limit, owner, username });
  }
  bootstrap(cursor: string | null = null, limit = 30) {
    return this.#invoke<BootstrapReply>('pelta_bootstrap', { cursor, limit });
  }
  liveTicket() {
    return this.#invoke<{ url: string }>('pelta_live_ticket');
  }
  searchUsers(query: string) {
    return this.#invoke<PeltaUser[]>('pelta_search_users', { query });
  }
  updateStorage(selectedNodeId: string, stackLimitBytes: number) {
    return this.#invoke<StorageReply>('pelta_update_storage', { selectedNodeId, stackLimitBytes });
  }
  createDelivery(input: DeliveryInput) {
    return this.#invoke<StorageReply>('pelta_create_delivery', { input });
  }
  async acknowledge(deliveryId: string) {
    await this.#invoke('pelta_acknowledge', { deliveryId });
  }
  async markRead(messageIds: string[]) {
    await this.#invoke('pelta_mark_read', { messageIds });
  }
  async acknowledgeDeletions(messageIds: string[]) {
    await this.#invoke('pelta_acknowledge_deletions', { messageIds });
  }
  async acknowledgeConversationDeletions(peerUsernames: string[]) {
    await this.#invoke('pelta_acknowledge_conversation_deletions', { peerUsernames });
  }
  async confirmCleanup(messageIds: string[]) {
    await this.#invoke('pelta_confirm_cleanup', { messageIds });
  }
  deleteMessage(messageId: string, peerUsername: string) {
    return this.#invoke<StorageReply>('pelta_delete_message', { messageId, peerUsername });
  }
  deleteConversation(peerUsername: string) {
    return this.#invoke<StorageReply>('pelta_delete_conversation', { peerUsername });
  }
}

type FetchJson = (url: string, init: RequestOptions, fallback: string) => Promise<unknown>;

function pageParameters(key: string, cursor: string | null, limit: number): string {
  const params = new URLSearchParams({ limit: String(limit) });
  if (typeof cursor === 'string' && cursor !== '') params.set(key, cursor);
  return params.toString();
}

export class PeltaBrowserGateway implements PeltaGateway {
  readonly #fetch: FetchJson;

  constructor(fetchJson: FetchJson = fetch_json) {
    this.#fetch = fetchJson;
  }

  #send<T>(path: string, init: RequestOptions): Promise<T> {
    return this.#fetch(path, init, PELTA_FALLBACK) as Promise<T>;
  }

  inbox(cursor: string | null = null, limit = 24) {
    return this.#send<InboxReply>(`/api/pelta/inbox?${pageParameters('after', cursor, limit)}`, { method: 'GET' });
  }
  history(username: string, owner: HistoryOwner, cursor: string | null = null, limit = 40) {
    const path = `/api/pelta/history/${encodeURIComponent(username)}?owner=${owner}&${pageParameters('before', cursor, limit)}`;
    return this.#send<HistoryReply>(path, { method: 'GET' });
  }
  bootstrap(cursor: string | null = null, limit = 30) {
    return this.#send<BootstrapReply>(`/api/pelta/bootstrap?${pageParameters('before', cursor, limit)}`, { method: 'GET' });
  }
  liveTicket() {
    return this.#send<{ url: string }>('/api/pelta/live-ticket', { method: 'POST' });
  }
  async searchUsers(query: string) {
    const reply = await this.#send<{ users: PeltaUser[] }>(`/api/pelta/users?q=${encodeURIComponent(query)}`, { method: 'GET' });
    return reply.users;
  }
  updateStorage(selectedNodeId: string, stackLimitBytes: number) {
    return this.#send<StorageReply>('/api/pelta/storage', jsonRequest('PATCH', { selectedNodeId, stackLimitBytes }));
  }
  createDelivery(input: DeliveryInput) {
    return this.#send<StorageReply>('/api/pelta/deliveries', jsonRequest('POST', input));
  }
  async acknowledge(deliveryId: string) {
    await this.#send(`/api/pelta/deliveries/${encodeURIComponent(deliveryId)}`, { method: 'DELETE' });
  }
  async markRead(messageIds: string[]) {
    await this.#send('/api/pelta/read', jsonRequest('POST', { messageIds }));
  }
  async acknowledgeDeletions(messageIds: string[]) {
    await this.#send('/api/pelta/deletions/ack', jsonRequest('POST', { messageIds }));
  }
  async acknowledgeConversationDeletions(peerUsernames: string[]) {
    await this.#send('/api/pelta/conversation-deletions/ack', jsonRequest('POST', { peerUsernames }));
  }
  async confirmCleanup(messageIds: string[]) {
    await this.#send('/api/pelta/cloud-cleanup', jsonRequest('POST', { messageIds }));
  }
  deleteMessage(messageId: string, peerUsername: string) {
    return this.#send<StorageReply>(`/api/pelta/messages/${encodeURIComponent(messageId)}`, jsonRequest('DELETE', { peerUsername }));
  }
  deleteConversation(peerUsername: string) {
    return this.#send<StorageReply>(`/api/pelta/conversations/${encodeURIComponent(peerUsername)}`, { method: 'DELETE' });
  }
}

export function createPeltaGateway(desktop: boolean = isDesktopShell()): PeltaGateway {
  return desktop ? new PeltaDesktopGateway() : new PeltaBrowserGateway();
}
