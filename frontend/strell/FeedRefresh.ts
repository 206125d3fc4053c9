// Refreshing the feed: the node list and the feed's nodes from the service's bootstrap (an
// author feed keeps the ones it was given), then the first page when nothing is shown, or,
// with posts shown, only the nodes whose feed state changed, read back far enough to cover
// what is shown of them.
import type { NodeRecord, PublicStorageFigures } from '../dovrin/records.ts';
import { distinct, list_feed_page } from './authorFeed.ts';
import type { CachedFeed } from './CachedFeed.ts';
import type { FeedContext } from './feedContext.ts';
import type { FeedLikes } from './FeedLikes.ts';
import { LIKE_BATCH } from './FeedLikes.ts';
import type { FeedNodes } from './FeedNodes.ts';
import { FIRST_PAGE, type FeedPosition } from './FeedPaging.ts';
import { failure_text } from './failureText.ts';
import {
  changed_nodes,
  feed_post_key,
  joined_post,
  merged_posts,
  new_feed_post,
  type FeedAttachment,
  type FeedPost,
} from './feedPosts.ts';
import { is_object, type FeedPage, type NodeFeedState } from './posts.ts';

interface RefreshRun {
  lifecycle: number;
  forced: boolean;
  delivered: boolean;
  promise: Promise<void>;
  followUp: Promise<void> | null;
}

/** What a refresh needs of the rest of the feed. */
export interface RefreshParts {
  position: FeedPosition;
  cached: CachedFeed;
  nodes: FeedNodes;
  likes: FeedLikes;
  /** Drops the bookkeeping of a post that leaves the feed. */
  forgetPost(post: FeedPost): void;
}

function node_records(value: unknown): NodeRecord[] {
  if (!Array.isArray(value)) return [];
  return value.filter((n): n is NodeRecord => is_object(n) && typeof n.id === 'string') as NodeRecord[];
}

function text_list(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : [];
}

export class FeedRefresh {
  readonly #feed: FeedContext;
  readonly #parts: RefreshParts;
  readonly #author: string | null;
  #run: RefreshRun | null = null;
  #statesLoad: { lifecycle: number; key: string; promise: Promise<NodeFeedState[]> } | null = null;

  constructor(feed: FeedContext, parts: RefreshParts, author: string | null) {
    this.#feed = feed;
    this.#parts = parts;
    this.#author = author;
  }

  reset(): void {
    this.#run = null;
    this.#statesLoad = null;
  }

