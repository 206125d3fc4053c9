// The Strell area's state: the global timeline (or one author's), restored from the user's
// cache, refreshed from the service's bootstrap and the nodes, paged back with an adaptive
// page size, with the like queue, optimistic like toggles and media addresses.
import { SectionState } from '../lib/state/index.ts';
import { NodeRegistry } from '../dovrin/NodeRegistry.ts';
import type { NodeRecord, PublicStorageFigures, StorageSpace } from '../dovrin/records.ts';
import { FeedCache, type CachedPost } from './FeedCache.ts';
import { AuthorProfileCache } from './authors/AuthorProfileCache.ts';
import type { AuthorProfile } from './authors/authorProfile.ts';
import { failure_text } from './failureText.ts';
import {
  changed_nodes,
  feed_post_key,
  initial_snapshot,
  joined_post,
  merged_posts,
  new_feed_post,
  same_attachment,
  type FeedAttachment,
  type FeedPost,
  type FeedSnapshot,
} from './feedPosts.ts';
import { schedule_idle_write, type CancelWrite, type ScheduleWrite } from './idleWrite.ts';
import type { LikeAnswer, LikeState, LikeTarget } from './LikeApi.ts';
import {
  checked_dimensions,
  cut_text,
  is_object,
  safe_count,
  type FeedPage,
  type NodeFeedState,
  type StrellAttachment,
  type StrellQuote,
} from './posts.ts';
import { PUBLIC_TARGET, read_storage_target, store_storage_target } from './storageTarget.ts';
import type { PostFile, PublishProgress, PublishedPost, UploadProgress } from './publish/createPost.ts';
import { DRAFT_LIMIT, draft_files, with_dimensions, type DraftAttachment } from './publish/draftFiles.ts';
import { figures_after_publish, published_feed_post } from './publish/publishedPost.ts';
import { post_size } from './publish/postSize.ts';

export const FIRST_PAGE = 24;
export const MIN_PAGE = 12;
export const MAX_PAGE = 50;
export const PAGE_STEP = 8;
export const FAST_PAGE_MS = 600;
export const SLOW_PAGE_MS = 2_500;
export const LIKE_BATCH = 100;
export const LIKE_FRESH_MS = 30_000;
export const LIKE_DEFER_MS = 180;
/** Answers confirming another state than the one sent, after which a sender gives up. */
export const LIKE_MISMATCHES = 2;
export const STRELL_STORAGE_UNAVAILABLE = 'Strell storage is unavailable.';

function random_id(): string {
  return crypto.randomUUID();
}

function object_url(blob: Blob): string {
  return URL.createObjectURL(blob);
}

/** What the state needs of the feed gateway. */
export interface FeedStateGateway {
  listFeedPage(nodeIds: readonly string[], cursor: string | null, pageSize: number): Promise<FeedPage>;
  listAuthorFeedPage(author: string, nodeIds: readonly string[], cursor: string | null, pageSize: number): Promise<FeedPage>;
  listFeedStates(nodeIds: readonly string[]): Promise<NodeFeedState[]>;
  loadMedia(nodeId: string, space: StorageSpace, attachment: StrellAttachment): Promise<{ streamUrl: string }>;
  resetSession(): void;
  listLikeStates?(posts: readonly LikeTarget[]): Promise<LikeState[]>;
  setLike?(post: LikeTarget, liked: boolean): Promise<LikeAnswer | null>;
  publishPost?(target: string, text: string, files: readonly PostFile[], onProgress?: PublishProgress, quote?: StrellQuote | null): Promise<PublishedPost>;
  deletePost?(nodeId: string, postId: string, space: StorageSpace): Promise<void>;
  publicFigures?(): Promise<PublicStorageFigures>;
  loadAuthorProfiles?(usernames: readonly string[]): Promise<AuthorProfile[]>;
}

/** What the state needs of the node gateway. */
export interface FeedStateNodeApi {
  strellBootstrap(): Promise<unknown>;
  resetSession(): void;
}

export interface FeedStateOptions {
  cacheOwnerId?: string | null;
  cacheStorage?: Storage | null;
  selectionStorage?: Storage | null;
  feedAuthor?: string | null;
  feedNodeIds?: readonly string[];
  initialNodes?: readonly NodeRecord[];
  registry?: NodeRegistry;
  onSnapshot?: (snapshot: FeedSnapshot) => void;
  onStorageChanged?: (nodeId: string, space: StorageSpace) => void;
  /** Another feed's author profiles, shared: an author feed leaves and resets none of them. */
  authorProfiles?: AuthorProfileCache;
  scheduleCacheWrite?: ScheduleWrite;
  createId?: () => string;
  createObjectUrl?: (blob: Blob) => string;
  revokeObjectUrl?: (url: string) => void;
  now?: () => number;
}

interface RefreshRun {
  lifecycle: number;
  forced: boolean;
  delivered: boolean;
  promise: Promise<void>;
  followUp: Promise<void> | null;
}

interface MediaTarget {
  nodeId: string;
  space: StorageSpace;
  key: string;
}

function page_storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function node_records(value: unknown): NodeRecord[] {
  if (!Array.isArray(value)) return [];
  return value.filter((n): n is NodeRecord => is_object(n) && typeof n.id === 'string') as NodeRecord[];
}

function text_list(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : [];
}

function distinct(ids: readonly string[]): string[] {
  const out: string[] = [];
  for (const id of ids) if (id.trim() !== '' && !out.includes(id)) out.push(id);
  return out;
}

export class FeedState extends SectionState<FeedSnapshot> {
  readonly #gateway: FeedStateGateway;
  readonly #nodeApi: FeedStateNodeApi;
  readonly #options: FeedStateOptions;
  readonly #registry: NodeRegistry;
  readonly #cache: FeedCache;
  readonly #selection: Storage | null;
  readonly #author: string | null;
  readonly #schedule: ScheduleWrite;
  readonly #now: () => number;
  readonly #authors: AuthorProfileCache;
  readonly #sharesAuthors: boolean;

