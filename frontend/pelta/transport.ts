// Moves messages over storage nodes: the sender stores an envelope and its files on a node
// and registers a delivery; the recipient reads them back; evicted envelopes are removed
// on the service's word.
import { PromiseCache } from '../lib/promiseCache.ts';
import type { DeliveryInput, PeltaGateway } from './gateway.ts';
import { InvalidEnvelopeError, readEnvelope, type Envelope } from './envelope.ts';
import { failureStatus, type PeltaNodeAccess, type PeltaNodeConnection, type PublicStorageAccess } from './nodeAccess.ts';
import { messagePreview, messageSize } from './preview.ts';
import { mergeStatus } from './status.ts';
import type { Delivery, Evicted, OutgoingFile, PeltaMessage, Space, StorageFigures, UserRef } from './types.ts';
import { isComplete } from './types.ts';

export const PUBLIC_LIMIT_TEXT = 'Your shared 1 GB Public Dovrin limit would be exceeded.';
export const NO_PUBLIC_NODE_TEXT = 'No Public Dovrin can accept this message right now.';
export const DOWNLOAD_SIZE_TEXT = 'A file of this message did not download completely.';
export const RESERVATION_HEADER = 'x-tessavine-public-reservation';

export const SPACE_PATHS: Record<Space, { envelopes: string; contents: string; uploads: string }> = {
  private: { envelopes: '/v1/pelta/envelopes', contents: '/v1/files', uploads: '/files' },
  public: { envelopes: '/v1/spaces/public/pelta/envelopes', contents: '/v1/spaces/public/content', uploads: '/v1/spaces/public/files' },
};

export interface UploadProgress {
  name: string;
  totalBytes: number;
  uploadedBytes: number;
}

export interface SendRequest {
  messageId: string;
  ownerId: string;
  recipient: UserRef;
  /** "public" or one of the user's node identifiers. */
  destination: string;
  text: string;
  files: readonly OutgoingFile[];
  onProgress: (progress: UploadProgress | null) => void;
}

export interface SentMessage {
  message: PeltaMessage;
  nodeId: string;
  space: Space;
  storage: StorageFigures | null;
}

export interface Prepared {
  message: PeltaMessage;
  pending: PeltaMessage | null;
  replaceLocal: boolean;
}

/** The download allowance: a minute, or a second for every started 64,000 bytes. */
export function downloadTimeout(size: number): number {
  return Math.max(60_000, 1_000 * Math.ceil(size / 64_000));
}

function envelopePath(space: Space, id: string): string {
  return `${SPACE_PATHS[space].envelopes}/${encodeURIComponent(id)}`;
}

function sameContent(local: PeltaMessage, envelope: Envelope): boolean {
  if (local.body !== envelope.body || local.attachments.length !== envelope.attachments.length) return false;
  return envelope.attachments.every((a, i) => {
    const mine = local.attachments[i]!;
    return mine.id === a.id && mine.name === a.name && mine.mimeType === a.mimeType && mine.size === a.size && mine.blob.size === a.size;
  });
}

export class PeltaTransport {
  readonly #api: PeltaGateway;
  readonly #nodes: PeltaNodeAccess;
  readonly #publicStorage: PublicStorageAccess;
  readonly #connections = new PromiseCache<PeltaNodeConnection>();

  constructor(api: PeltaGateway, nodes: PeltaNodeAccess, publicStorage: PublicStorageAccess) {
    this.#api = api;
    this.#nodes = nodes;
    this.#publicStorage = publicStorage;
  }

  reset(): void {
    this.#connections.clear();
  }

  connection(nodeId: string): Promise<PeltaNodeConnection> {
    return this.#connections.get(nodeId, () => this.#nodes.open(nodeId));
  }

