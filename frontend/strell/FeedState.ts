// The Strell area's state: the global timeline (or one author's), restored from the user's
// cache, refreshed from the service's bootstrap and the nodes, paged back with an adaptive
// page size, with the like queue, optimistic like toggles and media addresses. Each of those
// jobs is a part of its own; this class joins them over one snapshot and one lifecycle.
import { SectionState } from '../lib/state/index.ts';
import type { StorageSpace } from '../dovrin/records.ts';
import { AuthorProfileCache } from './authors/AuthorProfileCache.ts';
import type { AuthorProfile } from './authors/authorProfile.ts';
import { author_feed_options, distinct, feed_author } from './authorFeed.ts';
import { CachedFeed } from './CachedFeed.ts';
import { FeedContext, type FeedStateGateway, type FeedStateNodeApi, type FeedStateOptions } from './feedContext.ts';
import { FeedLikes } from './FeedLikes.ts';
import { FeedMedia, type MediaOwner } from './FeedMedia.ts';
import { FeedNodes, selection_storage } from './FeedNodes.ts';
import { FIRST_PAGE, FeedPaging, type FeedPosition } from './FeedPaging.ts';
import { feed_post_key, initial_snapshot, type FeedPost, type FeedSnapshot } from './feedPosts.ts';
import { FeedPublishing } from './FeedPublishing.ts';
import { FeedRefresh } from './FeedRefresh.ts';
import type { StrellAttachment, StrellQuote } from './posts.ts';

export type { FeedStateGateway, FeedStateNodeApi, FeedStateOptions } from './feedContext.ts';
export { FAST_PAGE_MS, FIRST_PAGE, MAX_PAGE, MIN_PAGE, PAGE_STEP, SLOW_PAGE_MS } from './FeedPaging.ts';
export { LIKE_BATCH, LIKE_DEFER_MS, LIKE_FRESH_MS, LIKE_MISMATCHES } from './FeedLikes.ts';
export { STRELL_STORAGE_UNAVAILABLE } from './FeedPublishing.ts';

export class FeedState extends SectionState<FeedSnapshot> {
  readonly #feed: FeedContext;
  readonly #author: string | null;
  readonly #authors: AuthorProfileCache;
  readonly #sharesAuthors: boolean;
  readonly #position: FeedPosition;
  readonly #nodes: FeedNodes;
  readonly #cached: CachedFeed;
  readonly #likes: FeedLikes;
  readonly #media: FeedMedia;
  readonly #refresh: FeedRefresh;
  readonly #paging: FeedPaging;
  readonly #publishing: FeedPublishing;
  readonly #watchers = new Set<(snapshot: FeedSnapshot) => void>();

  constructor(gateway: FeedStateGateway, nodeApi: FeedStateNodeApi, options: FeedStateOptions = {}) {
    const owner = options.cacheOwnerId?.trim() || null;
    const selection = selection_storage(options);
    const author = feed_author(options.feedAuthor);
    const feed = new FeedContext(gateway, nodeApi, options, owner, () => this.snapshot, (next) => this.publish(next));
    const nodes = new FeedNodes(feed, selection, author === null);
    super(initial_snapshot(nodes.storedTarget()));
    this.#feed = feed;
    this.#author = author;
    this.#nodes = nodes;
    this.#sharesAuthors = options.authorProfiles !== undefined;
    this.#authors = options.authorProfiles ?? new AuthorProfileCache(gateway, feed.now);
    this.#position = {
      cursor: null,
      resume: false,
      feedNodeIds: author !== null ? distinct(options.feedNodeIds ?? []) : [],
      feedStates: [],
      pageSize: FIRST_PAGE,
    };
    this.#cached = new CachedFeed(feed, this.#position, author === null);
    feed.persistWith(() => this.#cached.persist());
    this.#likes = new FeedLikes(feed);
    this.#media = new FeedMedia(feed);
    const forgetPost = (post: FeedPost) => this.#forgetPost(post);
    this.#refresh = new FeedRefresh(feed, { position: this.#position, cached: this.#cached, nodes, likes: this.#likes, forgetPost }, author);
    this.#paging = new FeedPaging(feed, this.#position, this.#likes, author);
    this.#publishing = new FeedPublishing(feed, forgetPost);
  }

