// In-memory stand-ins for the service, the storage nodes and the public reservations,
// used by the unit tests of the transport and the engine.
import type { BootstrapReply, DeliveryInput, HistoryReply, InboxReply, PeltaGateway, StorageReply } from './gateway.ts';
import type { NodeRequestInit, PeltaNodeAccess, PeltaNodeConnection, PublicStorageAccess, PublicStorageStatus, UploadFile } from './nodeAccess.ts';
import type { Delivery, PeltaMessage, PeltaUser } from './types.ts';

export class NodeFailure extends Error {
  readonly status: number;
  constructor(status: number, message = `Node answered ${status}.`) {
    super(message);
    this.status = status;
  }
}

let counter = 0;
export function testId(prefix = 'id'): string {
  counter += 1;
  return `${prefix}-${counter.toString().padStart(4, '0')}`;
}

export function user(username: string, id = `user-${username}`, online = false): PeltaUser {
  return { id, username, online };
}

export function textMessage(init: Partial<PeltaMessage> & Pick<PeltaMessage, 'id'>): PeltaMessage {
  return {
    conversationId: 'user-bob',
    senderId: 'user-bob',
    recipientId: 'user-ann',
    createdAt: 1_000,
    body: 'hello',
    attachments: [],
    status: 'delivered',
    ...init,
  };
}

export function delivery(init: Partial<Delivery> & Pick<Delivery, 'id'>): Delivery {
  return {
    nodeId: 'node-1',
    storage: 'private',
    sender: { id: 'user-bob', username: 'bob' },
    recipient: { id: 'user-ann', username: 'ann' },
    createdAt: 1_000,
    status: 'queued',
    ...init,
  };
}

export interface FakeNode {
  down: boolean;
  envelopes: Map<string, unknown>;
  files: Map<string, Blob>;
  /** Paths whose requests fail with this status, once each. */
  failures: Map<string, number>;
  refuseUploads: boolean;
  /** Contents answered shorter than stored, to see a truncated download. */
  truncate: boolean;
  /** Uploads wait for this before they finish. */
  hold: Promise<void> | null;
  requests: { method: string; path: string; headers: Record<string, string> }[];
}

/** Storage nodes that keep envelopes and files in memory. */
export class FakeNodes implements PeltaNodeAccess {
  readonly nodes = new Map<string, FakeNode>();
  readonly #owners = new WeakMap<PeltaNodeConnection, FakeNode>();
  opens: string[] = [];

  node(id: string): FakeNode {
    let node = this.nodes.get(id);
    if (!node) {
      node = { down: false, envelopes: new Map(), files: new Map(), failures: new Map(), refuseUploads: false, truncate: false, hold: null, requests: [] };
      this.nodes.set(id, node);
    }
    return node;
  }

  async open(nodeId: string): Promise<PeltaNodeConnection> {
    this.opens.push(nodeId);
    const node = this.node(nodeId);
    if (node.down) throw new Error('Keep the host online and use the same network.');
    const fail = (method: string, path: string, headers: Record<string, string> = {}) => {
      node.requests.push({ method, path, headers });
      if (node.down) throw new TypeError('Failed to fetch');
      const status = node.failures.get(`${method} ${path}`);
      if (status !== undefined) {
        node.failures.delete(`${method} ${path}`);
        throw new NodeFailure(status);
      }
    };
    const lastSegment = (path: string) => decodeURIComponent(path.split('/').at(-1)!);
    const connection: PeltaNodeConnection = {
      json: async (path: string, init: NodeRequestInit = {}) => {
        const method = init.method ?? 'GET';
        fail(method, path, init.headers);
        if (method === 'POST') {
          const envelope = JSON.parse(String(init.body)) as { id: string };
          node.envelopes.set(envelope.id, envelope);
          return {};
        }
        const found = node.envelopes.get(lastSegment(path));
        if (found === undefined) throw new NodeFailure(404);
        return { envelope: found };
      },
      blob: async (path: string, mimeType: string) => {
        fail('GET', path);
        const found = node.files.get(lastSegment(path));
        if (!found) throw new NodeFailure(404);
        const bytes = node.truncate ? found.slice(0, Math.max(0, found.size - 1)) : found;
        return new Blob([bytes], { type: mimeType });
      },
      fetch: async (path: string, init: NodeRequestInit = {}) => {
        const method = init.method ?? 'GET';
        fail(method, path, init.headers);
        const id = lastSegment(path);
        if (method === 'DELETE') {
          const existed = path.includes('/envelopes/') ? node.envelopes.delete(id) : node.files.delete(id);
          if (!existed) throw new NodeFailure(404);
        }
        return new Response('{}');
      },
    };
    this.#owners.set(connection, node);
    return connection;
  }

