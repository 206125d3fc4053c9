// What the parts of one feed share: its gateways and options, the snapshot they all change,
// and the counters that tell a finished step whether the feed it started on is still there.
import type { NodeRegistry } from '../dovrin/NodeRegistry.ts';
import type { NodeRecord, PublicStorageFigures, StorageSpace } from '../dovrin/records.ts';
import type { AuthorProfileCache } from './authors/AuthorProfileCache.ts';
import type { AuthorProfile } from './authors/authorProfile.ts';
import { feed_post_key, type FeedAttachment, type FeedPost, type FeedSnapshot } from './feedPosts.ts';
import type { ScheduleWrite } from './idleWrite.ts';
import type { LikeAnswer, LikeState, LikeTarget } from './LikeApi.ts';
import type { FeedPage, NodeFeedState, StrellAttachment, StrellQuote } from './posts.ts';
import type { PostFile, PublishProgress, PublishedPost } from './publish/createPost.ts';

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

export function object_url(blob: Blob): string {
  return URL.createObjectURL(blob);
}

export class FeedContext {
  /** Moved on leaving the area and on a reset: work started before it does nothing more. */
  lifecycle = 0;
  /** Moved by every refresh, publish and node clearing: a page asked for before it is dropped. */
  generation = 0;
  /** Moved when the cached feed is dropped: a late publish failure gives nothing back into it. */
  cacheEpoch = 0;
  /** The user whose cached feed and storage target these are. */
  owner: string | null;

  readonly gateway: FeedStateGateway;
  readonly nodeApi: FeedStateNodeApi;
  readonly options: FeedStateOptions;
  readonly now: () => number;
  readonly #read: () => FeedSnapshot;
  readonly #write: (next: FeedSnapshot) => void;
  #persist: () => void = () => undefined;

  constructor(
    gateway: FeedStateGateway,
    nodeApi: FeedStateNodeApi,
    options: FeedStateOptions,
    owner: string | null,
    read: () => FeedSnapshot,
    write: (next: FeedSnapshot) => void,
  ) {
    this.gateway = gateway;
    this.nodeApi = nodeApi;
    this.options = options;
    this.owner = owner;
    this.now = options.now ?? Date.now;
    this.#read = read;
    this.#write = write;
  }

  get snapshot(): FeedSnapshot {
    return this.#read();
  }

  patch(change: Partial<FeedSnapshot>): void {
    this.#write({ ...this.#read(), ...change });
  }

  /** The cache part hands in its scheduled write; every part that changes posts calls it. */
  persistWith(persist: () => void): void {
    this.#persist = persist;
  }

  persist(): void {
    this.#persist();
  }

  createObjectUrl(blob: Blob): string {
    return (this.options.createObjectUrl ?? object_url)(blob);
  }

  /** The one shown post with that id (or that key): none when it is missing or ambiguous. */
  find(postId: string, postKey?: string): FeedPost | null {
    const matches = this.snapshot.posts.filter((p) => (postKey ? feed_post_key(p) === postKey : p.id === postId));
    return matches.length === 1 ? matches[0]! : null;
  }

  replacePost(key: string, fn: (post: FeedPost) => FeedPost, extra: Partial<FeedSnapshot> = {}): boolean {
    const index = this.snapshot.posts.findIndex((p) => feed_post_key(p) === key);
    if (index < 0) return false;
    const posts = this.snapshot.posts.slice();
    posts[index] = fn(posts[index]!);
    this.patch({ posts, ...extra });
    return true;
  }

  release(attachment: FeedAttachment): void {
    if (attachment.objectUrl && attachment.url) this.options.revokeObjectUrl?.(attachment.url);
  }

  releaseAll(list: readonly FeedAttachment[]): void {
    for (const a of list) this.release(a);
  }
}
