// The user's node list as the feed shows it, and where the next post goes: the chosen target,
// kept per user, falls back to the public pool once a loaded list no longer holds its node.
import { NodeRegistry } from '../dovrin/NodeRegistry.ts';
import type { NodeRecord } from '../dovrin/records.ts';
import type { FeedContext, FeedStateOptions } from './feedContext.ts';
import { PUBLIC_TARGET, read_storage_target, store_storage_target } from './storageTarget.ts';
import { pageStorage } from '../lib/localStore.ts';

/** The page's local storage, or none where the page may not use it. */
/** Where the storage target is kept: the options' storage, else the page's. */
export function selection_storage(options: FeedStateOptions): Storage | null {
  return options.selectionStorage === undefined ? (pageStorage() ?? null) : options.selectionStorage;
}

export class FeedNodes {
  readonly #feed: FeedContext;
  readonly #selection: Storage | null;
  /** An author feed never stores a target of its own: the choice is the user's main feed's. */
  readonly #storesTarget: boolean;
  readonly registry: NodeRegistry;
  #listLoaded = false;
  #unsubscribe: (() => void) | null = null;

  constructor(feed: FeedContext, selection: Storage | null, storesTarget: boolean) {
    this.#feed = feed;
    this.#selection = selection;
    this.#storesTarget = storesTarget;
    this.registry = feed.options.registry ?? new NodeRegistry();
  }

  /** The target stored for the feed's owner, or the public pool. */
  storedTarget(): string {
    return read_storage_target(this.#selection, this.#feed.owner);
  }

  follow(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = this.registry.subscribe((nodes) => this.#apply(nodes));
  }

  unfollow(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = null;
  }

  reset(): void {
    this.#listLoaded = false;
  }

  /** A list read from the service: the page's registry takes it, and the feed shows it. */
  loaded(nodes: NodeRecord[]): void {
    this.#listLoaded = true;
    this.registry.replace(nodes);
    if (!this.#unsubscribe) this.#apply(this.registry.nodes);
  }

  #apply(nodes: readonly NodeRecord[]): void {
    const selected = this.#feed.snapshot.selectedNodeId;
    let target = selected;
    if (this.#listLoaded && selected !== PUBLIC_TARGET && !nodes.some((n) => n.id === selected)) {
      target = PUBLIC_TARGET;
      if (this.#storesTarget) store_storage_target(this.#selection, this.#feed.owner, target);
    }
    this.#feed.patch({ nodes, selectedNodeId: target });
  }

  select(target: string): void {
    const s = this.#feed.snapshot;
    if (target === s.selectedNodeId) return;
    if (target !== PUBLIC_TARGET && !s.nodes.some((n) => n.id === target)) return;
    this.#feed.patch({ selectedNodeId: target });
    store_storage_target(this.#selection, this.#feed.owner, target);
  }
}