  #lifecycle = 0;
  #generation = 0;
  #cacheEpoch = 0;
  #mediaGeneration = 0;
  #cursor: string | null = null;
  #resume = false;
  #feedNodeIds: string[] = [];
  #feedStates: NodeFeedState[] = [];
  #pageSize = FIRST_PAGE;
  #nodeListLoaded = false;
  #owner: string | null = null;
  #cancelWrite: CancelWrite | null = null;
  #restore: Promise<void> = Promise.resolve();
  #refresh: RefreshRun | null = null;
  #statesLoad: { lifecycle: number; key: string; promise: Promise<NodeFeedState[]> } | null = null;
  #unsubscribe: (() => void) | null = null;

  // Media bookkeeping, by media key (post key + ":" + attachment id).
  readonly #resolved = new Map<string, string>();
  readonly #mediaLoads = new Map<string, Promise<string | null>>();
  readonly #dimensions = new Map<string, { width: number; height: number }>();

  // Like bookkeeping, by post key.
  readonly #wanted = new Map<string, boolean>();
  readonly #pending = new Map<string, Promise<boolean>>();
  readonly #toggles = new Map<string, number>();
  readonly #fetchedAt = new Map<string, number>();
  readonly #queue = new Map<string, LikeTarget>();
  readonly #inFlight = new Set<string>();
  #query: Promise<void> | null = null;
  #queryMicrotask = false;
  #queryTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(gateway: FeedStateGateway, nodeApi: FeedStateNodeApi, options: FeedStateOptions = {}) {
    const owner = options.cacheOwnerId?.trim() || null;
    const selection = options.selectionStorage === undefined ? page_storage() : options.selectionStorage;
    super(initial_snapshot(read_storage_target(selection, owner)));
    this.#gateway = gateway;
    this.#nodeApi = nodeApi;
    this.#options = options;
    this.#owner = owner;
    this.#selection = selection;
    this.#registry = options.registry ?? new NodeRegistry();
    this.#cache = new FeedCache({ storage: options.cacheStorage, now: options.now });
    this.#author = options.feedAuthor ? options.feedAuthor.trim().toLowerCase() : null;
    this.#feedNodeIds = this.#author !== null ? distinct(options.feedNodeIds ?? []) : [];
    this.#schedule = options.scheduleCacheWrite ?? schedule_idle_write;
    this.#now = options.now ?? Date.now;
    this.#sharesAuthors = options.authorProfiles !== undefined;
    this.#authors = options.authorProfiles ?? new AuthorProfileCache(gateway, this.#now);
  }

  readonly #watchers = new Set<(snapshot: FeedSnapshot) => void>();

  override publish(next: FeedSnapshot): void {
    const before = this.snapshot;
    super.publish(next);
    if (this.snapshot === before) return;
    this.#options.onSnapshot?.(this.snapshot);
    for (const watcher of [...this.#watchers]) watcher(this.snapshot);
  }

  /** Calls `watcher` with the current snapshot and every later one, until the answer is called. */
  watch(watcher: (snapshot: FeedSnapshot) => void): () => void {
    this.#watchers.add(watcher);
    watcher(this.snapshot);
    return () => this.#watchers.delete(watcher);
  }

  #patch(change: Partial<FeedSnapshot>): void {
    this.publish({ ...this.snapshot, ...change });
  }

  get cacheOwner(): string | null {
    return this.#owner;
  }

  get pageSize(): number {
    return this.#pageSize;
  }

  get cursor(): string | null {
    return this.#cursor;
  }

  getFeedNodeIds(): string[] {
    return [...this.#feedNodeIds];
  }

  // ---- lifecycle -------------------------------------------------------------------------

  override enter(): void {
    this.#unsubscribe?.();
    this.#unsubscribe = this.#registry.subscribe((nodes) => this.#applyNodes(nodes));
    const lifecycle = this.#lifecycle;
    this.#restore = Promise.resolve().then(() => {
      if (lifecycle === this.#lifecycle) this.#restoreCache();
    });
    void this.refreshNodes();
  }

  override exit(): void {
    this.flushFeedCache();
    this.#lifecycle += 1;
    this.#generation += 1;
    this.#forgetLikeWork();
    if (!this.#sharesAuthors) this.#authors.leave();
    this.#unsubscribe?.();
    this.#unsubscribe = null;
    this.#releaseAll(this.snapshot.draftAttachments);
    this.#patch({
      draft: '',
      draftAttachments: [],
      draftQuote: null,
      attachmentError: null,
      storageError: null,
      uploadProgress: null,
      isLoading: false,
      isRefreshing: false,
      isLoadingMore: false,
      isPublishing: false,
    });
  }

  dispose(): void {
    this.exit();
    this.#reset(false);
  }

  clearCache(): void {
    this.#reset(true);
  }

  configureCacheOwner(userId: string | null): void {
    const owner = userId?.trim() || null;
    if (owner === this.#owner) return;
    this.flushFeedCache();
    this.#owner = owner;
    this.#reset(true);
  }

  #reset(resetSessions: boolean): void {
    this.#lifecycle += 1;
    this.#generation += 1;
    this.#cacheEpoch += 1;
    this.#cancelWrite?.();
    this.#cancelWrite = null;
    if (resetSessions) {
      this.#gateway.resetSession();
      this.#nodeApi.resetSession();
    }
    this.#cursor = null;
    this.#resume = false;
    if (this.#author === null) this.#feedNodeIds = [];
    this.#feedStates = [];
    this.#nodeListLoaded = false;
    this.#refresh = null;
    this.#statesLoad = null;
    this.#pageSize = FIRST_PAGE;
    this.#forgetLikeWork();
    if (!this.#sharesAuthors) this.#authors.reset();
    this.#fetchedAt.clear();
    this.#resolved.clear();
    this.#mediaLoads.clear();
    this.#dimensions.clear();
    this.#mediaGeneration += 1;
    for (const post of this.snapshot.posts) this.#releaseAll(post.attachments);
    this.#releaseAll(this.snapshot.draftAttachments);
    this.publish(initial_snapshot(read_storage_target(this.#selection, this.#owner)));
  }

  #release(attachment: FeedAttachment): void {
    if (attachment.objectUrl && attachment.url) this.#options.revokeObjectUrl?.(attachment.url);
  }

  #releaseAll(list: readonly FeedAttachment[]): void {
    for (const a of list) this.#release(a);
  }

  // ---- node list and storage target ----------------------------------------------------------

  #applyNodes(nodes: readonly NodeRecord[]): void {
    const selected = this.snapshot.selectedNodeId;
    let target = selected;
    if (this.#nodeListLoaded && selected !== PUBLIC_TARGET && !nodes.some((n) => n.id === selected)) {
      target = PUBLIC_TARGET;
      if (this.#author === null) store_storage_target(this.#selection, this.#owner, target);
    }
    this.#patch({ nodes, selectedNodeId: target });
  }

  // ---- cache ---------------------------------------------------------------------------------

  #restoreCache(): void {
    if (this.#author !== null || !this.#owner) return;
    if (this.#feedNodeIds.length > 0 || this.#feedStates.length > 0 || this.snapshot.posts.length > 0) return;
    const record = this.#cache.read(this.#owner);
    if (!record) return;
    this.#feedNodeIds = [...record.feedNodeIds];
    this.#feedStates = [...record.feedStates];
    this.#pageSize = record.pageSize;
    this.#resume = record.hasMore;
    this.#cursor = null;
    if (record.posts.length === 0 && record.feedNodeIds.length === 0 && record.feedStates.length === 0) return;
    const posts = merged_posts(record.posts.map((p) => new_feed_post(p, p.liked, p.likeCount)));
    this.#patch({ posts, hasMore: record.hasMore, isLoading: false, isRefreshing: false, isLoadingMore: false });
  }

  persistFeedCache(): void {
    if (!this.#owner || this.#cancelWrite) return;
    const owner = this.#owner;
    const epoch = this.#cacheEpoch;
    this.#cancelWrite = this.#schedule(() => {
      this.#cancelWrite = null;
      if (owner === this.#owner && epoch === this.#cacheEpoch) this.persistFeedCacheNow(owner);
    });
  }

  flushFeedCache(): void {
    if (!this.#cancelWrite) return;
    this.#cancelWrite();
    this.#cancelWrite = null;
    if (this.#owner) this.persistFeedCacheNow(this.#owner);
  }

  persistFeedCacheNow(owner: string): void {
    const posts: CachedPost[] = this.snapshot.posts.map((p) => {
      const { likePending: _pending, attachments, ...rest } = p;
      return {
        ...rest,
        attachments: attachments.map(({ loadState: _s, url: _u, objectUrl: _o, ...a }) => a),
      };
    });
    this.#cache.write(owner, {
      feedCursor: this.#cursor,
      feedNodeIds: this.#feedNodeIds,
      feedStates: this.#feedStates,
      hasMore: this.snapshot.hasMore,
      pageSize: this.#pageSize,
      posts,
    });
  }

  // ---- refresh -------------------------------------------------------------------------------

  /**
   * The Refresh button: a forced refresh, or the running one when a refresh is in flight. Only
   * the storage move queues a forced refresh behind a running one (`refreshNodes(true)`).
   */
  refreshFeed(): Promise<void> {
    const running = this.#refresh;
    if (running && running.lifecycle === this.#lifecycle) return running.followUp ?? running.promise;
    return this.refreshNodes(true);
  }

  /**
   * A call while a refresh runs joins it. A forced one also runs one forced refresh after it,
   * unless the running one was itself forced and delivered: a node clearing during a storage
   * move drops the running result, and the move's forced refresh must not be swallowed.
   */
  refreshNodes(force = false): Promise<void> {
    const running = this.#refresh;
    if (running && running.lifecycle === this.#lifecycle) {
      if (!force) return running.followUp ?? running.promise;
      running.followUp ??= running.promise.then(() => {
        if (running.forced && running.delivered) return;
        if (running.lifecycle !== this.#lifecycle) return;
        return this.refreshNodes(true);
      });
      return running.followUp;
    }
    const lifecycle = this.#lifecycle;
    const run: RefreshRun = { lifecycle, forced: force, delivered: false, promise: Promise.resolve(), followUp: null };
    run.promise = (async () => {
      await this.#restore;
      if (lifecycle !== this.#lifecycle) return;
      await this.#runRefresh(run);
      // A result dropped for a publish or a node clearing must not leave the spinner on.
      if (!run.delivered && lifecycle === this.#lifecycle && (this.snapshot.isRefreshing || this.snapshot.isLoading)) {
        this.#patch({ isLoading: false, isRefreshing: false });
      }
    })().finally(() => {
      if (this.#refresh === run) this.#refresh = null;
    });
    this.#refresh = run;
    return run.promise;
  }

  #listPage(ids: readonly string[], cursor: string | null, size: number): Promise<FeedPage> {
    return this.#author === null
      ? this.#gateway.listFeedPage(ids, cursor, size)
      : this.#gateway.listAuthorFeedPage(this.#author, ids, cursor, size);
  }

  #loadFeedStates(ids: readonly string[]): Promise<NodeFeedState[]> {
    const key = ids.join(',');
    const load = this.#statesLoad;
    if (load && load.lifecycle === this.#lifecycle && load.key === key) return load.promise;
    const promise = this.#gateway.listFeedStates(ids);
    const entry = { lifecycle: this.#lifecycle, key, promise };
    this.#statesLoad = entry;
    const done = () => {
      if (this.#statesLoad === entry) this.#statesLoad = null;
    };
    promise.then(done, done);
    return promise;
  }

  async #runRefresh(run: RefreshRun): Promise<void> {
    this.#generation += 1;
    const generation = this.#generation;
    const shown = this.snapshot.posts;
    this.#patch({ isLoading: shown.length === 0, isRefreshing: true, isLoadingMore: false, storageError: null });
    const current = () => generation === this.#generation;
    const global = this.#author === null;
    try {
      let nodes: NodeRecord[];
      let ids: string[];
      let publicStorage: PublicStorageFigures | null = null;
      if (global) {
        const boot = await this.#nodeApi.strellBootstrap();
        const fields = is_object(boot) ? boot : {};
        nodes = node_records(fields.nodes);
        ids = distinct(text_list(fields.nodeIds));
        publicStorage = is_object(fields.publicStorage) ? (fields.publicStorage as unknown as PublicStorageFigures) : null;
      } else {
        nodes = [...(this.#options.initialNodes ?? [])];
        ids = [...this.#feedNodeIds];
      }
      if (!current()) return;
      this.#nodeListLoaded = true;
      this.#registry.replace(nodes);
      if (!this.#unsubscribe) this.#applyNodes(this.#registry.nodes);

      if (shown.length === 0) {
        const states = global ? this.#loadFeedStates(ids) : null;
        states?.then(
          (list) => {
            if (!current()) return;
            this.#feedStates = list;
            this.persistFeedCache();
          },
          () => undefined,
        );
        const page = await this.#listPage(ids, null, FIRST_PAGE);
        if (!current()) return;
        this.#cursor = page.cursor;
        this.#resume = false;
        this.#feedNodeIds = ids;
        this.#pageSize = FIRST_PAGE;
        const posts = merged_posts(page.posts.map((p) => new_feed_post(p)));
        this.#patch({ posts, hasMore: page.hasMore, publicStorage, isLoading: false, isRefreshing: false, storageError: null });
        run.delivered = true;
        this.persistFeedCache();
        this.queueLikeStates(posts.slice(0, LIKE_BATCH), { force: run.forced });
        return;
      }

      const newStates = global ? await this.#loadFeedStates(ids) : [];
      if (!current()) return;
      const changed = changed_nodes(run.forced, this.#feedNodeIds, this.#feedStates, ids, newStates);
      if (changed.size === 0) {
        this.#feedNodeIds = ids;
        this.#feedStates = newStates;
        this.#patch({ isLoading: false, isRefreshing: false, publicStorage, storageError: null });
        run.delivered = true;
        this.persistFeedCache();
        this.queueLikeStates(this.snapshot.posts.slice(0, LIKE_BATCH), { force: run.forced });
        return;
      }

      if (global) this.#gateway.resetSession();
      this.#cursor = null;
      this.#resume = false;
      this.#pageSize = FIRST_PAGE;
      let page = await this.#listPage(ids, null, FIRST_PAGE);
      if (!current()) return;
      const fetched = [...page.posts];
      let boundary: number | null = null;
      for (const post of this.snapshot.posts) {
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
      const before = this.snapshot.posts;
      const byKey = new Map(before.map((p) => [feed_post_key(p), p]));
      const kept = covered ? before.filter((p) => !changed.has(p.nodeId) || fetchedKeys.has(feed_post_key(p))) : [...before];
      for (const post of before) if (!kept.includes(post)) this.#forgetPost(post);
      const released: FeedAttachment[] = [];
      const joined = fetched.map((p) => joined_post(p, byKey.get(feed_post_key(p)), released));
      for (const a of released) this.#forgetAttachment(a);
      const posts = merged_posts(kept, joined);
      this.#cursor = page.cursor;
      this.#feedNodeIds = ids;
      this.#feedStates = newStates;
      this.#patch({ posts, hasMore: page.hasMore, isLoading: false, isRefreshing: false, publicStorage, storageError: null });
      run.delivered = true;
      this.persistFeedCache();
      this.queueLikeStates(posts.slice(0, LIKE_BATCH), { force: run.forced });
    } catch (failure) {
      if (!current()) return;
      this.#patch({ isLoading: false, isRefreshing: false, isLoadingMore: false, storageError: failure_text(failure) });
      run.delivered = true;
    }
  }

  // ---- paging --------------------------------------------------------------------------------

  async loadMore(): Promise<void> {
    const s = this.snapshot;
    if (s.isLoading || s.isRefreshing || s.isLoadingMore || !s.hasMore) return;
    if (this.#cursor === null && !this.#resume) return;
    const generation = this.#generation;
    const lifecycle = this.#lifecycle;
    const started = this.#now();
    const ids = [...this.#feedNodeIds];
    const startCursor = this.#cursor;
    // A dropped page still moved the gateway's session past its posts; resuming from a fresh
    // session (which skips what is shown) keeps them from being lost until the next refresh.
    const dropped = () => {
      if (lifecycle !== this.#lifecycle) return;
      if (this.#cursor === startCursor && this.snapshot.hasMore) {
        this.#cursor = null;
        this.#resume = true;
      }
      if (this.snapshot.isLoadingMore) this.#patch({ isLoadingMore: false });
    };
    this.#patch({ isLoadingMore: true });
    try {
      const resuming = this.#resume;
      let page = await this.#listPage(ids, resuming ? null : this.#cursor, this.#pageSize);
      const known = new Set(this.snapshot.posts.map(feed_post_key));
      const fresh: FeedPost[] = [];
      const take = (list: FeedPage['posts']) => {
        for (const post of list) {
          const key = feed_post_key(post);
          if (known.has(key)) continue;
          known.add(key);
          fresh.push(new_feed_post(post));
        }
      };
      take(page.posts);
      while (resuming && fresh.length === 0 && page.hasMore && page.cursor !== null && generation === this.#generation) {
        const asked = page.cursor;
        const next = await this.#listPage(ids, asked, this.#pageSize);
        page = next;
        if (next.posts.length === 0 && next.cursor === asked) break;
        take(next.posts);
      }
      if (generation !== this.#generation) return dropped();
      this.#cursor = page.cursor;
      this.#resume = false;
      const elapsed = this.#now() - started;
      if (elapsed < FAST_PAGE_MS) this.#pageSize = Math.min(MAX_PAGE, this.#pageSize + PAGE_STEP);
      else if (elapsed > SLOW_PAGE_MS) this.#pageSize = Math.max(MIN_PAGE, this.#pageSize - PAGE_STEP);
      this.#patch({ posts: [...this.snapshot.posts, ...fresh], hasMore: page.hasMore, isLoadingMore: false });
      this.persistFeedCache();
      this.queueLikeStates(fresh, { defer: true });
    } catch (failure) {
      if (generation !== this.#generation) return dropped();
      this.#patch({ isLoadingMore: false, storageError: failure_text(failure) });
    }
  }

  // ---- finding posts -------------------------------------------------------------------------

  #find(postId: string, postKey?: string): FeedPost | null {
    const matches = this.snapshot.posts.filter((p) => (postKey ? feed_post_key(p) === postKey : p.id === postId));
    return matches.length === 1 ? matches[0]! : null;
  }

  #replacePost(key: string, fn: (post: FeedPost) => FeedPost, extra: Partial<FeedSnapshot> = {}): boolean {
    const index = this.snapshot.posts.findIndex((p) => feed_post_key(p) === key);
    if (index < 0) return false;
    const posts = this.snapshot.posts.slice();
    posts[index] = fn(posts[index]!);
    this.#patch({ posts, ...extra });
    return true;
  }

  #forgetAttachment(attachment: FeedAttachment): void {
    this.#release(attachment);
  }

  /** Drops the like and media bookkeeping of a post that leaves the feed. */
  #forgetPost(post: FeedPost): void {
    const key = feed_post_key(post);
    this.#wanted.delete(key);
    this.#toggles.delete(key);
    this.#fetchedAt.delete(key);
    this.#queue.delete(key);
    for (const a of post.attachments) {
      const mediaKey = `${key}:${a.id}`;
      this.#resolved.delete(mediaKey);
      this.#mediaLoads.delete(mediaKey);
      this.#dimensions.delete(mediaKey);
      this.#release(a);
    }
  }

  forgetPostLikes(postKey: string): void {
    this.#wanted.delete(postKey);
    this.#toggles.delete(postKey);
    this.#fetchedAt.delete(postKey);
    this.#queue.delete(postKey);
  }

  clearNodeContent(nodeId: string, space?: StorageSpace): void {
    const dropped = this.snapshot.posts.filter((p) => p.nodeId === nodeId && (space === undefined || p.space === space));
    this.#generation += 1;
    for (const post of dropped) this.#forgetPost(post);
    const posts = this.snapshot.posts.filter((p) => !dropped.includes(p));
    this.#patch({ posts, isLoading: false, isLoadingMore: false, storageError: null });
    this.persistFeedCache();
  }

  // ---- likes ---------------------------------------------------------------------------------

  #forgetLikeWork(): void {
    this.#wanted.clear();
    this.#pending.clear();
    this.#toggles.clear();
    this.#queue.clear();
    this.#inFlight.clear();
    this.#query = null;
    this.#queryMicrotask = false;
    if (this.#queryTimer !== null) clearTimeout(this.#queryTimer);
    this.#queryTimer = null;
  }

  queueLikeStates(posts: readonly FeedPost[], options: { force?: boolean; defer?: boolean } = {}): void {
    if (typeof this.#gateway.listLikeStates !== 'function') return;
    const now = this.#now();
    let added = false;
    for (const post of posts) {
      const key = feed_post_key(post);
      const fetched = this.#fetchedAt.get(key);
      if (!options.force && fetched !== undefined && now - fetched < LIKE_FRESH_MS) continue;
      if (this.#inFlight.has(key) || this.#queue.has(key)) continue;
      this.#queue.set(key, { id: post.id, nodeId: post.nodeId, space: post.space });
      added = true;
    }
    if (added) this.#scheduleQuery(options.defer === true);
  }

  #scheduleQuery(defer: boolean): void {
    if (this.#query) return;
    const lifecycle = this.#lifecycle;
    if (!defer) {
      if (this.#queryTimer !== null) clearTimeout(this.#queryTimer);
      this.#queryTimer = null;
      if (this.#queryMicrotask) return;
      this.#queryMicrotask = true;
      queueMicrotask(() => {
        if (lifecycle !== this.#lifecycle) return;
        this.#queryMicrotask = false;
        void this.#runQuery();
      });
      return;
    }
    if (this.#queryMicrotask || this.#queryTimer !== null) return;
    this.#queryTimer = setTimeout(() => {
      this.#queryTimer = null;
      if (lifecycle === this.#lifecycle) void this.#runQuery();
    }, LIKE_DEFER_MS);
  }

  async #runQuery(): Promise<void> {
    if (this.#query || this.#queue.size === 0 || !this.#gateway.listLikeStates) return;
    const lifecycle = this.#lifecycle;
    const batch = [...this.#queue.entries()].slice(0, LIKE_BATCH);
    const toggles = new Map<string, number>();
    for (const [key] of batch) {
      toggles.set(key, this.#toggles.get(key) ?? 0);
      this.#queue.delete(key);
      this.#inFlight.add(key);
    }
    const run = (async () => {
      try {
        const answers = await this.#gateway.listLikeStates!(batch.map(([, target]) => target));
        if (lifecycle !== this.#lifecycle) return;
        const now = this.#now();
        for (const [key] of batch) this.#fetchedAt.set(key, now);
        const byKey = new Map(answers.map((a) => [`${a.space}:${a.nodeId}:${a.id}`, a]));
        let changed = false;
        const posts = this.snapshot.posts.map((post) => {
          const key = feed_post_key(post);
          const answer = byKey.get(key);
          if (!answer || !toggles.has(key) || post.likePending || this.#pending.has(key)) return post;
          if ((this.#toggles.get(key) ?? 0) !== toggles.get(key)) return post;
          const likeCount = safe_count(answer.likeCount);
          if (post.liked === answer.liked && post.likeCount === likeCount) return post;
          changed = true;
          return { ...post, liked: answer.liked, likeCount };
        });
        if (changed) {
          this.#patch({ posts });
          this.persistFeedCache();
        }
      } catch {
        // The posts stay as shown and are asked for again by a later query.
      }
    })();
    this.#query = run;
    await run;
    if (lifecycle !== this.#lifecycle) return;
    for (const [key] of batch) this.#inFlight.delete(key);
    this.#query = null;
    if (this.#queue.size > 0) this.#scheduleQuery(true);
  }

  isLikePending(postId: string, postKey?: string): boolean {
    const post = this.#find(postId, postKey);
    return post !== null && this.#pending.has(feed_post_key(post));
  }

  toggleLike(postId: string, postKey?: string): Promise<boolean> | false {
    const post = this.#find(postId, postKey);
    if (!post || typeof this.#gateway.setLike !== 'function') return false;
    const key = feed_post_key(post);
    const liked = post.liked === true;
    const count = safe_count(post.likeCount);
    const wanted = !liked;
    this.#toggles.set(key, (this.#toggles.get(key) ?? 0) + 1);
    this.#wanted.set(key, wanted);
    this.#replacePost(key, (p) => ({
      ...p,
      liked: wanted,
      likeCount: wanted ? count + 1 : Math.max(0, count - 1),
      likePending: true,
    }));
    const running = this.#pending.get(key);
    if (running) return running;
    const target: LikeTarget = { id: post.id, nodeId: post.nodeId, space: post.space };
    const sender = this.#sendLike(key, target, liked, count, this.#lifecycle);
    this.#pending.set(key, sender);
    const settle = () => {
      if (this.#pending.get(key) === sender) this.#pending.delete(key);
    };
    sender.then(settle, settle);
    return sender;
  }

  async #sendLike(key: string, target: LikeTarget, liked: boolean, count: number, lifecycle: number): Promise<boolean> {
    let confirmedLiked = liked;
    let confirmedCount = count;
    let mismatches = 0;
    try {
      while (lifecycle === this.#lifecycle) {
        const wanted = this.#wanted.get(key);
        if (wanted === undefined) return true;
        const answer = await this.#gateway.setLike!(target, wanted);
        if (lifecycle !== this.#lifecycle) return true;
        const shown = this.snapshot.posts.find((p) => feed_post_key(p) === key);
        confirmedLiked = answer?.liked ?? wanted;
        confirmedCount = answer?.likeCount ?? shown?.likeCount ?? confirmedCount;
        if (confirmedLiked !== wanted) mismatches += 1;
        const latest = this.#wanted.get(key);
        if (latest !== undefined && latest !== confirmedLiked && mismatches < LIKE_MISMATCHES) continue;
        this.#wanted.delete(key);
        this.#fetchedAt.set(key, this.#now());
        this.#settleLike(key, confirmedLiked, confirmedCount, null);
        return true;
      }
      return true;
    } catch (failure) {
      if (lifecycle !== this.#lifecycle) return false;
      this.#wanted.delete(key);
      this.#settleLike(key, confirmedLiked, confirmedCount, failure_text(failure));
      return false;
    }
  }

  #settleLike(key: string, liked: boolean, likeCount: number, error: string | null): void {
    const shown = this.snapshot.posts.find((p) => feed_post_key(p) === key);
    if (!shown || !shown.likePending) return;
    this.#replacePost(key, (p) => ({ ...p, liked, likeCount, likePending: false }), { storageError: error });
    this.persistFeedCache();
  }

  // ---- media ---------------------------------------------------------------------------------

  loadMedia(postId: string, attachmentId: string, postKey?: string): Promise<string | null> {
    return this.#media(postId, attachmentId, postKey, false);
  }

  retryMedia(postId: string, attachmentId: string, postKey?: string): Promise<string | null> {
    const post = this.#find(postId, postKey);
    const attachment = post?.attachments.find((a) => a.id === attachmentId);
    if (post && attachment) {
      this.#resolved.delete(`${feed_post_key(post)}:${attachment.id}`);
      this.#release(attachment);
    }
    return this.#media(postId, attachmentId, postKey, true);
  }

  markMediaUnavailable(postId: string, attachmentId: string, postKey?: string): void {
    const post = this.#find(postId, postKey);
    if (post) this.#resolved.delete(`${feed_post_key(post)}:${attachmentId}`);
  }

  loadMediaForPost(owner: { id: string; nodeId: string; space: StorageSpace }, attachment: StrellAttachment): Promise<string | null> {
    return this.#ownerMedia(owner, attachment, false);
  }

  retryMediaForPost(owner: { id: string; nodeId: string; space: StorageSpace }, attachment: StrellAttachment): Promise<string | null> {
    this.#resolved.delete(`${feed_post_key(owner)}:${attachment.id}`);
    return this.#ownerMedia(owner, attachment, true);
  }

  #ownerMedia(owner: { id: string; nodeId: string; space: StorageSpace }, attachment: StrellAttachment, retry: boolean): Promise<string | null> {
    const key = feed_post_key(owner);
    const shown = this.snapshot.posts.find((p) => feed_post_key(p) === key);
    const inFeed = shown?.attachments.find((a) => a.id === attachment.id);
    if (shown && inFeed) return this.#media(shown.id, attachment.id, key, retry);
    return this.#resolve({ nodeId: owner.nodeId, space: owner.space, key }, attachment, retry, true);
  }

  #media(postId: string, attachmentId: string, postKey: string | undefined, retry: boolean): Promise<string | null> {
    const post = this.#find(postId, postKey);
    const attachment = post?.attachments.find((a) => a.id === attachmentId);
    if (!post || !attachment) return Promise.resolve(null);
    return this.#resolve({ nodeId: post.nodeId, space: post.space, key: feed_post_key(post) }, attachment, retry, false);
  }

  #resolve(target: MediaTarget, attachment: StrellAttachment & { url?: string }, retry: boolean, owned: boolean): Promise<string | null> {
    const mediaKey = `${target.key}:${attachment.id}`;
    if (!retry) {
      if (attachment.url) return Promise.resolve(attachment.url);
      const known = this.#resolved.get(mediaKey);
      if (known) return Promise.resolve(known);
      const loading = this.#mediaLoads.get(mediaKey);
      if (loading) return loading;
    }
    const generation = this.#mediaGeneration;
    const load = this.#gateway
      .loadMedia(target.nodeId, target.space, attachment)
      .then(({ streamUrl }) => {
        if (generation !== this.#mediaGeneration) return null;
        if (!owned) {
          const post = this.snapshot.posts.find((p) => feed_post_key(p) === target.key);
          const now = post?.attachments.find((a) => a.id === attachment.id);
          if (!now || !same_attachment(now, attachment)) return null;
        }
        this.#resolved.set(mediaKey, streamUrl);
        return streamUrl;
      })
      .catch(() => null)
      .finally(() => {
        if (this.#mediaLoads.get(mediaKey) === load) this.#mediaLoads.delete(mediaKey);
      });
    this.#mediaLoads.set(mediaKey, load);
    return load;
  }

  setMediaDimensions(postId: string, attachmentId: string, width: number, height: number, postKey?: string): void {
    const dims = checked_dimensions(width, height);
    const post = this.#find(postId, postKey);
    const attachment = post?.attachments.find((a) => a.id === attachmentId);
    if (!dims || !post || !attachment) return;
    if (attachment.width === dims.width && attachment.height === dims.height) return;
    this.#dimensions.set(`${feed_post_key(post)}:${attachmentId}`, dims);
  }

  getMediaDimensions(postId: string, attachmentId: string, postKey?: string): { width: number; height: number } | null {
    const post = this.#find(postId, postKey);
    if (!post) return null;
    return this.#dimensions.get(`${feed_post_key(post)}:${attachmentId}`) ?? null;
  }

  // ---- publishing ----------------------------------------------------------------------------

  selectNode(target: string): void {
    if (target === this.snapshot.selectedNodeId) return;
    if (target !== PUBLIC_TARGET && !this.snapshot.nodes.some((n) => n.id === target)) return;
    this.#patch({ selectedNodeId: target });
    store_storage_target(this.#selection, this.#owner, target);
  }

  setDraft(text: string): void {
    const draft = cut_text(String(text), DRAFT_LIMIT);
    if (draft !== this.snapshot.draft) this.#patch({ draft });
  }

  addAttachments(files: readonly File[]): number {
    return this.#addFiles(files, false);
  }

  addAudioAttachments(files: readonly File[]): number {
    return this.#addFiles(files, true);
  }

  #addFiles(files: readonly File[], audioOnly: boolean): number {
    if (this.snapshot.isPublishing) return 0;
    const { added, error } = draft_files(this.snapshot.draftAttachments, files, audioOnly, {
      createId: this.#options.createId ?? random_id,
      createObjectUrl: this.#options.createObjectUrl ?? object_url,
    });
    this.#patch({ draftAttachments: [...this.snapshot.draftAttachments, ...added], attachmentError: error });
    return added.length;
  }

  removeAttachment(id: string): void {
    const s = this.snapshot;
    const gone = s.draftAttachments.find((a) => a.id === id);
    if (s.isPublishing || !gone) return;
    this.#release(gone);
    this.#patch({ draftAttachments: s.draftAttachments.filter((a) => a !== gone), attachmentError: null });
  }

  setDraftAttachmentDimensions(file: Blob, width: number, height: number): void {
    const dims = checked_dimensions(width, height);
    if (!dims) return;
    let changed = false;
    const list = this.snapshot.draftAttachments.map((a) => {
      if (a.blob !== file || (a.width === dims.width && a.height === dims.height)) return a;
      changed = true;
      return { ...a, ...dims };
    });
    if (changed) this.#patch({ draftAttachments: list });
  }

  /**
   * True once the post is on its node. The outcome is the real one even when the area was
   * left meanwhile; a failure then hands the text, files and quote back to the draft.
   */
  async publishPost(quote?: StrellQuote | null): Promise<boolean> {
    const s = this.snapshot;
    const target = s.selectedNodeId;
    const text = s.draft.trim();
    const drafted = s.draftAttachments;
    const files: PostFile[] = drafted.map(with_dimensions);
    const quoted = quote ?? null;
    if (!target || (text === '' && files.length === 0 && !quoted) || s.isPublishing) return false;
    this.#generation += 1;
    const lifecycle = this.#lifecycle;
    const epoch = this.#cacheEpoch;
    const here = () => lifecycle === this.#lifecycle;
    const first = files[0];
    const totalBytes = files.reduce((sum, f) => sum + f.size, 0);
    this.#patch({
      isPublishing: true,
      storageError: null,
      draftQuote: null,
      uploadProgress: first
        ? { attachmentIndex: 1, attachmentName: first.name, attachmentTotal: files.length, totalBytes, uploadedBytes: 0 }
        : null,
    });
    const onProgress = (progress: UploadProgress) => {
      if (here() && this.snapshot.isPublishing) this.#patch({ uploadProgress: progress });
    };
    let published: PublishedPost;
    try {
      if (typeof this.#gateway.publishPost !== 'function') throw new Error(STRELL_STORAGE_UNAVAILABLE);
      published = await this.#gateway.publishPost(target, text, files, onProgress, quoted);
    } catch (failure) {
      const storageError = failure_text(failure);
      if (here()) this.#patch({ isPublishing: false, uploadProgress: null, storageError });
      else if (epoch === this.#cacheEpoch) this.#giveBack(text, drafted, quoted, storageError);
      return false;
    }
    if (!here()) return true;
    this.#releaseAll(this.snapshot.draftAttachments);
    const post = published_feed_post(published, files, this.#options.createObjectUrl ?? object_url);
    const size = post_size(text, files, quoted);
    const publicStorage = target === PUBLIC_TARGET ? figures_after_publish(this.snapshot.publicStorage, post.nodeId, size) : this.snapshot.publicStorage;
    const key = feed_post_key(post);
    const others = this.snapshot.posts.filter((p) => feed_post_key(p) !== key);
    for (const p of this.snapshot.posts) if (!others.includes(p)) this.#forgetPost(p);
    this.#patch({
      attachmentError: null,
      draft: '',
      draftAttachments: [],
      draftQuote: null,
      isPublishing: false,
      uploadProgress: null,
      posts: [post, ...others],
      publicStorage,
    });
    this.persistFeedCache();
    this.#options.onStorageChanged?.(post.nodeId, post.space);
    return true;
  }

  /** Puts a publish that failed after the area was left back into an untouched draft. */
  #giveBack(text: string, drafted: readonly DraftAttachment[], quote: StrellQuote | null, storageError: string): void {
    const s = this.snapshot;
    if (s.isPublishing || s.draft !== '' || s.draftAttachments.length > 0) {
      this.#patch({ storageError });
      return;
    }
    const createUrl = this.#options.createObjectUrl ?? object_url;
    const draftAttachments: DraftAttachment[] = [];
    for (const a of drafted) {
      try {
        draftAttachments.push({ ...a, url: createUrl(a.blob), objectUrl: true });
      } catch {
        // A file whose preview cannot be made again is still in the user's hands outside.
      }
    }
    this.#patch({ draft: text, draftAttachments, draftQuote: quote, storageError });
  }

  /** True once the post is gone from its node; the outcome is the real one even after leaving. */
  async deletePost(postId: string): Promise<boolean> {
    const found = this.snapshot.posts.filter((p) => p.id === postId);
    const post = found[0];
    if (found.length !== 1 || !post) return false;
    if (typeof this.#gateway.deletePost !== 'function') return false;
    const lifecycle = this.#lifecycle;
    try {
      await this.#gateway.deletePost(post.nodeId, post.id, post.space);
    } catch (failure) {
      if (lifecycle === this.#lifecycle) this.#patch({ storageError: failure_text(failure) });
      return false;
    }
    let publicStorage = this.snapshot.publicStorage;
    if (post.space === 'public' && typeof this.#gateway.publicFigures === 'function') {
      try {
        publicStorage = await this.#gateway.publicFigures();
      } catch {
        // The figures shown stay until the next refresh.
      }
    }
    if (lifecycle !== this.#lifecycle) return true;
    const key = feed_post_key(post);
    const gone = this.snapshot.posts.find((p) => feed_post_key(p) === key);
    if (gone) this.#forgetPost(gone);
    this.#patch({ posts: this.snapshot.posts.filter((p) => feed_post_key(p) !== key), publicStorage, storageError: null });
    this.persistFeedCache();
    this.#options.onStorageChanged?.(post.nodeId, post.space);
    return true;
  }

  // ---- author profiles -----------------------------------------------------------------------

  loadAuthorProfile(username: string): Promise<AuthorProfile | null> {
    return this.#authors.load(username);
  }

  /** With a name, drops that name's stored profile; without one, every stored profile. */
  clearAuthorProfileCache(username?: string): void {
    this.#authors.clear(username);
  }

  /** An image address that failed to load: its profile is read again, with a fresh address. */
  reloadAuthorMedia(username: string, failedUrl: string): Promise<AuthorProfile | null> {
    return this.#authors.reloadMedia(username, failedUrl);
  }

  // ---- author feeds --------------------------------------------------------------------------

  createAuthorFeedState(author: string, nodeIds: readonly string[], onSnapshot?: (snapshot: FeedSnapshot) => void): FeedState {
    return new FeedState(this.#gateway, this.#nodeApi, {
      feedAuthor: author.trim().toLowerCase(),
      feedNodeIds: nodeIds,
      initialNodes: this.snapshot.nodes,
      onSnapshot,
      authorProfiles: this.#authors,
      selectionStorage: null,
      cacheStorage: null,
      cacheOwnerId: null,
      scheduleCacheWrite: this.#options.scheduleCacheWrite,
      createId: this.#options.createId,
      createObjectUrl: this.#options.createObjectUrl,
      revokeObjectUrl: this.#options.revokeObjectUrl,
      now: this.#options.now,
    });
  }

  addAuthorFeedNodeIds(nodeIds: readonly string[]): boolean {
    if (this.#author === null) return false;
    const next = distinct([...this.#feedNodeIds, ...nodeIds]);
    if (next.length === this.#feedNodeIds.length) return false;
    this.#feedNodeIds = next;
    return true;
  }
}