  override publish(next: FeedSnapshot): void {
    const before = this.snapshot;
    super.publish(next);
    if (this.snapshot === before) return;
    this.#feed.options.onSnapshot?.(this.snapshot);
    for (const watcher of [...this.#watchers]) watcher(this.snapshot);
  }

  /** Calls `watcher` with the current snapshot and every later one, until the answer is called. */
  watch(watcher: (snapshot: FeedSnapshot) => void): () => void {
    this.#watchers.add(watcher);
    watcher(this.snapshot);
    return () => this.#watchers.delete(watcher);
  }

  get cacheOwner(): string | null {
    return this.#feed.owner;
  }

  get pageSize(): number {
    return this.#position.pageSize;
  }

  get cursor(): string | null {
    return this.#position.cursor;
  }

  getFeedNodeIds(): string[] {
    return [...this.#position.feedNodeIds];
  }

  // ---- lifecycle -------------------------------------------------------------------------

  override enter(): void {
    this.#nodes.follow();
    this.#cached.restoreSoon();
    void this.refreshNodes();
  }

  override exit(): void {
    const feed = this.#feed;
    this.flushFeedCache();
    feed.lifecycle += 1;
    feed.generation += 1;
    this.#likes.stop();
    if (!this.#sharesAuthors) this.#authors.leave();
    this.#nodes.unfollow();
    feed.releaseAll(this.snapshot.draftAttachments);
    feed.patch({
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
    if (owner === this.#feed.owner) return;
    this.flushFeedCache();
    this.#feed.owner = owner;
    this.#reset(true);
  }

  #reset(resetSessions: boolean): void {
    const feed = this.#feed;
    const position = this.#position;
    feed.lifecycle += 1;
    feed.generation += 1;
    feed.cacheEpoch += 1;
    this.#cached.cancel();
    if (resetSessions) {
      feed.gateway.resetSession();
      feed.nodeApi.resetSession();
    }
    position.cursor = null;
    position.resume = false;
    if (this.#author === null) position.feedNodeIds = [];
    position.feedStates = [];
    position.pageSize = FIRST_PAGE;
    this.#nodes.reset();
    this.#refresh.reset();
    this.#likes.reset();
    if (!this.#sharesAuthors) this.#authors.reset();
    this.#media.reset();
    for (const post of this.snapshot.posts) feed.releaseAll(post.attachments);
    feed.releaseAll(this.snapshot.draftAttachments);
    this.publish(initial_snapshot(this.#nodes.storedTarget()));
  }

  /** Drops the like and media bookkeeping of a post that leaves the feed. */
  #forgetPost(post: FeedPost): void {
    this.#likes.forget(feed_post_key(post));
    this.#media.forget(post);
    this.#feed.releaseAll(post.attachments);
  }

  forgetPostLikes(postKey: string): void {
    this.#likes.forget(postKey);
  }

  clearNodeContent(nodeId: string, space?: StorageSpace): void {
    const feed = this.#feed;
    const dropped = this.snapshot.posts.filter((p) => p.nodeId === nodeId && (space === undefined || p.space === space));
    feed.generation += 1;
    for (const post of dropped) this.#forgetPost(post);
    const posts = this.snapshot.posts.filter((p) => !dropped.includes(p));
    feed.patch({ posts, isLoading: false, isLoadingMore: false, storageError: null });
    this.persistFeedCache();
  }

  // ---- cache ---------------------------------------------------------------------------------

  persistFeedCache(): void {
    this.#cached.persist();
  }

  flushFeedCache(): void {
    this.#cached.flush();
  }

  persistFeedCacheNow(owner: string): void {
    this.#cached.persistNow(owner);
  }

  // ---- refresh and paging --------------------------------------------------------------------

  /**
   * The Refresh button: a forced refresh, or the running one when a refresh is in flight. Only
   * the storage move queues a forced refresh behind a running one (`refreshNodes(true)`).
   */
  refreshFeed(): Promise<void> {
    return this.#refresh.refreshFeed();
  }

  /** A call while a refresh runs joins it; a forced one also runs one forced refresh after it. */
  refreshNodes(force = false): Promise<void> {
    return this.#refresh.refreshNodes(force);
  }

  loadMore(): Promise<void> {
    return this.#paging.loadMore();
  }

  // ---- likes ---------------------------------------------------------------------------------

  queueLikeStates(posts: readonly FeedPost[], options: { force?: boolean; defer?: boolean } = {}): void {
    this.#likes.queue(posts, options);
  }

  isLikePending(postId: string, postKey?: string): boolean {
    return this.#likes.isPending(postId, postKey);
  }

  toggleLike(postId: string, postKey?: string): Promise<boolean> | false {
    return this.#likes.toggle(postId, postKey);
  }

  // ---- media ---------------------------------------------------------------------------------

  loadMedia(postId: string, attachmentId: string, postKey?: string): Promise<string | null> {
    return this.#media.load(postId, attachmentId, postKey);
  }

  retryMedia(postId: string, attachmentId: string, postKey?: string): Promise<string | null> {
    return this.#media.retry(postId, attachmentId, postKey);
  }

  markMediaUnavailable(postId: string, attachmentId: string, postKey?: string): void {
    this.#media.markUnavailable(postId, attachmentId, postKey);
  }

  loadMediaForPost(owner: MediaOwner, attachment: StrellAttachment): Promise<string | null> {
    return this.#media.loadForPost(owner, attachment);
  }

  retryMediaForPost(owner: MediaOwner, attachment: StrellAttachment): Promise<string | null> {
    return this.#media.retryForPost(owner, attachment);
  }

  setMediaDimensions(postId: string, attachmentId: string, width: number, height: number, postKey?: string): void {
    this.#media.setDimensions(postId, attachmentId, width, height, postKey);
  }

  getMediaDimensions(postId: string, attachmentId: string, postKey?: string): { width: number; height: number } | null {
    return this.#media.dimensions(postId, attachmentId, postKey);
  }

  // ---- publishing ----------------------------------------------------------------------------

  selectNode(target: string): void {
    this.#nodes.select(target);
  }

  setDraft(text: string): void {
    this.#publishing.setDraft(text);
  }

  addAttachments(files: readonly File[]): number {
    return this.#publishing.addFiles(files, false);
  }

  addAudioAttachments(files: readonly File[]): number {
    return this.#publishing.addFiles(files, true);
  }

  removeAttachment(id: string): void {
    this.#publishing.removeAttachment(id);
  }

  setDraftAttachmentDimensions(file: Blob, width: number, height: number): void {
    this.#publishing.setAttachmentDimensions(file, width, height);
  }

  /**
   * True once the post is on its node. The outcome is the real one even when the area was
   * left meanwhile; a failure then hands the text, files and quote back to the draft.
   */
  publishPost(quote?: StrellQuote | null): Promise<boolean> {
    return this.#publishing.publish(quote);
  }

  /** True once the post is gone from its node; the outcome is the real one even after leaving. */
  deletePost(postId: string): Promise<boolean> {
    return this.#publishing.delete(postId);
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
    const options = author_feed_options(this.#feed.options, author, nodeIds, this.snapshot.nodes, this.#authors, onSnapshot);
    return new FeedState(this.#feed.gateway, this.#feed.nodeApi, options);
  }

  addAuthorFeedNodeIds(nodeIds: readonly string[]): boolean {
    if (this.#author === null) return false;
    const next = distinct([...this.#position.feedNodeIds, ...nodeIds]);
    if (next.length === this.#position.feedNodeIds.length) return false;
    this.#position.feedNodeIds = next;
    return true;
  }
}
