// The feed's per-user record in local storage: the newest posts with their like states, the
// feed's nodes and their feed states, whether more exist and the page size. Written and read
// with the same post rules, so nothing written is dropped when read back.
import { pageStorage, readText, removeKey, writeText } from '../lib/localStore.ts';
import {
  ID_LIMIT,
  checked_post,
  is_object,
  type NodeFeedState,
  type SpaceFeedState,
  type StrellPost,
} from './posts.ts';

export const FEED_CACHE_PREFIX = 'quorlen.strell-feed.v1.';
export const FEED_CACHE_VERSION = 1;
export const MAX_CACHED_POSTS = 300;
/** Local storage keeps UTF-16 text: two bytes per unit of the record's JSON. */
export const CACHE_BUDGET_BYTES = 1_750_000;

export interface CachedPost extends StrellPost {
  liked: boolean;
  likeCount: number;
}

export interface FeedCacheContent {
  feedCursor: string | null;
  feedNodeIds: string[];
  feedStates: NodeFeedState[];
  hasMore: boolean;
  pageSize: number;
  posts: CachedPost[];
}

export interface FeedCacheOptions {
  maxPosts?: number;
  storage?: Storage | null;
  keyPrefix?: string;
  now?: () => number;
}


function cache_page_size(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 1;
  return Math.max(1, Math.min(50, Math.round(value)));
}

function id_text(value: unknown): value is string {
  return typeof value === 'string' && value.length >= 1 && value.length <= ID_LIMIT;
}

function cached_space(value: unknown): SpaceFeedState {
  const fields = is_object(value) ? value : {};
  const count = fields.postCount;
  return {
    postCount: typeof count === 'number' && Number.isFinite(count) ? Math.max(0, Math.floor(count)) : 0,
    stateHash: typeof fields.stateHash === 'string' ? fields.stateHash : null,
  };
}

function cached_state(value: unknown): NodeFeedState | null {
  if (!is_object(value) || !id_text(value.nodeId) || !is_object(value.spaces)) return null;
  const { private: priv, public: pub } = value.spaces;
  if (!is_object(priv) || !is_object(pub)) return null;
  return { nodeId: value.nodeId, spaces: { private: cached_space(priv), public: cached_space(pub) } };
}

export function cached_post(value: unknown): CachedPost | null {
  const post = checked_post(value);
  if (!post || !is_object(value)) return null;
  const { likeCount: _nodeCount, ...rest } = post;
  const count = value.likeCount;
  return {
    ...rest,
    liked: value.liked === true,
    likeCount: typeof count === 'number' && Number.isSafeInteger(count) && count >= 0 ? count : 0,
  };
}

/** The fields of a record, written or read, in the order they are stored. */
function normalized(content: Record<string, unknown>, maxPosts: number): FeedCacheContent {
  const posts = (content.posts as unknown[])
    .map(cached_post)
    .filter((p): p is CachedPost => p !== null)
    .map((post, index) => ({ post, index }))
    .sort((a, b) => b.post.createdAt - a.post.createdAt || a.index - b.index)
    .slice(0, maxPosts)
    .map(({ post }) => post);
  return {
    feedCursor: typeof content.feedCursor === 'string' ? content.feedCursor : null,
    feedNodeIds: (content.feedNodeIds as unknown[]).filter(id_text),
    feedStates: (content.feedStates as unknown[]).map(cached_state).filter((s): s is NodeFeedState => s !== null),
    hasMore: content.hasMore === true,
    pageSize: cache_page_size(content.pageSize),
    posts,
  };
}

function record_text(content: FeedCacheContent, savedAt: number): string {
  return JSON.stringify({ version: FEED_CACHE_VERSION, savedAt, ...content });
}

/**
 * The posts kept by one step: the newest three quarters, but always at least one fewer, so a
 * record over budget always ends (ceil(75 %) of 2 or 3 posts would keep them all); after one
 * post, none.
 */
export function next_post_count(n: number): number {
  return n <= 1 ? 0 : Math.min(n - 1, Math.ceil(n * 0.75));
}

