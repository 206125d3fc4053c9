// The feed's copy in the user's cache: shown at once on entering (before any answer), and
// written back when the page is idle after each change, or at once on leaving.
import type { FeedContext } from './feedContext.ts';
import { FeedCache, type CachedPost } from './FeedCache.ts';
import { merged_posts, new_feed_post } from './feedPosts.ts';
import type { FeedPosition } from './FeedPaging.ts';
import { schedule_idle_write, type CancelWrite, type ScheduleWrite } from './idleWrite.ts';

export class CachedFeed {
  readonly #feed: FeedContext;
  readonly #position: FeedPosition;
  readonly #cache: FeedCache;
  readonly #schedule: ScheduleWrite;
  /** An author feed has no cache: its posts are read afresh each time. */
  readonly #enabled: boolean;
  #cancelWrite: CancelWrite | null = null;
  #restored: Promise<void> = Promise.resolve();

  constructor(feed: FeedContext, position: FeedPosition, enabled: boolean) {
    this.#feed = feed;
    this.#position = position;
    this.#enabled = enabled;
    this.#cache = new FeedCache({ storage: feed.options.cacheStorage, now: feed.options.now });
    this.#schedule = feed.options.scheduleCacheWrite ?? schedule_idle_write;
  }

  /** Settles once the cached feed is shown (or found missing); a refresh waits for it. */
  get restored(): Promise<void> {
    return this.#restored;
  }

  /** Shows the cached feed a microtask from now, unless the area was left meanwhile. */
  restoreSoon(): void {
    const lifecycle = this.#feed.lifecycle;
    this.#restored = Promise.resolve().then(() => {
      if (lifecycle === this.#feed.lifecycle) this.#restore();
    });
  }

  #restore(): void {
    const feed = this.#feed;
    const position = this.#position;
    if (!this.#enabled || !feed.owner) return;
    if (position.feedNodeIds.length > 0 || position.feedStates.length > 0 || feed.snapshot.posts.length > 0) return;
    const record = this.#cache.read(feed.owner);
    if (!record) return;
    position.feedNodeIds = [...record.feedNodeIds];
    position.feedStates = [...record.feedStates];
    position.pageSize = record.pageSize;
    position.resume = record.hasMore;
    position.cursor = null;
    if (record.posts.length === 0 && record.feedNodeIds.length === 0 && record.feedStates.length === 0) return;
    const posts = merged_posts(record.posts.map((p) => new_feed_post(p, p.liked, p.likeCount)));
    feed.patch({ posts, hasMore: record.hasMore, isLoading: false, isRefreshing: false, isLoadingMore: false });
  }

  /** Drops a scheduled write: the feed it would write is gone. */
  cancel(): void {
    this.#cancelWrite?.();
    this.#cancelWrite = null;
  }

  persist(): void {
    const feed = this.#feed;
    if (!feed.owner || this.#cancelWrite) return;
    const owner = feed.owner;
    const epoch = feed.cacheEpoch;
    this.#cancelWrite = this.#schedule(() => {
      this.#cancelWrite = null;
      if (owner === feed.owner && epoch === feed.cacheEpoch) this.persistNow(owner);
    });
  }

  flush(): void {
    if (!this.#cancelWrite) return;
    this.#cancelWrite();
    this.#cancelWrite = null;
    if (this.#feed.owner) this.persistNow(this.#feed.owner);
  }

  persistNow(owner: string): void {
    const feed = this.#feed;
    const position = this.#position;
    const posts: CachedPost[] = feed.snapshot.posts.map((p) => {
      const { likePending: _pending, attachments, ...rest } = p;
      return {
        ...rest,
        attachments: attachments.map(({ loadState: _s, url: _u, objectUrl: _o, ...a }) => a),
      };
    });
    this.#cache.write(owner, {
      feedCursor: position.cursor,
      feedNodeIds: position.feedNodeIds,
      feedStates: position.feedStates,
      hasMore: feed.snapshot.hasMore,
      pageSize: position.pageSize,
      posts,
    });
  }
}
