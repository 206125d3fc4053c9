// The timeline's open author page: the author's profile and a feed of only that author's
// posts, over the global feed's nodes plus the nodes where the author's shown posts live.
// Only the newest request may write its result.
import { failureText } from '../../lib/failureText.ts';
import type { FeedState } from '../FeedState.ts';
import type { FeedPost, FeedSnapshot } from '../feedPosts.ts';
import { post_key } from '../posts.ts';
import { feedUsername, type AuthorProfile } from './authorProfile.ts';

export const PROFILE_UNAVAILABLE = 'Public profile is unavailable.';

export type GlobalFeed = Pick<FeedState, 'loadAuthorProfile' | 'createAuthorFeedState' | 'getFeedNodeIds' | 'snapshot'>;


export class AuthorPageState {
  username = $state<string | null>(null);
  profile = $state.raw<AuthorProfile | null>(null);
  loading = $state(false);
  error = $state<string | null>(null);
  feed = $state.raw<FeedState | null>(null);
  snapshot = $state.raw<FeedSnapshot | null>(null);
  readonly #global: GlobalFeed;
  #request = 0;
  /** Posts of the global feed whose nodes were added once already. */
  #followed = new Set<string>();

  constructor(global: GlobalFeed) {
    this.#global = global;
  }

  get isOpen(): boolean {
    return this.username !== null;
  }

  /** Opens the author's page; a name the feed's rule refuses opens nothing. */
  async open(author: string): Promise<boolean> {
    const name = feedUsername(author);
    if (name === null) return false;
    this.#disposeFeed();
    const request = ++this.#request;
    this.username = name;
    this.profile = null;
    this.error = null;
    this.loading = true;
    try {
      const profile = await this.#global.loadAuthorProfile(name);
      if (request !== this.#request) return true;
      this.profile = profile;
      const shown = this.#global.snapshot.posts.filter((p) => p.author.trim().toLowerCase() === name).map((p) => p.nodeId);
      const nodeIds = [...new Set([...this.#global.getFeedNodeIds(), ...shown].filter((id) => id.trim() !== ''))];
      const feed = this.#global.createAuthorFeedState(name, nodeIds, (snapshot) => {
        if (this.feed === feed) this.snapshot = snapshot;
      });
      this.feed = feed;
      this.snapshot = feed.snapshot;
      feed.enter();
    } catch (failure) {
      if (request === this.#request) this.error = failureText(failure, PROFILE_UNAVAILABLE, 'message');
    } finally {
      if (request === this.#request) this.loading = false;
    }
    return true;
  }

  /**
   * The global feed showed a newer post by the author than the author feed holds: its node
   * joins the author feed, which refreshes, once for each such post.
   */
  follow(globalPosts: readonly FeedPost[]): void {
    const feed = this.feed;
    const shown = this.snapshot;
    if (!feed || !shown || shown.isLoading || shown.isRefreshing) return;
    const newest = globalPosts.find((p) => p.author.trim().toLowerCase() === this.username);
    if (!newest) return;
    const key = post_key(newest);
    if (this.#followed.has(key) || shown.posts.some((p) => post_key(p) === key)) return;
    this.#followed.add(key);
    feed.addAuthorFeedNodeIds([newest.nodeId]);
    void feed.refreshFeed();
  }

  close(): void {
    this.#request += 1;
    this.#disposeFeed();
    this.username = null;
    this.profile = null;
    this.error = null;
    this.loading = false;
  }

  #disposeFeed(): void {
    this.feed?.dispose();
    this.feed = null;
    this.snapshot = null;
    this.#followed = new Set();
  }
}
