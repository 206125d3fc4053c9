// Paging back through the feed: where the next page starts, and a page size that grows while
// pages come fast and shrinks while they come slowly.
import { list_feed_page } from './authorFeed.ts';
import type { FeedContext } from './feedContext.ts';
import { failure_text } from './failureText.ts';
import { feed_post_key, new_feed_post, type FeedPost } from './feedPosts.ts';
import type { FeedLikes } from './FeedLikes.ts';
import type { FeedPage, NodeFeedState } from './posts.ts';

export const FIRST_PAGE = 24;
export const MIN_PAGE = 12;
export const MAX_PAGE = 50;
export const PAGE_STEP = 8;
export const FAST_PAGE_MS = 600;
export const SLOW_PAGE_MS = 2_500;

/** Where the feed stands: the part a refresh moves, the cache keeps and paging reads. */
export interface FeedPosition {
  cursor: string | null;
  /** The next page starts from a fresh session, skipping what is shown. */
  resume: boolean;
  feedNodeIds: string[];
  feedStates: NodeFeedState[];
  pageSize: number;
}

export function next_page_size(size: number, elapsedMs: number): number {
  if (elapsedMs < FAST_PAGE_MS) return Math.min(MAX_PAGE, size + PAGE_STEP);
  if (elapsedMs > SLOW_PAGE_MS) return Math.max(MIN_PAGE, size - PAGE_STEP);
  return size;
}

export class FeedPaging {
  readonly #feed: FeedContext;
  readonly #position: FeedPosition;
  readonly #likes: FeedLikes;
  readonly #author: string | null;

  constructor(feed: FeedContext, position: FeedPosition, likes: FeedLikes, author: string | null) {
    this.#feed = feed;
    this.#position = position;
    this.#likes = likes;
    this.#author = author;
  }

  async loadMore(): Promise<void> {
    const feed = this.#feed;
    const position = this.#position;
    const s = feed.snapshot;
    if (s.isLoading || s.isRefreshing || s.isLoadingMore || !s.hasMore) return;
    if (position.cursor === null && !position.resume) return;
    const generation = feed.generation;
    const lifecycle = feed.lifecycle;
    const started = feed.now();
    const ids = [...position.feedNodeIds];
    const startCursor = position.cursor;
    const list = (cursor: string | null) => list_feed_page(feed.gateway, this.#author, ids, cursor, position.pageSize);
    // A dropped page still moved the gateway's session past its posts; resuming from a fresh
    // session (which skips what is shown) keeps them from being lost until the next refresh.
    const dropped = () => {
      if (lifecycle !== feed.lifecycle) return;
      if (position.cursor === startCursor && feed.snapshot.hasMore) {
        position.cursor = null;
        position.resume = true;
      }
      if (feed.snapshot.isLoadingMore) feed.patch({ isLoadingMore: false });
    };
    feed.patch({ isLoadingMore: true });
    try {
      const resuming = position.resume;
      let page = await list(resuming ? null : position.cursor);
      const known = new Set(feed.snapshot.posts.map(feed_post_key));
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
      while (resuming && fresh.length === 0 && page.hasMore && page.cursor !== null && generation === feed.generation) {
        const asked = page.cursor;
        const next = await list(asked);
        page = next;
        if (next.posts.length === 0 && next.cursor === asked) break;
        take(next.posts);
      }
      if (generation !== feed.generation) return dropped();
      position.cursor = page.cursor;
      position.resume = false;
      position.pageSize = next_page_size(position.pageSize, feed.now() - started);
      feed.patch({ posts: [...feed.snapshot.posts, ...fresh], hasMore: page.hasMore, isLoadingMore: false });
      feed.persist();
      this.#likes.queue(fresh, { defer: true });
    } catch (failure) {
      if (generation !== feed.generation) return dropped();
      feed.patch({ isLoadingMore: false, storageError: failure_text(failure) });
    }
  }
}