  #forget(nodeId: string): void {
    this.#connections.drop(nodeId);
  }

  async send(request: SendRequest): Promise<SentMessage> {
    const size = messageSize(request.text, request.files);
    if (request.destination !== 'public') return this.#sendToNode(request, request.destination, 'private', size);

    const status = await this.#publicStorage.publicStorage();
    if (status.usedBytes + status.reservedBytes + size > status.limitBytes) throw new Error(PUBLIC_LIMIT_TEXT);
    const candidates = (status.nodeCandidates ?? []).filter((c) => c.availableBytes >= size);
    let last: unknown = new Error(NO_PUBLIC_NODE_TEXT);
    for (const candidate of candidates) {
      try {
        return await this.#sendToNode(request, candidate.nodeId, 'public', size);
      } catch (failure) {
        this.#forget(candidate.nodeId);
        last = failure;
      }
    }
    throw last;
  }

  async #sendToNode(request: SendRequest, nodeId: string, space: Space, size: number): Promise<SentMessage> {
    const paths = SPACE_PATHS[space];
    const totalBytes = request.files.reduce((n, f) => n + f.size, 0);
    const uploaded: string[] = [];
    let connection: PeltaNodeConnection | null = null;
    let reservationId: string | undefined;
    let envelopePosted = false;
    let committed = false;
    const reservationHeaders = (): Record<string, string> => (reservationId ? { [RESERVATION_HEADER]: reservationId } : {});
    try {
      connection = await this.connection(nodeId);
      if (space === 'public') reservationId = (await this.#publicStorage.reservePublicStorage(nodeId, size)).reservationId;
      let before = 0;
      for (const file of request.files) {
        request.onProgress({ name: file.name, totalBytes, uploadedBytes: before });
        const id = await this.#nodes.upload(
          connection,
          paths.uploads,
          file,
          (sent) => request.onProgress({ name: file.name, totalBytes, uploadedBytes: before + sent }),
          reservationId,
        );
        uploaded.push(id);
        before += file.size;
      }
      const attachments = request.files.map((f, i) => ({ id: uploaded[i]!, mimeType: f.mimeType, name: f.name, size: f.size }));
      const envelope: Envelope = { attachments, body: request.text, id: request.messageId, recipient: request.recipient.username.toLowerCase() };
      await connection.json(paths.envelopes, {
        method: 'POST',
        headers: { 'content-type': 'application/json', ...reservationHeaders() },
        body: JSON.stringify(envelope),
      });
      envelopePosted = true;
      if (space === 'public' && reservationId) {
        await this.#publicStorage.commitPublicStorage(reservationId, request.messageId);
        committed = true;
      }
      const input: DeliveryInput = {
        id: request.messageId,
        nodeId,
        preview: messagePreview(request.text, request.files),
        recipientUsername: request.recipient.username,
        sizeBytes: size,
        storage: space,
      };
      const reply = await this.#api.createDelivery(input);
      await this.discard(Array.isArray(reply?.evicted) ? reply.evicted : []).catch(() => {});
      request.onProgress(null);
      return {
        message: {
          id: request.messageId,
          conversationId: request.recipient.id,
          senderId: request.ownerId,
          recipientId: request.recipient.id,
          createdAt: Date.now(),
          body: request.text,
          attachments: request.files.map((f, i) => ({ ...attachments[i]!, blob: f.blob })),
          status: 'queued',
        },
        nodeId,
        space,
        storage: reply?.storage ?? null,
      };
    } catch (failure) {
      await this.#cleanUp(connection, space, nodeId, request.messageId, uploaded, envelopePosted, reservationId, committed);
      request.onProgress(null);
      throw failure;
    }
  }

  async #cleanUp(
    connection: PeltaNodeConnection | null,
    space: Space,
    nodeId: string,
    messageId: string,
    uploaded: readonly string[],
    envelopePosted: boolean,
    reservationId: string | undefined,
    committed: boolean,
  ): Promise<void> {
    const ignore = () => {};
    const headers: Record<string, string> = reservationId ? { [RESERVATION_HEADER]: reservationId } : {};
    if (connection && envelopePosted) await connection.fetch(envelopePath(space, messageId), { method: 'DELETE', headers }).catch(ignore);
    if (connection) {
      for (const id of uploaded) await this.#deleteFile(connection, space, id, headers).catch(ignore);
    }
    if (reservationId && committed) await this.#publicStorage.releasePublicPost(nodeId, messageId).catch(ignore);
    else if (reservationId) await this.#publicStorage.cancelPublicStorage(reservationId).catch(ignore);
  }

  #deleteFile(connection: PeltaNodeConnection, space: Space, id: string, headers: Record<string, string> = {}): Promise<Response> {
    return connection.fetch(`${SPACE_PATHS[space].uploads}/${encodeURIComponent(id)}`, {
      method: 'DELETE',
      headers: { 'tus-resumable': '1.0.0', ...headers },
    });
  }

  async #readEnvelope(delivery: Pick<Delivery, 'id' | 'nodeId' | 'storage'>): Promise<Envelope> {
    const connection = await this.connection(delivery.nodeId);
    return readEnvelope(await connection.json(envelopePath(delivery.storage, delivery.id)));
  }

  async prepare(ownerId: string, delivery: Delivery, local: PeltaMessage | null): Promise<Prepared> {
    let envelope: Envelope;
    try {
      envelope = await this.#readEnvelope(delivery);
    } catch (failure) {
      if (failureStatus(failure) === 404 && local) {
        return { message: { ...local, status: mergeStatus(local.status, delivery.status) }, pending: null, replaceLocal: false };
      }
      throw failure;
    }
    if (local && sameContent(local, envelope)) {
      return { message: { ...local, status: mergeStatus(local.status, delivery.status) }, pending: null, replaceLocal: false };
    }
    const mine = delivery.sender.id === ownerId;
    const message: PeltaMessage = {
      id: delivery.id,
      conversationId: mine ? delivery.recipient.id : delivery.sender.id,
      senderId: delivery.sender.id,
      recipientId: delivery.recipient.id,
      createdAt: delivery.createdAt,
      body: envelope.body,
      attachments: envelope.attachments.map((a) => ({ ...a, blob: new Blob([], { type: a.mimeType }) })),
      status: delivery.status,
    };
    if (message.attachments.length === 0) return { message, pending: null, replaceLocal: true };
    const kept = local ? { ...local, status: mergeStatus(local.status, delivery.status) } : message;
    return { message: kept, pending: message, replaceLocal: local === null };
  }

  /** Downloads every attachment; a file of another length than declared fails the whole. */
  async hydrate(delivery: Delivery, pending: PeltaMessage): Promise<PeltaMessage> {
    const connection = await this.connection(delivery.nodeId);
    const attachments = [];
    for (const a of pending.attachments) {
      const path = `${SPACE_PATHS[delivery.storage].contents}/${encodeURIComponent(a.id)}`;
      const blob = await connection.blob(path, a.mimeType, downloadTimeout(a.size));
      if (blob.size !== a.size) throw new Error(DOWNLOAD_SIZE_TEXT);
      attachments.push({ ...a, blob });
    }
    const message = { ...pending, attachments };
    if (!isComplete(message)) throw new Error(DOWNLOAD_SIZE_TEXT);
    return message;
  }

  complete(delivery: Pick<Delivery, 'id'>): Promise<void> {
    return this.#api.acknowledge(delivery.id);
  }

  /**
   * Removes evicted envelopes and the files they name. The files go first: once the
   * envelope is gone nothing says which files were the message's.
   */
  async discard(evicted: readonly Evicted[]): Promise<void> {
    const done: string[] = [];
    for (const item of evicted) {
      if (await this.#discardOne(item)) done.push(item.id);
    }
    if (done.length > 0) await this.#api.confirmCleanup(done).catch(() => {});
  }

  async #discardOne(item: Evicted): Promise<boolean> {
    const gone = (failure: unknown) => {
      if (failureStatus(failure) === 404) return true;
      throw failure;
    };
    try {
      const connection = await this.connection(item.nodeId);
      let envelope: Envelope | null = null;
      try {
        envelope = readEnvelope(await connection.json(envelopePath(item.storage, item.id)));
      } catch (failure) {
        if (failureStatus(failure) === 404) return true;
        // An unreadable envelope names no files we could trust; it is removed alone.
        if (!(failure instanceof InvalidEnvelopeError)) throw failure;
      }
      for (const a of envelope?.attachments ?? []) {
        await this.#deleteFile(connection, item.storage, a.id).then(() => true, gone);
      }
      await connection.fetch(envelopePath(item.storage, item.id), { method: 'DELETE' }).then(() => true, gone);
      return true;
    } catch (failure) {
      if (failureStatus(failure) === undefined) this.#forget(item.nodeId);
      return false;
    }
  }
}
