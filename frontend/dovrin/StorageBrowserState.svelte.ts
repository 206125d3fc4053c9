// The frame's one view of what the storage nodes hold: one space of one of the user's nodes,
// or the public spaces of every node that carries the public feed. Only metadata is listed;
// nothing here fetches content.
import { failureText } from '../lib/failureText.ts';
import { map_pooled_settled } from './pooled.ts';
import type { NodeRecord, StorageItem, StorageSpace } from './records.ts';

export const PUBLIC_POOL_TITLE = 'Public Dovrin contents';
export const PUBLIC_POOL_SUBTITLE = 'Global public pool · compact metadata from every reachable Public Dovrin';
export const POOL_UNREACHABLE = 'No Public Dovrin is reachable from this network.';
export const LOAD_FAILED = 'Dovrin storage could not be loaded.';
export const DELETE_FAILED = 'The storage item could not be deleted.';
/** Public-pool nodes listed at once. */
export const POOL_LISTS_AT_ONCE = 4;

export type StorageBrowserTarget =
  | { kind: 'public'; title: string; subtitle: string }
  | { kind: 'node'; nodeId: string; nodeName: string; space: StorageSpace };

export interface StorageBrowserSources {
  listFeedNodeIds(): Promise<string[]>;
  listStorageItems(nodeId: string, space: StorageSpace): Promise<StorageItem[]>;
  deleteStorageItem(nodeId: string, space: StorageSpace, kind: string, storageKey: string): Promise<void>;
}

export interface StorageBrowserHooks {
  /** The node area's current list; a node not in it cannot be opened. */
  nodes(): readonly NodeRecord[];
  /** A quiet refresh of the node area, for the usage figures a deletion changed. */
  refreshNodes(): void;
  /** A forced load of the public storage summary, after a public item went away. */
  refreshPublicStorage(): void;
}

/** Runs `fn` over the items at most `limit` at once and settles every one, in input order. */
export const mapSettledLimited = map_pooled_settled;


/** An item is the same item only on the same node, in the same space, of the same kind. */
export function item_key(item: Pick<StorageItem, 'nodeId' | 'space' | 'kind' | 'storageKey'>): string {
  return JSON.stringify([item.nodeId, item.space, item.kind, item.storageKey]);
}

function space_name(space: StorageSpace): string {
  return space === 'public' ? 'Public' : 'Private';
}

export function target_title(target: StorageBrowserTarget): string {
  return target.kind === 'public' ? target.title : `${target.nodeName} · ${space_name(target.space)}`;
}

export function target_subtitle(target: StorageBrowserTarget): string {
  return target.kind === 'public' ? target.subtitle : `${space_name(target.space)} space · ${target.nodeName}`;
}

export function newest_first(items: readonly StorageItem[]): StorageItem[] {
  return [...items].sort((a, b) => b.createdAt - a.createdAt);
}

export class StorageBrowserState {
  target = $state.raw<StorageBrowserTarget | null>(null);
  items = $state.raw<StorageItem[]>([]);
  loading = $state(false);
  error = $state<string | null>(null);
  /** The card whose Delete awaits its Confirm. */
  marked = $state<string | null>(null);
  deleting = $state.raw<ReadonlySet<string>>(new Set());
  #generation = 0;
  readonly #sources: StorageBrowserSources;
  readonly #hooks: StorageBrowserHooks;

  constructor(sources: StorageBrowserSources, hooks: StorageBrowserHooks) {
    this.#sources = sources;
    this.#hooks = hooks;
  }

  get generation(): number {
    return this.#generation;
  }

  openPublicPool(): Promise<void> {
    this.#show({ kind: 'public', title: PUBLIC_POOL_TITLE, subtitle: PUBLIC_POOL_SUBTITLE });
    return this.load();
  }

  openNodeSpace(nodeId: string, space: StorageSpace): Promise<void> {
    const node = this.#hooks.nodes().find((entry) => entry.id === nodeId);
    if (!node) return Promise.resolve();
    this.#show({ kind: 'node', nodeId, nodeName: node.deviceName, space });
    return this.load();
  }

  #show(target: StorageBrowserTarget): void {
    this.target = target;
    this.items = [];
    this.marked = null;
  }

  async load(): Promise<void> {
    const target = this.target;
    if (!target) return;
    const generation = ++this.#generation;
    this.loading = true;
    this.error = null;
    try {
      const items = target.kind === 'public' ? await this.#loadPool() : await this.#sources.listStorageItems(target.nodeId, target.space);
      if (generation === this.#generation) this.items = newest_first(items);
    } catch (failure) {
      if (generation === this.#generation) this.error = failureText(failure, LOAD_FAILED);
    } finally {
      if (generation === this.#generation) this.loading = false;
    }
  }

  async #loadPool(): Promise<StorageItem[]> {
    const ids = await this.#sources.listFeedNodeIds();
    const outcomes = await mapSettledLimited(ids, POOL_LISTS_AT_ONCE, (id) => this.#sources.listStorageItems(id, 'public'));
    const items = outcomes.flatMap((outcome) => (outcome.status === 'fulfilled' ? outcome.value : []));
    // A pool where some nodes answered "nothing" is empty, not unreachable.
    if (items.length === 0 && outcomes.length > 0 && outcomes.every((outcome) => outcome.status === 'rejected')) {
      throw new Error(POOL_UNREACHABLE);
    }
    return items;
  }

  /** The first press marks the card; a press on the marked card's Confirm deletes it. */
  press(item: StorageItem): Promise<void> {
    const key = item_key(item);
    if (this.marked !== key) {
      this.marked = key;
      return Promise.resolve();
    }
    this.marked = null;
    return this.delete(item);
  }

  async delete(item: StorageItem): Promise<void> {
    if (!item.deletable) return;
    const key = item_key(item);
    if (this.deleting.has(key)) return;
    // The outcome belongs to the list it was asked from: once another list is shown (or the
    // same one opened again) the answer changes nothing there.
    const target = this.target;
    this.deleting = new Set([...this.deleting, key]);
    try {
      await this.#sources.deleteStorageItem(item.nodeId, item.space, item.kind, item.storageKey);
      if (this.target === target) this.items = this.items.filter((entry) => item_key(entry) !== key);
      this.#hooks.refreshNodes();
      if (item.space === 'public') this.#hooks.refreshPublicStorage();
    } catch (failure) {
      if (this.target === target) this.error = failureText(failure, DELETE_FAILED);
    } finally {
      const rest = new Set(this.deleting);
      rest.delete(key);
      this.deleting = rest;
    }
  }

  close(): void {
    this.#generation += 1;
    this.target = null;
    this.items = [];
    this.error = null;
    this.loading = false;
    this.marked = null;
  }
}