  /**
   * The Refresh button: a forced refresh, or the running one when a refresh is in flight. Only
   * the storage move queues a forced refresh behind a running one (`refreshNodes(true)`).
   */
  refreshFeed(): Promise<void> {
    const running = this.#run;
    if (running && running.lifecycle === this.#feed.lifecycle) return running.followUp ?? running.promise;
    return this.refreshNodes(true);
  }

  /**
   * A call while a refresh runs joins it. A forced one also runs one forced refresh after it,
   * unless the running one was itself forced and delivered: a node clearing during a storage
   * move drops the running result, and the move's forced refresh must not be swallowed.
   */
  refreshNodes(force = false): Promise<void> {
    const feed = this.#feed;
    const running = this.#run;
    if (running && running.lifecycle === feed.lifecycle) {
      if (!force) return running.followUp ?? running.promise;
      running.followUp ??= running.promise.then(() => {
        if (running.forced && running.delivered) return;
        if (running.lifecycle !== feed.lifecycle) return;
        return this.refreshNodes(true);
      });
      return running.followUp;
    }
    const lifecycle = feed.lifecycle;
    const run: RefreshRun = { lifecycle, forced: force, delivered: false, promise: Promise.resolve(), followUp: null };
    run.promise = (async () => {
      await this.#parts.cached.restored;
      if (lifecycle !== feed.lifecycle) return;
      await this.#refresh(run);
      // A result dropped for a publish or a node clearing must not leave the spinner on.
      if (!run.delivered && lifecycle === feed.lifecycle && (feed.snapshot.isRefreshing || feed.snapshot.isLoading)) {
        feed.patch({ isLoading: false, isRefreshing: false });
      }
    })().finally(() => {
      if (this.#run === run) this.#run = null;
    });
    this.#run = run;
    return run.promise;
  }

  #listPage(ids: readonly string[], cursor: string | null, size: number): Promise<FeedPage> {
    return list_feed_page(this.#feed.gateway, this.#author, ids, cursor, size);
  }

  #loadFeedStates(ids: readonly string[]): Promise<NodeFeedState[]> {
    const key = ids.join(',');
    const lifecycle = this.#feed.lifecycle;
    const load = this.#statesLoad;
    if (load && load.lifecycle === lifecycle && load.key === key) return load.promise;
    const promise = this.#feed.gateway.listFeedStates(ids);
    const entry = { lifecycle, key, promise };
    this.#statesLoad = entry;
    const done = () => {
      if (this.#statesLoad === entry) this.#statesLoad = null;
    };
    promise.then(done, done);
    return promise;
  }

  async #refresh(run: RefreshRun): Promise<void> {
    const feed = this.#feed;
    const { position, nodes: nodeList, likes, forgetPost } = this.#parts;
    feed.generation += 1;
    const generation = feed.generation;
    const shown = feed.snapshot.posts;
    feed.patch({ isLoading: shown.length === 0, isRefreshing: true, isLoadingMore: false, storageError: null });
    const current = () => generation === feed.generation;
    const global = this.#author === null;
    try {
      let nodes: NodeRecord[];
      let ids: string[];
      let publicStorage: PublicStorageFigures | null = null;
      if (global) {
        const boot = await feed.nodeApi.strellBootstrap();
        const fields = is_object(boot) ? boot : {};
        nodes = node_records(fields.nodes);
        ids = distinct(text_list(fields.nodeIds));
        publicStorage = is_object(fields.publicStorage) ? (fields.publicStorage as unknown as PublicStorageFigures) : null;
      } else {
        nodes = [...(feed.options.initialNodes ?? [])];
        ids = [...position.feedNodeIds];
      }
      if (!current()) return;
      nodeList.loaded(nodes);

      if (shown.length === 0) {
        const states = global ? this.#loadFeedStates(ids) : null;
        states?.then(
          (list) => {
            if (!current()) return;
            position.feedStates = list;
            feed.persist();
          },
          () => undefined,
        );
        const page = await this.#listPage(ids, null, FIRST_PAGE);
        if (!current()) return;
        position.cursor = page.cursor;
        position.resume = false;
        position.feedNodeIds = ids;
        position.pageSize = FIRST_PAGE;
        const posts = merged_posts(page.posts.map((p) => new_feed_post(p)));
        feed.patch({ posts, hasMore: page.hasMore, publicStorage, isLoading: false, isRefreshing: false, storageError: null });
        run.delivered = true;
        feed.persist();
        likes.queue(posts.slice(0, LIKE_BATCH), { force: run.forced });
        return;
      }

      const newStates = global ? await this.#loadFeedStates(ids) : [];
      if (!current()) return;
      const changed = changed_nodes(run.forced, position.feedNodeIds, position.feedStates, ids, newStates);
      if (changed.size === 0) {
        position.feedNodeIds = ids;
        position.feedStates = newStates;
        feed.patch({ isLoading: false, isRefreshing: false, publicStorage, storageError: null });
        run.delivered = true;
        feed.persist();
        likes.queue(feed.snapshot.posts.slice(0, LIKE_BATCH), { force: run.forced });
        return;
      }

      if (global) feed.gateway.resetSession();
      position.cursor = null;
      position.resume = false;
      position.pageSize = FIRST_PAGE;
      let page = await this.#listPage(ids, null, FIRST_PAGE);
      if (!current()) return;
      const fetched = [...page.posts];
      let boundary: number | null = null;
      for (const post of feed.snapshot.posts) {
        if (changed.has(post.nodeId) && (boundary === null || post.createdAt < boundary)) boundary = post.createdAt;
      }
      const covers = () => {
        if (boundary === null || !page.hasMore) return true;
        const last = fetched.at(-1);
        return last !== undefined && last.createdAt < boundary;
      };
      while (!covers() && page.hasMore && page.cursor !== null) {
        const asked = page.cursor;
        const next = await this.#listPage(ids, asked, FIRST_PAGE);
        if (!current()) return;
        fetched.push(...next.posts);
        page = next;
        if (next.posts.length === 0 && next.cursor === asked) break;
      }
      const covered = covers();
      const fetchedKeys = new Set(fetched.map(feed_post_key));
      const before = feed.snapshot.posts;
      const byKey = new Map(before.map((p) => [feed_post_key(p), p]));
      const kept = covered ? before.filter((p) => !changed.has(p.nodeId) || fetchedKeys.has(feed_post_key(p))) : [...before];
      for (const post of before) if (!kept.includes(post)) forgetPost(post);
      const released: FeedAttachment[] = [];
      const joined = fetched.map((p) => joined_post(p, byKey.get(feed_post_key(p)), released));
      for (const a of released) feed.release(a);
      const posts = merged_posts(kept, joined);
      position.cursor = page.cursor;
      position.feedNodeIds = ids;
      position.feedStates = newStates;
      feed.patch({ posts, hasMore: page.hasMore, isLoading: false, isRefreshing: false, publicStorage, storageError: null });
      run.delivered = true;
      feed.persist();
      likes.queue(posts.slice(0, LIKE_BATCH), { force: run.forced });
    } catch (failure) {
      if (!current()) return;
      feed.patch({ isLoading: false, isRefreshing: false, isLoadingMore: false, storageError: failure_text(failure) });
      run.delivered = true;
    }
  }
}
