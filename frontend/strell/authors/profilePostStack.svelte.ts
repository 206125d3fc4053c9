// The posts opened inside a public profile page: a stack, so moving into quoted posts can be
// walked back, that falls back to the nearest post still in the feed when one disappears.
import type { FeedPost, FeedSnapshot } from '../feedPosts.ts';
import { post_key, type StrellQuote } from '../posts.ts';

interface Keyed {
  id: string;
  nodeId: string;
  space: string;
}

export class ProfilePostStack {
  keys = $state.raw<readonly string[]>([]);

  get top(): string | null {
    return this.keys.at(-1) ?? null;
  }

  get backLabel(): string {
    return this.keys.length > 1 ? 'Back to quoted post' : 'Back to profile';
  }

  open(post: Keyed): void {
    this.keys = [post_key(post)];
  }

  /** A quoted post opens only when the feed holds it. */
  openQuoted(quote: Pick<StrellQuote, 'id' | 'nodeId' | 'space'>, posts: readonly Keyed[]): void {
    const key = post_key(quote);
    if (!posts.some((p) => post_key(p) === key) || this.top === key) return;
    this.keys = [...this.keys, key];
  }

  back(): void {
    this.keys = this.keys.slice(0, -1);
  }

  close(): void {
    this.keys = [];
  }

  /** Keeps the stack up to the last entry the feed still holds. */
  follow(posts: readonly Keyed[]): void {
    if (this.keys.length === 0) return;
    const present = new Set(posts.map(post_key));
    let end = this.keys.length;
    while (end > 0 && !present.has(this.keys[end - 1]!)) end -= 1;
    if (end !== this.keys.length) this.keys = this.keys.slice(0, end);
  }
}

/** "12 posts", "12+ posts" while more can load. */
export function postCountText(count: number, hasMore: boolean): string {
  return `${count}${hasMore ? '+' : ''} posts`;
}

/** What the timeline's post list needs to show the author's posts here. */
export interface ProfilePostListArgs {
  posts: readonly FeedPost[];
  snapshot: FeedSnapshot;
  onOpenPost: (post: FeedPost) => void;
  onOpenQuotedPost: (quote: StrellQuote) => void;
  /** Quoting a post (absent when the page cannot quote). */
  onQuote?: (post: FeedPost) => void;
}
/** What the timeline's post page needs to show one post in place. */
export interface ProfilePostPageArgs {
  post: FeedPost;
  backLabel: string;
  onClose: () => void;
  onOpenQuotedPost: (quote: StrellQuote) => void;
  onQuote?: (post: FeedPost) => void;
}