  async upload(connection: PeltaNodeConnection, uploadsPath: string, file: UploadFile, onProgress: (n: number) => void, reservationId?: string): Promise<string> {
    const node = this.#owners.get(connection);
    if (!node) throw new Error('Unknown connection.');
    node.requests.push({ method: 'POST', path: uploadsPath, headers: reservationId ? { 'x-tessavine-public-reservation': reservationId } : {} });
    if (node.hold) await node.hold;
    if (node.down || node.refuseUploads) throw new NodeFailure(503, 'The Dovrin refused the upload.');
    const id = testId('file');
    node.files.set(id, file.blob);
    onProgress(file.size);
    return id;
  }
}

export class FakePublicStorage implements PublicStorageAccess {
  status: PublicStorageStatus = { limitBytes: 1_000_000, usedBytes: 0, reservedBytes: 0, nodeCandidates: [] };
  calls: string[] = [];
  #next = 0;

  async publicStorage() {
    return structuredClone(this.status);
  }
  async reservePublicStorage(nodeId: string, bytes: number) {
    this.#next += 1;
    this.calls.push(`reserve ${nodeId} ${bytes}`);
    return { reservationId: `res-${this.#next}` };
  }
  async commitPublicStorage(reservationId: string, itemId: string) {
    this.calls.push(`commit ${reservationId} ${itemId}`);
  }
  async cancelPublicStorage(reservationId: string) {
    this.calls.push(`cancel ${reservationId}`);
  }
  async releasePublicPost(nodeId: string, itemId: string) {
    this.calls.push(`release ${nodeId} ${itemId}`);
  }
}

/** A service that records every call; tests replace single methods. */
export class FakeGateway implements PeltaGateway {
  calls: { method: string; args: unknown[] }[] = [];
  storage = { selectedNodeId: 'public', stackLimitBytes: 104_857_600, stackUsedBytes: 0 };
  inboxPages: InboxReply[] = [];
  history_: Record<string, HistoryReply> = {};
  users: PeltaUser[] = [];
  conversations: unknown[] = [];
  liveUrl = 'wss://double.test/api/pelta/live?ticket=t';
  failures = new Map<string, unknown>();

  #record(method: string, args: unknown[]): void {
    this.calls.push({ method, args });
    if (this.failures.has(method)) throw this.failures.get(method);
  }

  callsOf(method: string): unknown[][] {
    return this.calls.filter((c) => c.method === method).map((c) => c.args);
  }

  async inbox(cursor: string | null = null, limit = 24): Promise<InboxReply> {
    this.#record('inbox', [cursor, limit]);
    return this.inboxPages.shift() ?? { deliveries: [], deletions: [], conversationDeletions: [], nextCursor: null };
  }
  async history(username: string, owner: 'peer' | 'self', cursor: string | null = null, limit = 40): Promise<HistoryReply> {
    this.#record('history', [username, owner, cursor, limit]);
    return this.history_[`${username}:${owner}`] ?? { messages: [], nextCursor: null };
  }
  async bootstrap(cursor: string | null = null, limit = 30): Promise<BootstrapReply> {
    this.#record('bootstrap', [cursor, limit]);
    return { conversations: this.conversations, nextCursor: null, storage: { ...this.storage } };
  }
  async liveTicket() {
    this.#record('liveTicket', []);
    return { url: this.liveUrl };
  }
  async searchUsers(query: string) {
    this.#record('searchUsers', [query]);
    return this.users;
  }
  async updateStorage(selectedNodeId: string, stackLimitBytes: number): Promise<StorageReply> {
    this.#record('updateStorage', [selectedNodeId, stackLimitBytes]);
    this.storage = { ...this.storage, selectedNodeId, stackLimitBytes };
    return { storage: { ...this.storage }, evicted: [] };
  }
  async createDelivery(input: DeliveryInput): Promise<StorageReply> {
    this.#record('createDelivery', [input]);
    return { storage: { ...this.storage }, evicted: [] };
  }
  async acknowledge(deliveryId: string) {
    this.#record('acknowledge', [deliveryId]);
  }
  async markRead(messageIds: string[]) {
    this.#record('markRead', [messageIds]);
  }
  async acknowledgeDeletions(messageIds: string[]) {
    this.#record('acknowledgeDeletions', [messageIds]);
  }
  async acknowledgeConversationDeletions(peerUsernames: string[]) {
    this.#record('acknowledgeConversationDeletions', [peerUsernames]);
  }
  async confirmCleanup(messageIds: string[]) {
    this.#record('confirmCleanup', [messageIds]);
  }
  async deleteMessage(messageId: string, peerUsername: string): Promise<StorageReply> {
    this.#record('deleteMessage', [messageId, peerUsername]);
    return { storage: { ...this.storage }, evicted: [] };
  }
  async deleteConversation(peerUsername: string): Promise<StorageReply> {
    this.#record('deleteConversation', [peerUsername]);
    return { storage: { ...this.storage }, evicted: [] };
  }
}
