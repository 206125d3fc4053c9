// The page's road to the feed on storage nodes: one cached connection per node, merged
// timelines through feed sessions, each node's feed state, and stream addresses for media.
import { PromiseCache } from '../lib/promiseCache.ts';
import { NodeConnection, type AccessSource } from '../dovrin/NodeConnection.ts';
import { NodeRequestError } from '../dovrin/nodeRequest.ts';
import { map_pooled_settled } from '../dovrin/pooled.ts';
import { PRIVATE_UPLOADS_PATH, PUBLIC_UPLOADS_PATH, upload_resumable, type UploadFile } from '../dovrin/resumableUpload.ts';
import { TUS_VERSION } from '../dovrin/nodeUpload.ts';
import type { PublicStorageFigures, StorageSpace } from '../dovrin/records.ts';
import { failureMessage } from '../lib/failureText.ts';
import type { PostFile, PublishProgress, PublishedPost } from './publish/createPost.ts';
import { PLACEHOLDER_PUBLIC_STORAGE, type PublicStorageApi } from './publish/publicStorage.ts';
import { delete_post, publish_private, publish_public, type PublishConnection, type PublishRoad } from './publish/publishRoad.ts';
import { PUBLIC_TARGET } from './storageTarget.ts';
import { FeedSession, NODES_AT_ONCE, type FeedSource, type SourcePage } from './FeedSession.ts';
import type { LikeAnswer, LikeApi, LikeState, LikeTarget } from './LikeApi.ts';
import type { AuthorProfile, ProfileDirectoryEntry } from './authors/authorProfile.ts';
import {
  loadAuthorProfiles,
  profileMediaUrl,
  readAuthorProfile,
  type AuthorConnection,
  type ProfileDirectory,
} from './authors/authorProfileReader.ts';
import {
  checked_node_post,
  is_object,
  zero_feed_state,
  type FeedPage,
  type NodeFeedState,
  type SpaceFeedState,
  type StrellAttachment,
  type StrellPost,
  type StrellQuote,
} from './posts.ts';

export const NO_REACHABLE_NODE = 'No Strell Dovrin could be reached from this network.';
export const INVALID_POST_PAGE = 'Dovrin returned an invalid Strell post page.';
export const UNREACHABLE_PREFIX = 'The selected Dovrin could not be reached. ';
export const KEEP_ONLINE = 'Keep its host online and use the same network.';
export const PAGE_TIMEOUT_MS = 15_000;
export const MAX_SESSIONS = 24;
export const SESSION_IDLE_MS = 600_000;
export const MAX_PAGE = 50;

export const POSTS_PATH: Record<StorageSpace, string> = {
  private: '/v1/strell/posts',
  public: '/v1/spaces/public/strell/posts',
};
export const CONTENT_PATH: Record<StorageSpace, string> = {
  private: '/v1/files',
  public: '/v1/spaces/public/content',
};
export const STATE_PATH = '/v1/strell/state';
export const UPLOADS_PATH: Record<StorageSpace, string> = {
  private: PRIVATE_UPLOADS_PATH,
  public: PUBLIC_UPLOADS_PATH,
};
export const DOWNLOAD_TIMEOUT_MS = 30_000;

/** What the file operations need of a connection beyond reading the feed. */
export type FileConnection = Pick<NodeConnection, 'fetch' | 'patch' | 'usesRelay' | 'blob'>;

/** What the gateway needs of a node connection. */
export interface FeedConnection {
  json<T = unknown>(path: string, init?: { method?: string; headers?: Record<string, string>; body?: string }, timeout?: number): Promise<T>;
  validate(): Promise<void>;
  isReusable(): boolean;
  streamUrl(path: string): Promise<string>;
}

export interface FeedNodeApi extends AccessSource {
  resetSession?(): void;
}