export function shrink_to_budget(content: FeedCacheContent, budget = CACHE_BUDGET_BYTES): FeedCacheContent {
  return shrunk_record(content, budget).content;
}

/** The record within budget, with its text (`savedAt` 0) from the last measure taken. */
function shrunk_record(content: FeedCacheContent, budget: number): { content: FeedCacheContent; text: string } {
  let current = content;
  let text = record_text(current, 0);
  while (text.length * 2 > budget && current.posts.length > 1) {
    current = { ...current, posts: current.posts.slice(0, next_post_count(current.posts.length)) };
    text = record_text(current, 0);
  }
  if (text.length * 2 > budget) {
    current = { ...current, posts: [] };
    text = record_text(current, 0);
  }
  return { content: current, text };
}

const UNSAVED_HEAD = `{"version":${FEED_CACHE_VERSION},"savedAt":0,`;

/** The stored text: the measured one with the time of the write put in. */
function saved_text(text: string, savedAt: number): string {
  return `{"version":${FEED_CACHE_VERSION},"savedAt":${JSON.stringify(savedAt)},${text.slice(UNSAVED_HEAD.length)}`;
}

export class FeedCache {
  readonly maxPosts: number;
  readonly keyPrefix: string;
  readonly #storage: Storage | null | undefined;
  readonly #now: () => number;
  /**
   * Per key, the record as last read or written: its text with `savedAt` 0, or the content
   * read, turned into that text only when a write needs to compare (off the restore path).
   */
  readonly #last = new Map<string, string | FeedCacheContent>();

  #lastText(key: string): string | undefined {
    const last = this.#last.get(key);
    if (last === undefined || typeof last === 'string') return last;
    const text = record_text(last, 0);
    this.#last.set(key, text);
    return text;
  }

  constructor(options: FeedCacheOptions = {}) {
    const max = options.maxPosts;
    this.maxPosts =
      typeof max === 'number' && Number.isFinite(max) ? Math.max(1, Math.min(MAX_CACHED_POSTS, Math.round(max))) : MAX_CACHED_POSTS;
    this.#storage = options.storage;
    this.keyPrefix = options.keyPrefix ?? FEED_CACHE_PREFIX;
    this.#now = options.now ?? Date.now;
  }

  #store(): Storage | null {
    return this.#storage === undefined ? (pageStorage() ?? null) : this.#storage;
  }

  key(owner: string): string | null {
    const trimmed = owner.trim();
    return trimmed === '' ? null : this.keyPrefix + encodeURIComponent(trimmed);
  }

  read(owner: string): FeedCacheContent | null {
    const key = this.key(owner);
    const storage = this.#store();
    if (!key || !storage) return null;
    const text = readText(storage, key);
    if (!text) return null;
    const content = this.#validated(text);
    if (!content) {
      // A storage that cannot remove will be asked again on the next read.
      removeKey(storage, key);
      this.#last.delete(key);
      return null;
    }
    this.#last.set(key, content);
    return content;
  }

  #validated(text: string): FeedCacheContent | null {
    let value: unknown;
    try {
      value = JSON.parse(text);
    } catch {
      return null;
    }
    if (!is_object(value) || value.version !== FEED_CACHE_VERSION) return null;
    const savedAt = value.savedAt;
    if (typeof savedAt !== 'number' || !Number.isFinite(savedAt) || savedAt < 0) return null;
    if (!Array.isArray(value.feedNodeIds) || !Array.isArray(value.feedStates) || !Array.isArray(value.posts)) return null;
    return normalized(value, MAX_CACHED_POSTS);
  }

  write(owner: string, content: FeedCacheContent): void {
    const key = this.key(owner);
    const storage = this.#store();
    if (!key || !storage) return;
    const { text } = shrunk_record(normalized(content as unknown as Record<string, unknown>, this.maxPosts), CACHE_BUDGET_BYTES);
    if (this.#lastText(key) === text) return;
    // Quota exceeded or storage switched off: the feed goes on without its record.
    if (writeText(storage, key, saved_text(text, this.#now()))) this.#last.set(key, text);
  }
}
