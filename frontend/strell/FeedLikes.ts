// The feed's likes: like states asked for in batches (deferred while paging), and toggles shown
// at once, sent one at a time per post, with the newest wish sent again until an answer agrees.
import type { FeedContext } from './feedContext.ts';
import { failure_text } from './failureText.ts';
import { feed_post_key, type FeedPost } from './feedPosts.ts';
import type { LikeTarget } from './LikeApi.ts';
import { safe_count } from './posts.ts';

export const LIKE_BATCH = 100;
export const LIKE_FRESH_MS = 30_000;
export const LIKE_DEFER_MS = 180;
/** Answers confirming another state than the one sent, after which a sender gives up. */
export const LIKE_MISMATCHES = 2;

export class FeedLikes {
  readonly #feed: FeedContext;

  // By post key.
  readonly #wanted = new Map<string, boolean>();
  readonly #pending = new Map<string, Promise<boolean>>();
  readonly #toggles = new Map<string, number>();
  readonly #fetchedAt = new Map<string, number>();
  readonly #queue = new Map<string, LikeTarget>();
  readonly #inFlight = new Set<string>();
  #query: Promise<void> | null = null;
  #queryMicrotask = false;
  #queryTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(feed: FeedContext) {
    this.#feed = feed;
  }

  /** Stops every query and toggle under way; what was learnt of fresh states stays. */
  stop(): void {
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

  reset(): void {
    this.stop();
    this.#fetchedAt.clear();
  }

  forget(postKey: string): void {
    this.#wanted.delete(postKey);
    this.#toggles.delete(postKey);
    this.#fetchedAt.delete(postKey);
    this.#queue.delete(postKey);
  }

  queue(posts: readonly FeedPost[], options: { force?: boolean; defer?: boolean } = {}): void {
    if (typeof this.#feed.gateway.listLikeStates !== 'function') return;
    const now = this.#feed.now();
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
    const lifecycle = this.#feed.lifecycle;
    if (!defer) {
      if (this.#queryTimer !== null) clearTimeout(this.#queryTimer);
      this.#queryTimer = null;
      if (this.#queryMicrotask) return;
      this.#queryMicrotask = true;
      queueMicrotask(() => {
        if (lifecycle !== this.#feed.lifecycle) return;
        this.#queryMicrotask = false;
        void this.#runQuery();
      });
      return;
    }
    if (this.#queryMicrotask || this.#queryTimer !== null) return;
    this.#queryTimer = setTimeout(() => {
      this.#queryTimer = null;
      if (lifecycle === this.#feed.lifecycle) void this.#runQuery();
    }, LIKE_DEFER_MS);
  }

  async #runQuery(): Promise<void> {
    const feed = this.#feed;
    if (this.#query || this.#queue.size === 0 || !feed.gateway.listLikeStates) return;
    const lifecycle = feed.lifecycle;
    const batch = [...this.#queue.entries()].slice(0, LIKE_BATCH);
    const toggles = new Map<string, number>();
    for (const [key] of batch) {
      toggles.set(key, this.#toggles.get(key) ?? 0);
      this.#queue.delete(key);
      this.#inFlight.add(key);
    }
    const run = (async () => {
      try {
        const answers = await feed.gateway.listLikeStates!(batch.map(([, target]) => target));
        if (lifecycle !== feed.lifecycle) return;
        const now = feed.now();
        for (const [key] of batch) this.#fetchedAt.set(key, now);
        const byKey = new Map(answers.map((a) => [`${a.space}:${a.nodeId}:${a.id}`, a]));
        let changed = false;
        const posts = feed.snapshot.posts.map((post) => {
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
          feed.patch({ posts });
          feed.persist();
        }
      } catch {
        // The posts stay as shown and are asked for again by a later query.
      }
    })();
    this.#query = run;
    await run;
    if (lifecycle !== feed.lifecycle) return;
    for (const [key] of batch) this.#inFlight.delete(key);
    this.#query = null;
    if (this.#queue.size > 0) this.#scheduleQuery(true);
  }

  isPending(postId: string, postKey?: string): boolean {
    const post = this.#feed.find(postId, postKey);
    return post !== null && this.#pending.has(feed_post_key(post));
  }

  toggle(postId: string, postKey?: string): Promise<boolean> | false {
    const feed = this.#feed;
    const post = feed.find(postId, postKey);
    if (!post || typeof feed.gateway.setLike !== 'function') return false;
    const key = feed_post_key(post);
    const liked = post.liked === true;
    const count = safe_count(post.likeCount);
    const wanted = !liked;
    this.#toggles.set(key, (this.#toggles.get(key) ?? 0) + 1);
    this.#wanted.set(key, wanted);
    feed.replacePost(key, (p) => ({
      ...p,
      liked: wanted,
      likeCount: wanted ? count + 1 : Math.max(0, count - 1),
      likePending: true,
    }));
    const running = this.#pending.get(key);
    if (running) return running;
    const target: LikeTarget = { id: post.id, nodeId: post.nodeId, space: post.space };
    const sender = this.#send(key, target, liked, count, feed.lifecycle);
    this.#pending.set(key, sender);
    const settle = () => {
      if (this.#pending.get(key) === sender) this.#pending.delete(key);
    };
    sender.then(settle, settle);
    return sender;
  }

  async #send(key: string, target: LikeTarget, liked: boolean, count: number, lifecycle: number): Promise<boolean> {
    const feed = this.#feed;
    let confirmedLiked = liked;
    let confirmedCount = count;
    let mismatches = 0;
    try {
      while (lifecycle === feed.lifecycle) {
        const wanted = this.#wanted.get(key);
        if (wanted === undefined) return true;
        const answer = await feed.gateway.setLike!(target, wanted);
        if (lifecycle !== feed.lifecycle) return true;
        const shown = feed.snapshot.posts.find((p) => feed_post_key(p) === key);
        confirmedLiked = answer?.liked ?? wanted;
        confirmedCount = answer?.likeCount ?? shown?.likeCount ?? confirmedCount;
        if (confirmedLiked !== wanted) mismatches += 1;
        const latest = this.#wanted.get(key);
        if (latest !== undefined && latest !== confirmedLiked && mismatches < LIKE_MISMATCHES) continue;
        this.#wanted.delete(key);
        this.#fetchedAt.set(key, feed.now());
        this.#settle(key, confirmedLiked, confirmedCount, null);
        return true;
      }
      return true;
    } catch (failure) {
      if (lifecycle !== feed.lifecycle) return false;
      this.#wanted.delete(key);
      this.#settle(key, confirmedLiked, confirmedCount, failure_text(failure));
      return false;
    }
  }

  #settle(key: string, liked: boolean, likeCount: number, error: string | null): void {
    const shown = this.#feed.snapshot.posts.find((p) => feed_post_key(p) === key);
    if (!shown || !shown.likePending) return;
    this.#feed.replacePost(key, (p) => ({ ...p, liked, likeCount, likePending: false }), { storageError: error });
    this.#feed.persist();
  }
}
