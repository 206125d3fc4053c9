// The addresses of the feed's media: each attachment's stream address asked for once (a second
// ask joins the first), kept by media key (post key + ":" + attachment id) until it fails or its
// post leaves, and the measured sizes of media whose post did not carry them.
import type { StorageSpace } from '../dovrin/records.ts';
import type { FeedContext } from './feedContext.ts';
import { feed_post_key, same_attachment, type FeedPost } from './feedPosts.ts';
import { checked_dimensions, type StrellAttachment } from './posts.ts';

interface MediaTarget {
  nodeId: string;
  space: StorageSpace;
  key: string;
}

export type MediaOwner = { id: string; nodeId: string; space: StorageSpace };

export class FeedMedia {
  readonly #feed: FeedContext;
  readonly #resolved = new Map<string, string>();
  readonly #loads = new Map<string, Promise<string | null>>();
  readonly #dimensions = new Map<string, { width: number; height: number }>();
  /** Moved by a reset: an address that arrives afterwards belongs to a feed no longer shown. */
  #generation = 0;

  constructor(feed: FeedContext) {
    this.#feed = feed;
  }

  reset(): void {
    this.#resolved.clear();
    this.#loads.clear();
    this.#dimensions.clear();
    this.#generation += 1;
  }

  /** Drops what is known of the media of a post that leaves the feed. */
  forget(post: FeedPost): void {
    const key = feed_post_key(post);
    for (const a of post.attachments) {
      const mediaKey = `${key}:${a.id}`;
      this.#resolved.delete(mediaKey);
      this.#loads.delete(mediaKey);
      this.#dimensions.delete(mediaKey);
    }
  }

  load(postId: string, attachmentId: string, postKey?: string): Promise<string | null> {
    return this.#media(postId, attachmentId, postKey, false);
  }

  retry(postId: string, attachmentId: string, postKey?: string): Promise<string | null> {
    const post = this.#feed.find(postId, postKey);
    const attachment = post?.attachments.find((a) => a.id === attachmentId);
    if (post && attachment) {
      this.#resolved.delete(`${feed_post_key(post)}:${attachment.id}`);
      this.#feed.release(attachment);
    }
    return this.#media(postId, attachmentId, postKey, true);
  }

  markUnavailable(postId: string, attachmentId: string, postKey?: string): void {
    const post = this.#feed.find(postId, postKey);
    if (post) this.#resolved.delete(`${feed_post_key(post)}:${attachmentId}`);
  }

  loadForPost(owner: MediaOwner, attachment: StrellAttachment): Promise<string | null> {
    return this.#ownerMedia(owner, attachment, false);
  }

  retryForPost(owner: MediaOwner, attachment: StrellAttachment): Promise<string | null> {
    this.#resolved.delete(`${feed_post_key(owner)}:${attachment.id}`);
    return this.#ownerMedia(owner, attachment, true);
  }

  #ownerMedia(owner: MediaOwner, attachment: StrellAttachment, retry: boolean): Promise<string | null> {
    const key = feed_post_key(owner);
    const shown = this.#feed.snapshot.posts.find((p) => feed_post_key(p) === key);
    const inFeed = shown?.attachments.find((a) => a.id === attachment.id);
    if (shown && inFeed) return this.#media(shown.id, attachment.id, key, retry);
    return this.#resolve({ nodeId: owner.nodeId, space: owner.space, key }, attachment, retry, true);
  }

  #media(postId: string, attachmentId: string, postKey: string | undefined, retry: boolean): Promise<string | null> {
    const post = this.#feed.find(postId, postKey);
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
      const loading = this.#loads.get(mediaKey);
      if (loading) return loading;
    }
    const generation = this.#generation;
    const load = this.#feed.gateway
      .loadMedia(target.nodeId, target.space, attachment)
      .then(({ streamUrl }) => {
        if (generation !== this.#generation) return null;
        if (!owned) {
          const post = this.#feed.snapshot.posts.find((p) => feed_post_key(p) === target.key);
          const now = post?.attachments.find((a) => a.id === attachment.id);
          if (!now || !same_attachment(now, attachment)) return null;
        }
        this.#resolved.set(mediaKey, streamUrl);
        return streamUrl;
      })
      .catch(() => null)
      .finally(() => {
        if (this.#loads.get(mediaKey) === load) this.#loads.delete(mediaKey);
      });
    this.#loads.set(mediaKey, load);
    return load;
  }

  setDimensions(postId: string, attachmentId: string, width: number, height: number, postKey?: string): void {
    const dims = checked_dimensions(width, height);
    const post = this.#feed.find(postId, postKey);
    const attachment = post?.attachments.find((a) => a.id === attachmentId);
    if (!dims || !post || !attachment) return;
    if (attachment.width === dims.width && attachment.height === dims.height) return;
    this.#dimensions.set(`${feed_post_key(post)}:${attachmentId}`, dims);
  }

  dimensions(postId: string, attachmentId: string, postKey?: string): { width: number; height: number } | null {
    const post = this.#feed.find(postId, postKey);
    if (!post) return null;
    return this.#dimensions.get(`${feed_post_key(post)}:${attachmentId}`) ?? null;
  }
}
