// The one entry to the service's side of the user's storage nodes, plus the node requests
// that need an access record, and the feed's public-storage calls it forwards.
import { isRecord } from '../lib/looseRecord.ts';
import { isDesktopShell } from '../lib/transport/shell.ts';
import { invoke_command } from '../lib/transport/desktop.ts';
import { fetch_json, jsonRequest, type RequestOptions } from '../lib/transport/browser.ts';
import { checked_access, type NodeAccess } from './access.ts';
import { run_node_diagnostics, type DiagnosticProgress, type NodeQuickTest } from './diagnostics.ts';
import { AccessCache, SingleFlight } from './caches.ts';
import { move_node_content, type MoveProgress, type MoveResult } from './storageMove.ts';
import {
  clear_node_storage,
  clear_private_storage,
  delete_storage_item,
  list_storage_items,
  read_node_usage,
} from './nodeStorage.ts';
import type {
  NodePolicy,
  NodeRecord,
  NodeSpaces,
  NodeUsage,
  PublicStorageFigures,
  SpaceQuotas,
  StorageClearResult,
  StorageItem,
  StorageSpace,
} from './records.ts';

export const DOVRIN_UNAVAILABLE = 'Dovrin service is unavailable.';
export const SERVICE_TIMEOUT_MS = 5_000;

export interface AccessOptions {
  forceRefresh?: boolean;
}

export interface PublicReservation {
  reservationId: string;
  [key: string]: unknown;
}

export interface DovrinGateway {
  resetSession(): void;
  listNodes(): Promise<NodeRecord[]>;
  accessNode(nodeId: string, options?: AccessOptions): Promise<NodeAccess>;
  deleteNode(nodeId: string): Promise<void>;
  renameNode(nodeId: string, name: string): Promise<string>;
  updatePolicy(nodeId: string, policy: NodePolicy): Promise<NodePolicy>;
  updateSpaces(nodeId: string, spaces: SpaceQuotas): Promise<NodeSpaces>;
  clearStorage(nodeId: string): Promise<StorageClearResult>;
  clearPrivateStorage(nodeId: string): Promise<StorageClearResult>;
  listStorageItems(nodeId: string, space: StorageSpace): Promise<StorageItem[]>;
  deleteStorageItem(nodeId: string, space: StorageSpace, kind: string, storageKey: string): Promise<void>;
  refreshUsage(nodeId: string): Promise<NodeUsage>;
  requestQuickTest(nodeId: string, onProgress?: (progress: DiagnosticProgress) => void): Promise<NodeQuickTest>;
  moveStorage(sourceId: string, targetId: string, onProgress?: (progress: MoveProgress) => void): Promise<MoveResult>;
  listFeedNodeIds(): Promise<string[]>;
  strellBootstrap(): Promise<unknown>;
  publicStorage(): Promise<PublicStorageFigures>;
  reservePublicStorage(nodeId: string, bytes: number): Promise<PublicReservation>;
  renewPublicStorage(reservationId: string): Promise<unknown>;
  commitPublicStorage(reservationId: string, postId: string): Promise<void>;
  cancelPublicStorage(reservationId: string): Promise<void>;
  releasePublicPost(nodeId: string, postId: string): Promise<void>;
}

type Check = (value: unknown) => boolean;
const is_list: Check = (value) => Array.isArray(value);
const is_text: Check = (value) => typeof value === 'string';
const is_record: Check = isRecord;

/**
 * The member a reply must carry. A reply without it (a success whose body was no JSON, or a
 * changed service) is the service being unavailable, not a fault of the page.
 */
function member<T>(reply: unknown, key: string, check: Check): T {
  const value = is_record(reply) ? (reply as Record<string, unknown>)[key] : undefined;
  if (!check(value)) throw new Error(DOVRIN_UNAVAILABLE);
  return value as T;
}

function whole<T>(reply: unknown, check: Check): T {
  if (!check(reply)) throw new Error(DOVRIN_UNAVAILABLE);
  return reply as T;
}

