/**
 * A room's chat and call signalling live on the storage node that hosts the room, not at the
 * service; the service only names that node. This module reaches it.
 *
 * Public API of `frontend/sarnet/room/`:
 * - `RoomNodeTransport(sarnet, nodes, open?)`: `request(spaceId, roomId, path, init?, timeoutMs?)`
 *   sends one request to the room's node with the two room headers and answers the parsed
 *   JSON reply ({} for an empty one); `route(key, spaceId, roomId)`, `connection(nodeId)`,
 *   `voiceIce()`, `reset()`.
 * - `RoomMessageClient(transport)` (RoomMessageClient.ts): `listMessages`, `createMessage`,
 *   `deleteMessage`, `reset`; failures read "Room messages could not reach their Dovrin. …".
 * - `VoiceSignalClient(transport)` (VoiceSignalClient.ts): `iceServers`, `join`, `leave`
 *   (never fails), `peek`, `signal`, `sync`.
 * - Records (records.ts): `RoomMessage`, `MessagePage`, `VoiceRoster`, `VoiceSignal`,
 *   `ReceivedSignal`, `RosterEntry`, `IceConfig`.
 *
 * Chat and voice of one spaces area share one transport, so they share its route and node
 * connection caches; a failed request of a room drops both, and the next one looks again.
 */
import { PromiseCache } from '../../lib/promiseCache.ts';
import type { SarnetGateway, SarnetReply } from '../SarnetGateway.ts';
import { NodeConnection, type AccessSource } from '../../dovrin/NodeConnection.ts';
import type { NodeRequestInit } from '../../dovrin/nodeRequest.ts';

export const ROOM_HEADER = 'x-tessavine-sarnet-room';
export const SPACE_HEADER = 'x-tessavine-sarnet-space';
export const ROOM_REQUEST_TIMEOUT_MS = 15_000;

/** What the transport needs of an open node connection. */
export interface RoomConnection {
  json<T = unknown>(path: string, init?: NodeRequestInit, timeout?: number): Promise<T>;
}

export type ConnectionOpener = (nodes: AccessSource, nodeId: string) => Promise<RoomConnection>;

/** What the transport needs of the spaces gateway. */
export type RoomServiceGateway = Pick<SarnetGateway, 'messageRoute' | 'voiceIce'>;

export interface RoomRoute {
  nodeId: string;
}

/** The path prefix of a room, each identifier encoded as one path segment. */
export function room_path(spaceId: string, roomId: string): string {
  return `/v1/sarnet/spaces/${encodeURIComponent(spaceId)}/rooms/${encodeURIComponent(roomId)}`;
}

export class RoomNodeTransport {
  readonly sarnet: RoomServiceGateway;
  readonly nodes: AccessSource;
  readonly #open: ConnectionOpener;
  readonly #routes = new PromiseCache<RoomRoute>();
  readonly #connections = new PromiseCache<RoomConnection>();

  constructor(sarnet: RoomServiceGateway, nodes: AccessSource, open: ConnectionOpener = (n, id) => NodeConnection.open(n, id)) {
    this.sarnet = sarnet;
    this.nodes = nodes;
    this.#open = open;
  }

  reset(): void {
    this.#routes.clear();
    this.#connections.clear();
  }

  voiceIce(): Promise<SarnetReply> {
    return this.sarnet.voiceIce();
  }

  route(key: string, spaceId: string, roomId: string): Promise<RoomRoute> {
    return this.#routes.get(key, async () => (await this.sarnet.messageRoute(spaceId, roomId)) as unknown as RoomRoute);
  }

  connection(nodeId: string): Promise<RoomConnection> {
    return this.#connections.get(nodeId, () => this.#open(this.nodes, nodeId));
  }

  async request<T = Record<string, unknown>>(
    spaceId: string,
    roomId: string,
    path: string,
    init: NodeRequestInit = {},
    timeoutMs = ROOM_REQUEST_TIMEOUT_MS,
  ): Promise<T> {
    const key = `${spaceId}:${roomId}`;
    let nodeId: string | undefined;
    try {
      const route = await this.route(key, spaceId, roomId);
      nodeId = route.nodeId;
      const connection = await this.connection(nodeId);
      const headers = new Headers(init.headers);
      // The node checks these against the path; they go as given, the path carries them encoded.
      headers.set(ROOM_HEADER, roomId);
      headers.set(SPACE_HEADER, spaceId);
      return await connection.json<T>(path, { ...init, headers }, timeoutMs);
    } catch (failure) {
      if (nodeId !== undefined) this.#connections.drop(nodeId);
      this.#routes.drop(key);
      throw failure;
    }
  }
}