export interface FeedGatewayOptions<C extends FeedConnection> {
  openConnection?: (nodeId: string) => Promise<C>;
  now?: () => number;
  /** The service's public storage; a stand-in that refuses reservations when absent. */
  publicStorage?: PublicStorageApi;
  /** Where other users' profiles live; without one the feed shows no author profiles. */
  profileDirectory?: ProfileDirectory | null;
}

/** Duplicates and blank entries out, the first occurrence kept. */
export function distinct_ids(ids: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const id of ids) {
    if (typeof id !== 'string' || id.trim() === '' || seen.has(id)) continue;
    seen.add(id);
    out.push(id);
  }
  return out;
}

export function page_size(requested: number): number {
  return Number.isFinite(requested) ? Math.max(1, Math.min(MAX_PAGE, Math.floor(requested))) : 1;
}

function space_state(value: unknown): SpaceFeedState {
  const fields = is_object(value) ? value : {};
  const count = fields.postCount;
  return {
    postCount: typeof count === 'number' && Number.isSafeInteger(count) ? Math.max(0, count) : 0,
    stateHash: typeof fields.stateHash === 'string' && fields.stateHash !== '' ? fields.stateHash : null,
  };
}

export function normalized_feed_state(nodeId: string, reply: unknown): NodeFeedState {
  const spaces = is_object(reply) && is_object(reply.spaces) ? reply.spaces : {};
  return { nodeId, spaces: { private: space_state(spaces.private), public: space_state(spaces.public) } };
}

/** Whether a failure may be tried once more on a fresh connection. */
function worth_retrying(failure: unknown): boolean {
  if (!(failure instanceof NodeRequestError)) return true;
  return failure.status === 401 || failure.status >= 500;
}

export function unreachable_text(failure: unknown): string {
  const message = failureMessage(failure);
  return message === null ? UNREACHABLE_PREFIX + KEEP_ONLINE : UNREACHABLE_PREFIX + message;
}

export class FeedGateway<C extends FeedConnection = NodeConnection> {
  readonly #nodes: FeedNodeApi;
  readonly #likes: LikeApi;
  readonly #open: (nodeId: string) => Promise<C>;
  readonly #now: () => number;
  readonly #publicStorage: PublicStorageApi;
  readonly #profiles: ProfileDirectory | null;
  readonly connections = new PromiseCache<C>();
  readonly feedSessions = new Map<string, FeedSession<C>>();
  #sessionCounter = 0;

  constructor(nodes: FeedNodeApi, likes: LikeApi, options: FeedGatewayOptions<C> = {}) {
    this.#nodes = nodes;
    this.#likes = likes;
    this.#open = options.openConnection ?? ((nodeId) => NodeConnection.open(nodes, nodeId) as unknown as Promise<C>);
    this.#now = options.now ?? Date.now;
    this.#publicStorage = options.publicStorage ?? PLACEHOLDER_PUBLIC_STORAGE;
    this.#profiles = options.profileDirectory ?? null;
  }

  async connection(nodeId: string): Promise<C> {
    return this.connections.getUsable(nodeId, () => this.#open(nodeId), (open) => open.isReusable());
  }

  #drop(nodeId: string): void {
    this.connections.drop(nodeId);
  }

  dropConnection(nodeId: string): void {
    this.#drop(nodeId);
  }

  get publicStorage(): PublicStorageApi {
    return this.#publicStorage;
  }