/** What both classes share: the caches and the node requests that need an access record. */
abstract class GatewayCaches {
  protected readonly flights = new SingleFlight();
  protected readonly access = new AccessCache();

  protected abstract loadAccess(nodeId: string): Promise<unknown>;

  resetSession(): void {
    this.flights.clear();
    this.access.clear();
  }

  shared<T>(key: string, load: () => Promise<T>): Promise<T> {
    return this.flights.get(key, load);
  }

  accessNode(nodeId: string, options: AccessOptions = {}): Promise<NodeAccess> {
    return this.access.get(nodeId, async () => checked_access(await this.loadAccess(nodeId)), options.forceRefresh === true);
  }

  protected async afterSuccess<T>(nodeId: string, work: Promise<T>): Promise<T> {
    const value = await work;
    this.access.invalidate(nodeId);
    return value;
  }

  async clearStorage(nodeId: string): Promise<StorageClearResult> {
    return clear_node_storage(await this.accessNode(nodeId));
  }

  async clearPrivateStorage(nodeId: string): Promise<StorageClearResult> {
    return clear_private_storage(await this.accessNode(nodeId));
  }

  async listStorageItems(nodeId: string, space: StorageSpace): Promise<StorageItem[]> {
    return list_storage_items(await this.accessNode(nodeId), space);
  }

  async deleteStorageItem(nodeId: string, space: StorageSpace, kind: string, storageKey: string): Promise<void> {
    return delete_storage_item(await this.accessNode(nodeId), space, kind, storageKey);
  }

  async refreshUsage(nodeId: string): Promise<NodeUsage> {
    return read_node_usage(await this.accessNode(nodeId));
  }

  /** Measures the node from the page, then hands the figures to the service to store. */
  async requestQuickTest(nodeId: string, onProgress?: (progress: DiagnosticProgress) => void): Promise<NodeQuickTest> {
    const result = await run_node_diagnostics(await this.accessNode(nodeId), onProgress);
    return this.storeQuickTest(nodeId, result);
  }

  protected abstract storeQuickTest(nodeId: string, result: NodeQuickTest): Promise<NodeQuickTest>;

  /**
   * The service opens the move and is told when all is copied; the copying runs from the
   * page. Both access records are dropped whatever the outcome: a move changes what the
   * nodes hold and may have renewed their tickets.
   */
  async moveStorage(sourceId: string, targetId: string, onProgress?: (progress: MoveProgress) => void): Promise<MoveResult> {
    const moveId = member<string>(await this.prepareMove(sourceId, targetId), 'moveId', is_text);
    try {
      return await move_node_content(this, sourceId, targetId, moveId, {
        complete: () => this.completeMove(sourceId, targetId, moveId),
        cancel: () => this.cancelMove(sourceId, moveId),
        onProgress,
      });
    } finally {
      this.access.invalidate(sourceId);
      this.access.invalidate(targetId);
    }
  }

  protected abstract prepareMove(sourceId: string, targetId: string): Promise<unknown>;
  protected abstract completeMove(sourceId: string, targetId: string, moveId: string): Promise<unknown>;
  protected abstract cancelMove(sourceId: string, moveId: string): Promise<unknown>;
}

