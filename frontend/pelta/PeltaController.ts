// The frame's messaging controller: the engine runs from sign-in to sign-out, whichever
// area is on screen, and is built from the page's gateways.
import type { UserScopedController } from '../lib/state/areaController.ts';
import { SectionDirector, StateKey, type SectionManager } from '../lib/state/index.ts';
import { createChatArchive } from './chatArchive.ts';
import { PeltaEngine, type PeltaEngineOptions } from './engine.ts';
import type { PeltaGateway } from './gateway.ts';
import { createPeltaLocalStore } from './indexedDbStore.ts';
import type { LiveSocket } from './liveConnection.ts';
import type { PeltaNodeAccess, PublicStorageAccess, PublicStorageStatus } from './nodeAccess.ts';
import type { PeltaSnapshot } from './snapshot.ts';
import { PeltaTransport } from './transport.ts';
import type { Space } from './types.ts';

export const PELTA_KEY = new StateKey('pelta');
export const NODES_UNAVAILABLE = 'Dovrin access is unavailable.';

export class PeltaController implements UserScopedController {
  readonly #director = new SectionDirector();
  readonly #manager: SectionManager<PeltaSnapshot>;
  readonly engine: PeltaEngine;

  constructor(engine: PeltaEngine) {
    this.#manager = this.#director.register<PeltaSnapshot>(PELTA_KEY);
    this.engine = engine;
  }

  subscribe(listener: (snapshot: PeltaSnapshot) => void): () => void {
    return this.#manager.subscribe((snapshot) => listener(snapshot ?? this.engine.snapshot));
  }

  configure(userId: string | null): void {
    this.engine.configure(userId);
  }

  start(): void {
    this.#manager.change(this.engine);
  }

  stop(): void {
    this.#manager.change(null);
  }

  shutdown(): void {
    this.#director.shutdown();
    this.engine.reset();
  }
}

/** Node access where the page has no storage-node client: every use fails with one sentence. */
export const unavailableNodeAccess: PeltaNodeAccess = {
  open: () => Promise.reject(new Error(NODES_UNAVAILABLE)),
  upload: () => Promise.reject(new Error(NODES_UNAVAILABLE)),
};

interface PublicStorageSource {
  publicStorage(): Promise<Partial<PublicStorageStatus>>;
  reservePublicStorage?(nodeId: string, bytes: number): Promise<{ reservationId: string }>;
  commitPublicStorage?(reservationId: string, itemId: string): Promise<unknown>;
  cancelPublicStorage?(reservationId: string): Promise<unknown>;
  releasePublicPost?(nodeId: string, itemId: string): Promise<unknown>;
}

/** The reservations of the node area's gateway, as far as it offers them. */
export function publicStorageOf(source: PublicStorageSource): PublicStorageAccess {
  const missing = () => Promise.reject(new Error(NODES_UNAVAILABLE));
  return {
    publicStorage: async () => {
      const s = await source.publicStorage();
      return { limitBytes: s.limitBytes ?? 0, usedBytes: s.usedBytes ?? 0, reservedBytes: s.reservedBytes ?? 0, nodeCandidates: s.nodeCandidates ?? [] };
    },
    reservePublicStorage: (nodeId, bytes) => source.reservePublicStorage?.(nodeId, bytes) ?? missing(),
    commitPublicStorage: async (id, item) => void (await (source.commitPublicStorage?.(id, item) ?? missing())),
    cancelPublicStorage: async (id) => void (await (source.cancelPublicStorage?.(id) ?? missing())),
    releasePublicPost: async (nodeId, item) => void (await (source.releasePublicPost?.(nodeId, item) ?? missing())),
  };
}

export interface PeltaControllerParts {
  api: PeltaGateway;
  desktop: boolean;
  nodes?: PeltaNodeAccess;
  publicStorage: PublicStorageSource;
  listNodes?: () => Promise<unknown[]>;
  onSessionRevoked: () => void;
  /** The node area's usage refresh, after a message was stored on a node. */
  onStorageChanged?: (nodeId: string, space: Space) => void;
  overrides?: Partial<PeltaEngineOptions>;
}

export function createPeltaController(parts: PeltaControllerParts): PeltaController {
  const publicStorage = publicStorageOf(parts.publicStorage);
  const transport = new PeltaTransport(parts.api, parts.nodes ?? unavailableNodeAccess, publicStorage);
  const engine = new PeltaEngine({
    api: parts.api,
    transport,
    local: createPeltaLocalStore(),
    loadNodes: parts.listNodes ?? (async () => []),
    loadPublicStorage: () => publicStorage.publicStorage(),
    openLiveSocket: (url) => new WebSocket(url) as unknown as LiveSocket,
    fileArchive: createChatArchive(parts.desktop),
    onStorageChanged: parts.onStorageChanged ?? (() => {}),
    onSessionRevoked: parts.onSessionRevoked,
    ...parts.overrides,
  });
  return new PeltaController(engine);
}