  #road(): PublishRoad<PublishConnection> {
    return this as unknown as PublishRoad<PublishConnection>;
  }

  /** A post onto the Public Dovrin ("public") or into the private space of the given node. */
  publishPost(target: string, text: string, files: readonly PostFile[], onProgress?: PublishProgress, quote?: StrellQuote | null): Promise<PublishedPost> {
    const input = { text, files, onProgress, quote };
    return target === PUBLIC_TARGET
      ? publish_public(this.#road(), this.#publicStorage, input, this.#now)
      : publish_private(this.#road(), target, input);
  }

  publicFigures(): Promise<PublicStorageFigures> {
    return this.#publicStorage.publicStorage();
  }

  deletePost(nodeId: string, postId: string, space: StorageSpace): Promise<void> {
    return delete_post(this.#road(), this.#publicStorage, nodeId, postId, space);
  }

  async withNode<T>(nodeId: string, operation: (connection: C) => Promise<T>, retry = true): Promise<T> {
    try {
      const connection = await this.connection(nodeId);
      if (!retry) await connection.validate();
      return await operation(connection);
    } catch (first) {
      this.#drop(nodeId);
      if (!retry || !worth_retrying(first)) throw new Error(unreachable_text(first));
      try {
        return await operation(await this.connection(nodeId));
      } catch (second) {
        this.#drop(nodeId);
        throw new Error(unreachable_text(second));
      }
    }
  }

  resetSession(): void {
    this.connections.clear();
    this.feedSessions.clear();
  }

  listFeedPage(nodeIds: readonly string[], cursor: string | null, pageSize: number): Promise<FeedPage> {
    return this.#listScope(null, nodeIds, cursor, pageSize);
  }

  listAuthorFeedPage(author: string, nodeIds: readonly string[], cursor: string | null, pageSize: number): Promise<FeedPage> {
    const name = author.trim().toLowerCase();
    if (name === '') return Promise.resolve({ cursor: null, hasMore: false, posts: [] });
    return this.#listScope(name, nodeIds, cursor, pageSize);
  }

  async #listScope(author: string | null, nodeIds: readonly string[], cursor: string | null, pageSize: number): Promise<FeedPage> {
    const ids = distinct_ids(nodeIds);
    if (ids.length === 0) return { cursor: null, hasMore: false, posts: [] };
    const key = [...ids].sort().join(',');
    const sessionKey = author === null ? `global:${key}` : `author:${author}:${key}`;
    let session = this.feedSessions.get(sessionKey);
    if (!(cursor !== null && session && session.id === cursor && session.key === key)) {
      session = await this.#openSession(author, key, ids);
      this.feedSessions.set(sessionKey, session);
      this.#prune(session);
    }
    const page = await session.next(page_size(pageSize));
    session.touch();
    if (!page.hasMore && this.feedSessions.get(sessionKey) === session) this.feedSessions.delete(sessionKey);
    return page;
  }

  async #openSession(author: string | null, key: string, ids: string[]): Promise<FeedSession<C>> {
    const opened = await map_pooled_settled(ids, NODES_AT_ONCE, (id) => this.connection(id));
    const nodes: Array<{ nodeId: string; connection: C }> = [];
    opened.forEach((result, index) => {
      if (result.status === 'fulfilled') nodes.push({ nodeId: ids[index]!, connection: result.value });
    });
    if (nodes.length === 0) throw new Error(NO_REACHABLE_NODE);
    this.#sessionCounter += 1;
    return new FeedSession<C>(`feed-${this.#sessionCounter}`, key, author, nodes, (s, c, n) => this.#readPage(s, c, n, author), this.#now);
  }

  async #readPage(source: FeedSource<C>, cursor: string | null, count: number, author: string | null): Promise<SourcePage> {
    const query = new URLSearchParams({ limit: String(count) });
    if (cursor !== null) query.set('cursor', cursor);
    if (author !== null) query.set('author', author);
    const reply = await source.connection.json(`${POSTS_PATH[source.space]}?${query.toString()}`, {}, PAGE_TIMEOUT_MS);
    if (!is_object(reply) || !Array.isArray(reply.posts)) throw new Error(INVALID_POST_PAGE);
    const posts: StrellPost[] = [];
    for (const entry of reply.posts) {
      const post = checked_node_post(entry, source.nodeId, source.space);
      if (post) posts.push(post);
    }
    return { posts, nextCursor: typeof reply.nextCursor === 'string' ? reply.nextCursor : null };
  }

  #prune(fresh: FeedSession<C>): void {
    const now = this.#now();
    for (const [key, session] of this.feedSessions) {
      if (session !== fresh && now - session.lastUsedAt > SESSION_IDLE_MS) this.feedSessions.delete(key);
    }
    while (this.feedSessions.size > MAX_SESSIONS) {
      let oldest: [string, FeedSession<C>] | null = null;
      for (const entry of this.feedSessions) {
        if (entry[1] === fresh) continue;
        if (!oldest || entry[1].lastUsedAt < oldest[1].lastUsedAt) oldest = entry;
      }
      if (!oldest) break;
      this.feedSessions.delete(oldest[0]);
    }
  }

  async listFeedStates(nodeIds: readonly string[]): Promise<NodeFeedState[]> {
    const ids = distinct_ids(nodeIds);
    const results = await map_pooled_settled(ids, NODES_AT_ONCE, (id) =>
      this.withNode(id, (c) => c.json(STATE_PATH)).then((reply) => normalized_feed_state(id, reply)),
    );
    return results.map((r, i) => (r.status === 'fulfilled' ? r.value : zero_feed_state(ids[i]!)));
  }

  loadMedia(nodeId: string, space: StorageSpace, attachment: Pick<StrellAttachment, 'id'>): Promise<{ streamUrl: string }> {
    const path = `${CONTENT_PATH[space]}/${encodeURIComponent(attachment.id)}`;
    return this.withNode(nodeId, async (c) => ({ streamUrl: await c.streamUrl(path) }));
  }

  // Files of a profile: each on a validated connection, without a second attempt, since an
  // upload or deletion is not repeated blindly.

  uploadFile(nodeId: string, space: StorageSpace, file: UploadFile, reservationId?: string | null): Promise<string> {
    return this.withNode(nodeId, (c) => upload_resumable(c as unknown as FileConnection, UPLOADS_PATH[space], file, undefined, reservationId), false);
  }

  downloadFile(nodeId: string, space: StorageSpace, fileId: string, mimeType: string): Promise<Blob> {
    const path = `${CONTENT_PATH[space]}/${encodeURIComponent(fileId)}`;
    return this.withNode(nodeId, (c) => (c as unknown as FileConnection).blob(path, mimeType, DOWNLOAD_TIMEOUT_MS), false);
  }

  deleteFile(nodeId: string, space: StorageSpace, fileId: string): Promise<void> {
    const path = `${UPLOADS_PATH[space]}/${encodeURIComponent(fileId)}`;
    return this.withNode(
      nodeId,
      async (c) => {
        const response = await (c as unknown as FileConnection).fetch(path, { method: 'DELETE', headers: { 'tus-resumable': TUS_VERSION } });
        await response.arrayBuffer().catch(() => undefined);
      },
      false,
    );
  }

  // Other users' profiles, read with the feed's own retry: nothing here changes a node.

  loadAuthorProfiles(usernames: readonly string[]): Promise<AuthorProfile[]> {
    return loadAuthorProfiles(this.#profiles, usernames, (entry) => this.loadAuthorProfile(entry));
  }

  loadAuthorProfile(entry: ProfileDirectoryEntry): Promise<AuthorProfile | null> {
    return this.withNode(entry.nodeId, (c) => readAuthorProfile(c as unknown as AuthorConnection, entry));
  }

  profileMediaUrl(connection: C, reference: { fileId: string } | null, mediaKey: string | null): Promise<string | null> {
    return profileMediaUrl(connection as unknown as AuthorConnection, reference, mediaKey);
  }

  listLikeStates(posts: readonly LikeTarget[]): Promise<LikeState[]> {
    return this.#likes.listLikeStates(posts);
  }

  setLike(post: LikeTarget, liked: boolean): Promise<LikeAnswer | null> {
    return this.#likes.setLike(post, liked);
  }

  get nodeApi(): FeedNodeApi {
    return this.#nodes;
  }
}