export type CommandCaller = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export class DesktopDovrinGateway extends GatewayCaches implements DovrinGateway {
  readonly #invoke: CommandCaller;

  constructor(invoke: CommandCaller = invoke_command) {
    super();
    this.#invoke = invoke;
  }

  protected loadAccess(nodeId: string): Promise<unknown> {
    return this.#invoke('dovrin_access', { nodeId });
  }

  protected storeQuickTest(nodeId: string, result: NodeQuickTest): Promise<NodeQuickTest> {
    return this.#invoke<NodeQuickTest>('dovrin_complete_quick_test', { nodeId, result });
  }

  protected prepareMove(sourceNodeId: string, targetNodeId: string): Promise<unknown> {
    return this.#invoke('dovrin_prepare_storage_move', { sourceNodeId, targetNodeId });
  }

  protected completeMove(sourceNodeId: string, targetNodeId: string, moveId: string): Promise<unknown> {
    return this.#invoke('dovrin_complete_storage_move', { moveId, sourceNodeId, targetNodeId });
  }

  protected cancelMove(sourceNodeId: string, moveId: string): Promise<unknown> {
    return this.#invoke('dovrin_cancel_storage_move', { moveId, sourceNodeId });
  }

  listNodes(): Promise<NodeRecord[]> {
    return this.shared('nodes', async () => whole<NodeRecord[]>(await this.#invoke('dovrin_list'), is_list));
  }

  async deleteNode(nodeId: string): Promise<void> {
    await this.afterSuccess(nodeId, this.#invoke('dovrin_delete', { nodeId }));
  }

  renameNode(nodeId: string, name: string): Promise<string> {
    return this.afterSuccess(nodeId, this.#invoke<string>('dovrin_rename', { name, nodeId }));
  }

  updatePolicy(nodeId: string, policy: NodePolicy): Promise<NodePolicy> {
    return this.afterSuccess(nodeId, this.#invoke<NodePolicy>('dovrin_update_policy', { nodeId, policy }));
  }

  updateSpaces(nodeId: string, spaces: SpaceQuotas): Promise<NodeSpaces> {
    return this.afterSuccess(nodeId, this.#invoke<NodeSpaces>('dovrin_update_spaces', { nodeId, spaces }));
  }

  listFeedNodeIds(): Promise<string[]> {
    return this.shared('strell-node-ids', async () => whole<string[]>(await this.#invoke('strell_node_ids'), is_list));
  }

  strellBootstrap(): Promise<unknown> {
    return this.shared('strell-bootstrap', () => this.#invoke('strell_bootstrap'));
  }

  publicStorage(): Promise<PublicStorageFigures> {
    return this.shared('public-storage', () => this.#invoke<PublicStorageFigures>('strell_public_storage'));
  }

  reservePublicStorage(nodeId: string, bytes: number): Promise<PublicReservation> {
    return this.#invoke('strell_public_reserve', { bytes, nodeId });
  }

  renewPublicStorage(reservationId: string): Promise<unknown> {
    return this.#invoke('strell_public_renew', { reservationId });
  }

  async commitPublicStorage(reservationId: string, postId: string): Promise<void> {
    await this.#invoke('strell_public_commit', { postId, reservationId });
  }

  async cancelPublicStorage(reservationId: string): Promise<void> {
    await this.#invoke('strell_public_cancel', { reservationId });
  }

  async releasePublicPost(nodeId: string, postId: string): Promise<void> {
    await this.#invoke('strell_public_release', { nodeId, postId });
  }
}

export type JsonFetcher = <T = unknown>(
  url: string,
  init: RequestOptions,
  fallbackMessage: string,
  timeoutMs?: number,
) => Promise<T>;

const id = encodeURIComponent;
const NO_STORE: RequestOptions = { method: 'GET', cache: 'no-store' };

export class BrowserDovrinGateway extends GatewayCaches implements DovrinGateway {
  readonly #fetch: JsonFetcher;

  constructor(fetcher: JsonFetcher = fetch_json) {
    super();
    this.#fetch = fetcher;
  }

  #send<T = unknown>(path: string, init: RequestOptions, timeout?: number): Promise<T> {
    return this.#fetch<T>(path, init, DOVRIN_UNAVAILABLE, timeout);
  }

  protected loadAccess(nodeId: string): Promise<unknown> {
    return this.#send(`/api/nodes/${id(nodeId)}/access`, { method: 'POST' }, SERVICE_TIMEOUT_MS);
  }

  protected storeQuickTest(nodeId: string, result: NodeQuickTest): Promise<NodeQuickTest> {
    return this.#send<NodeQuickTest>(`/api/nodes/${id(nodeId)}/test`, jsonRequest('PATCH', result));
  }

  protected prepareMove(sourceId: string, targetNodeId: string): Promise<unknown> {
    return this.#send(`/api/nodes/${id(sourceId)}/storage-moves`, jsonRequest('POST', { targetNodeId }), SERVICE_TIMEOUT_MS);
  }

  protected completeMove(sourceId: string, _targetId: string, moveId: string): Promise<unknown> {
    return this.#send(`/api/nodes/${id(sourceId)}/storage-moves/${id(moveId)}/complete`, { method: 'POST' }, SERVICE_TIMEOUT_MS);
  }

  protected cancelMove(sourceId: string, moveId: string): Promise<unknown> {
    return this.#send(`/api/nodes/${id(sourceId)}/storage-moves/${id(moveId)}`, { method: 'DELETE' }, SERVICE_TIMEOUT_MS);
  }

  listNodes(): Promise<NodeRecord[]> {
    return this.shared('nodes', async () =>
      member<NodeRecord[]>(await this.#send('/api/nodes', NO_STORE, SERVICE_TIMEOUT_MS), 'nodes', is_list),
    );
  }

  async deleteNode(nodeId: string): Promise<void> {
    await this.afterSuccess(nodeId, this.#send(`/api/nodes/${id(nodeId)}`, { method: 'DELETE' }));
  }

  async renameNode(nodeId: string, name: string): Promise<string> {
    const reply = await this.#send(`/api/nodes/${id(nodeId)}/name`, jsonRequest('PATCH', { name }));
    const deviceName = member<string>(reply, 'deviceName', is_text);
    this.access.invalidate(nodeId);
    return deviceName;
  }

  async updatePolicy(nodeId: string, policy: NodePolicy): Promise<NodePolicy> {
    const reply = await this.#send(`/api/nodes/${id(nodeId)}`, jsonRequest('PATCH', policy));
    const value = member<NodePolicy>(reply, 'policy', is_record);
    this.access.invalidate(nodeId);
    return value;
  }

  async updateSpaces(nodeId: string, spaces: SpaceQuotas): Promise<NodeSpaces> {
    const body = { privateQuotaBytes: spaces.privateQuotaBytes, publicQuotaBytes: spaces.publicQuotaBytes };
    const reply = await this.#send(`/api/nodes/${id(nodeId)}/spaces`, jsonRequest('PATCH', body));
    const value = member<NodeSpaces>(reply, 'spaces', is_record);
    this.access.invalidate(nodeId);
    return value;
  }

  listFeedNodeIds(): Promise<string[]> {
    return this.shared('strell-node-ids', async () =>
      member<string[]>(await this.#send('/api/strell/nodes', NO_STORE), 'nodeIds', is_list),
    );
  }

  strellBootstrap(): Promise<unknown> {
    return this.shared('strell-bootstrap', () => this.#send('/api/strell/bootstrap', NO_STORE));
  }

  publicStorage(): Promise<PublicStorageFigures> {
    return this.shared('public-storage', () => this.#send<PublicStorageFigures>('/api/strell/public-storage', NO_STORE));
  }

  reservePublicStorage(nodeId: string, bytes: number): Promise<PublicReservation> {
    return this.#send('/api/strell/public-storage/reservations', jsonRequest('POST', { bytes, nodeId }));
  }

  renewPublicStorage(reservationId: string): Promise<unknown> {
    return this.#send(`/api/strell/public-storage/reservations/${id(reservationId)}`, jsonRequest('PATCH', { renew: true }));
  }

  async commitPublicStorage(reservationId: string, postId: string): Promise<void> {
    await this.#send(`/api/strell/public-storage/reservations/${id(reservationId)}`, jsonRequest('PATCH', { postId }));
  }

  async cancelPublicStorage(reservationId: string): Promise<void> {
    await this.#send(`/api/strell/public-storage/reservations/${id(reservationId)}`, { method: 'DELETE' });
  }

  async releasePublicPost(nodeId: string, postId: string): Promise<void> {
    await this.#send(`/api/strell/public-storage/posts/${id(nodeId)}/${id(postId)}`, { method: 'DELETE' });
  }
}

export function create_dovrin_gateway(desktop: boolean = isDesktopShell()): DovrinGateway {
  return desktop ? new DesktopDovrinGateway() : new BrowserDovrinGateway();
}
