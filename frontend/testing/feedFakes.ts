// Fakes for the feed's tests: nodes holding posts in two spaces behind fake connections, and
// a like API that records what it was asked.
import { NodeRequestError } from '../dovrin/nodeRequest.ts';
import type { FeedConnection } from '../strell/FeedGateway.ts';
import type { LikeAnswer, LikeApi, LikeState, LikeTarget } from '../strell/LikeApi.ts';
import type { StorageSpace } from '../dovrin/records.ts';

export interface RawPost {
  id: string;
  author?: string;
  body?: string;
  createdAt: number;
  attachments?: unknown[];
  [key: string]: unknown;
}

export function rawPost(id: string, createdAt: number, change: Partial<RawPost> = {}): RawPost {
  return { id, author: 'ana', body: `post ${id}`, createdAt, attachments: [], ...change };
}

/** How one node misbehaves. */
export interface NodeQuirks {
  down?: boolean;
  publicMissing?: boolean;
  invalidPage?: boolean;
  sameCursor?: boolean;
  emptyPagesForever?: boolean;
  stateFails?: boolean;
  /** Milliseconds a post page takes (with fake timers, advance them). */
  delayMs?: number;
}

export class FakeNode {
  readonly id: string;
  readonly posts: Record<StorageSpace, RawPost[]> = { private: [], public: [] };
  quirks: NodeQuirks = {};
  stateHash: Record<StorageSpace, string | null> = { private: 'h0', public: 'h0' };
  readonly requests: string[] = [];

  constructor(id: string) {
    this.id = id;
  }

  add(space: StorageSpace, ...posts: RawPost[]): this {
    this.posts[space].push(...posts);
    this.posts[space].sort((a, b) => b.createdAt - a.createdAt || (a.id < b.id ? 1 : -1));
    this.bump(space);
    return this;
  }

  remove(space: StorageSpace, id: string): void {
    this.posts[space] = this.posts[space].filter((p) => p.id !== id);
    this.bump(space);
  }

  bump(space: StorageSpace): void {
    this.stateHash[space] = `h${Math.random().toString(36).slice(2)}`;
  }
}

export class FakeConnection implements FeedConnection {
  readonly node: FakeNode;
  validations = 0;
  reusable = true;

  constructor(node: FakeNode) {
    this.node = node;
  }

  async json<T = unknown>(path: string): Promise<T> {
    this.node.requests.push(path);
    const url = new URL(path, 'http://node');
    const q = this.node.quirks;
    if (q.delayMs) await new Promise((r) => setTimeout(r, q.delayMs));
    if (q.down) throw new TypeError('Failed to fetch');
    if (url.pathname === '/v1/strell/state') {
      if (q.stateFails) throw new NodeRequestError(500, 'Dovrin request failed (500).');
      return {
        spaces: {
          private: { postCount: this.node.posts.private.length, stateHash: this.node.stateHash.private },
          public: { postCount: this.node.posts.public.length, stateHash: this.node.stateHash.public },
        },
      } as T;
    }
    const space: StorageSpace = url.pathname === '/v1/strell/posts' ? 'private' : 'public';
    if (space === 'public' && q.publicMissing) throw new NodeRequestError(404, 'Not found.');
    if (q.invalidPage) return { items: [] } as T;
    const cursor = url.searchParams.get('cursor');
    if (q.emptyPagesForever) return { posts: [], nextCursor: `e${Number(cursor?.slice(1) ?? 0) + 1}` } as T;
    const author = url.searchParams.get('author');
    const limit = Number(url.searchParams.get('limit'));
    const start = cursor === null ? 0 : Number(cursor.slice(1));
    const list = this.node.posts[space].filter((p) => author === null || p.author === author);
    const posts = list.slice(start, start + limit);
    const end = start + posts.length;
    const nextCursor = q.sameCursor && cursor !== null ? cursor : end < list.length ? `o${end}` : null;
    return { posts, ...(nextCursor === null ? {} : { nextCursor }) } as T;
  }

  async validate(): Promise<void> {
    this.validations += 1;
  }

  isReusable(): boolean {
    return this.reusable;
  }

  async streamUrl(path: string): Promise<string> {
    return `http://${this.node.id}.node${path}?access_token=T`;
  }
}

/** Opens fake connections to the given nodes; a node marked down fails to open. */
export function fakeNetwork(...nodes: FakeNode[]) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const opened: string[] = [];
  const open = async (nodeId: string): Promise<FakeConnection> => {
    opened.push(nodeId);
    const node = byId.get(nodeId);
    if (!node || node.quirks.down) throw new Error('Keep the host online and use the same network.');
    return new FakeConnection(node);
  };
  return { open, opened, nodes: byId };
}

export const noAccess = { accessNode: () => Promise.reject(new Error('no access in tests')) };

export class FakeLikeApi implements LikeApi {
  readonly queries: LikeTarget[][] = [];
  readonly changes: Array<{ post: LikeTarget; liked: boolean }> = [];
  /** Like state by post key; answers for every asked post the service knows. */
  readonly known = new Map<string, { liked: boolean; likeCount: number }>();
  /** Replaces the answer of a change (e.g. confirm another state, or fail). */
  answer: ((post: LikeTarget, liked: boolean) => Promise<LikeAnswer | null>) | null = null;
  queryGate: Promise<void> | null = null;
  failQueries = false;

  async listLikeStates(posts: readonly LikeTarget[]): Promise<LikeState[]> {
    this.queries.push([...posts]);
    if (posts.length === 0) return [];
    if (this.queryGate) await this.queryGate;
    if (this.failQueries) throw new Error('Strell likes are unavailable.');
    const out: LikeState[] = [];
    for (const p of posts) {
      const state = this.known.get(`${p.space}:${p.nodeId}:${p.id}`);
      if (state) out.push({ id: p.id, nodeId: p.nodeId, space: p.space, ...state });
    }
    return out;
  }

  async setLike(post: LikeTarget, liked: boolean): Promise<LikeAnswer | null> {
    this.changes.push({ post, liked });
    if (this.answer) return this.answer(post, liked);
    const key = `${post.space}:${post.nodeId}:${post.id}`;
    const before = this.known.get(key) ?? { liked: false, likeCount: 0 };
    const likeCount = before.likeCount + (liked === before.liked ? 0 : liked ? 1 : -1);
    this.known.set(key, { liked, likeCount });
    return { liked, likeCount };
  }
}
