// Strell on the double's node hosts: each node's posts in both spaces, kept as the node's
// "strell-post" items (so clearing and listing storage see them), the post pages newest
// first with an opaque cursor, the node's feed state, post deletion, byte ranges on the
// content paths, and per-node misbehaviours for tests.
import { createHash, randomUUID } from 'node:crypto';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { DoubleState, DoubleUser } from '../state.ts';
import { nodeHosts, type HostItem, type ItemSpace, type NodeHost } from './nodeHosts.ts';
import { nodeState, type DoubleNode } from './nodes.ts';
import { strellState } from './strell.ts';

type Send = (status: number, json?: unknown, headers?: Record<string, string>) => void;

/** How one node's Strell side misbehaves. */
export interface StrellNodeQuirks {
  /** 404 on the public posts path. */
  publicMissing?: boolean;
  /** A page without a `posts` list. */
  invalidPage?: boolean;
  /** The cursor asked with comes back as `nextCursor`. */
  sameCursor?: boolean;
  /** Empty pages under ever-new cursors. */
  emptyPagesForever?: boolean;
  /** Each post page takes this long. */
  slowMs?: number;
}

export interface SeededPost {
  id?: string;
  author?: string;
  body?: string;
  createdAt?: number;
  attachments?: unknown[];
  quote?: unknown;
  [key: string]: unknown;
}

export class StrellPosts {
  readonly quirks = new Map<string, StrellNodeQuirks>();
  readonly #state: DoubleState;

  constructor(state: DoubleState) {
    this.#state = state;
  }

  #host(nodeId: string): NodeHost {
    const host = nodeHosts(this.#state).hosts.get(nodeId);
    if (!host) throw new Error(`no host for node ${nodeId}`);
    return host;
  }

  /** Stores a post as given (hostile shapes included) and returns it with its id. */
  add(nodeId: string, space: ItemSpace, post: SeededPost = {}): SeededPost {
    const full: SeededPost = {
      id: randomUUID(),
      author: 'ana',
      body: '',
      createdAt: Date.now(),
      attachments: [],
      ...post,
    };
    const host = this.#host(nodeId);
    const id = typeof full.id === 'string' ? full.id : String(full.id);
    host.add(space, {
      id,
      storageKey: `strell-post-${id}`,
      kind: 'strell-post',
      name: `Post ${id}`,
      owner: typeof full.author === 'string' ? full.author : 'unknown',
      createdAt: typeof full.createdAt === 'number' && Number.isFinite(full.createdAt) ? full.createdAt : 0,
      mimeType: 'application/json',
      preview: typeof full.body === 'string' ? full.body.slice(0, 80) : null,
      bytes: Buffer.from(JSON.stringify(full)),
    });
    nodeHosts(this.#state).syncUsage(host);
    return full;
  }

  /** A stored file under a space's content path, for attachments. */
  addFile(nodeId: string, space: ItemSpace, bytes: Buffer, mimeType: string, name = 'media.bin'): string {
    const host = this.#host(nodeId);
    const item = host.add(space, { bytes, mimeType, name, kind: 'file' });
    nodeHosts(this.#state).syncUsage(host);
    return item.storageKey;
  }

  posts(nodeId: string, space: ItemSpace): SeededPost[] {
    const host = nodeHosts(this.#state).hosts.get(nodeId);
    if (!host) return [];
    return [...host.items[space].values()]
      .filter((item) => item.kind === 'strell-post')
      .map((item) => JSON.parse(item.bytes.toString('utf8')) as SeededPost)
      .sort(newest_first);
  }

  remove(nodeId: string, space: ItemSpace, postId: string): boolean {
    const host = this.#host(nodeId);
    const removed = host.items[space].delete(`strell-post-${postId}`);
    nodeHosts(this.#state).syncUsage(host);
    return removed;
  }

  stateHash(nodeId: string, space: ItemSpace): string | null {
    const posts = this.posts(nodeId, space);
    if (posts.length === 0) return null;
    const hash = createHash('sha256');
    for (const p of posts) hash.update(`${String(p.id)}|${String(p.createdAt)}\n`);
    return hash.digest('hex').slice(0, 32);
  }
}

function sort_key(p: SeededPost): [number, string] {
  return [typeof p.createdAt === 'number' && Number.isFinite(p.createdAt) ? p.createdAt : 0, String(p.id)];
}

function newest_first(a: SeededPost, b: SeededPost): number {
  const [ca, ia] = sort_key(a);
  const [cb, ib] = sort_key(b);
  if (ca !== cb) return cb - ca;
  return ia < ib ? 1 : ia > ib ? -1 : 0;
}

export function strellPosts(state: DoubleState): StrellPosts {
  return state.feature('strell-posts', () => new StrellPosts(state));
}

const POSTS = /^\/v1\/(strell|spaces\/public\/strell)\/posts(?:\/([^/]+))?$/;
const CONTENT = /^\/v1\/(files|spaces\/public\/content)\/([^/]+)$/;

function encode_cursor(post: SeededPost): string {
  const [createdAt, id] = sort_key(post);
  return Buffer.from(JSON.stringify([createdAt, id])).toString('base64url');
}

function decode_cursor(text: string): [number, string] | null {
  try {
    const value: unknown = JSON.parse(Buffer.from(text, 'base64url').toString('utf8'));
    if (Array.isArray(value) && typeof value[0] === 'number' && typeof value[1] === 'string') return [value[0], value[1]];
  } catch {
    // An unreadable cursor is refused below.
  }
  return null;
}

/** Answers the request when it is Strell's; false leaves it to the node protocol. */
export function handleStrellNodeRequest(
  state: DoubleState,
  host: NodeHost,
  req: IncomingMessage,
  res: ServerResponse,
  method: string,
  path: string,
  send: Send,
): boolean {
  const store = strellPosts(state);
  const quirks = store.quirks.get(host.nodeId) ?? {};
  const url = new URL(req.url ?? '/', 'http://node');

  if (method === 'GET' && path === '/v1/strell/state') {
    const space = (s: ItemSpace) => ({ postCount: store.posts(host.nodeId, s).length, stateHash: store.stateHash(host.nodeId, s) });
    send(200, { nodeId: host.nodeId, spaces: { private: space('private'), public: space('public') } });
    return true;
  }

  const content = CONTENT.exec(path);
  if (method === 'GET' && content && typeof req.headers.range === 'string') {
    const space: ItemSpace = content[1] === 'files' ? 'private' : 'public';
    const item = host.items[space].get(decodeURIComponent(content[2]!));
    if (!item || !item.completed) return false;
    sendRange(req, res, item, req.headers.range);
    return true;
  }

  const m = POSTS.exec(path);
  if (!m) return false;
  const space: ItemSpace = m[1] === 'strell' ? 'private' : 'public';
  if (space === 'public' && quirks.publicMissing) {
    send(404, { error: 'Not found.' });
    return true;
  }
  if (method === 'DELETE' && m[2] !== undefined) {
    const removed = store.remove(host.nodeId, space, decodeURIComponent(m[2]));
    send(removed ? 200 : 404, removed ? { ok: true } : { error: 'Strell post not found.' });
    return true;
  }
  if (method !== 'GET' || m[2] !== undefined) return false;

  const answer = () => {
    if (quirks.invalidPage) return send(200, { items: [] });
    const cursor = url.searchParams.get('cursor');
    if (quirks.emptyPagesForever) return send(200, { posts: [], nextCursor: randomUUID() });
    const limit = Math.max(1, Math.min(100, Number(url.searchParams.get('limit') ?? 20) || 20));
    const author = url.searchParams.get('author');
    let list = store.posts(host.nodeId, space);
    if (author !== null) list = list.filter((p) => typeof p.author === 'string' && p.author.trim().toLowerCase() === author);
    if (cursor !== null) {
      const after = decode_cursor(cursor);
      if (!after) return send(400, { error: 'The cursor is invalid.' });
      list = list.filter((p) => newest_first(p, { createdAt: after[0], id: after[1] }) > 0);
    }
    const page = list.slice(0, limit);
    const more = list.length > limit;
    const nextCursor = quirks.sameCursor && cursor !== null ? cursor : more ? encode_cursor(page.at(-1)!) : undefined;
    send(200, nextCursor === undefined ? { posts: page } : { posts: page, nextCursor });
  };
  if (quirks.slowMs) setTimeout(answer, quirks.slowMs);
  else answer();
  return true;
}

/** One byte range of a stored file, as media elements ask for when seeking. */
function sendRange(req: IncomingMessage, res: ServerResponse, item: HostItem, range: string): void {
  const bytes = item.bytes;
  const cors = { 'access-control-allow-origin': req.headers.origin ?? '*', 'access-control-expose-headers': 'content-range, content-length', vary: 'origin' };
  const m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
  let start = m && m[1] !== '' ? Number(m[1]) : NaN;
  let end = m && m[2] !== '' ? Number(m[2]) : bytes.length - 1;
  if (m && m[1] === '' && m[2] !== '') {
    start = Math.max(0, bytes.length - Number(m[2]));
    end = bytes.length - 1;
  }
  if (!Number.isFinite(start) || start >= bytes.length || end < start) {
    res.writeHead(416, { ...cors, 'content-range': `bytes */${bytes.length}` });
    res.end();
    return;
  }
  end = Math.min(end, bytes.length - 1);
  res.writeHead(206, {
    ...cors,
    'accept-ranges': 'bytes',
    'content-type': item.mimeType ?? 'application/octet-stream',
    'content-range': `bytes ${start}-${end}/${bytes.length}`,
    'content-length': String(end - start + 1),
  });
  res.end(bytes.subarray(start, end + 1));
}

/**
 * Two public nodes of another user carrying the feed, with posts in both spaces, so a client
 * started against the double shows a feed at once.
 */
export async function seedStrellDemo(state: DoubleState): Promise<DoubleNode[]> {
  const owner: DoubleUser = state.createUser('strell-demo', 'no-sign-in');
  const nodes = nodeState(state);
  const hosts = nodeHosts(state);
  const store = strellPosts(state);
  const made: DoubleNode[] = [];
  const now = Date.now();
  const texts = [
    'Morning light over the harbour.',
    'Finished the first draft of the garden plan.',
    'Anyone else trying the new bread recipe?',
    'Long walk, short thoughts.',
    'The library had the book after all.',
    'Rain again. Tea again.',
  ];
  for (const [n, name] of ['Harbour node', 'Attic node'].entries()) {
    const node = nodes.add(owner, { deviceName: name });
    await hosts.start(node.id, ['lan']);
    strellState(state).feedNodeIds.push(node.id);
    for (let i = 0; i < 30; i += 1) {
      const space: ItemSpace = i % 3 === 0 ? 'private' : 'public';
      store.add(node.id, space, {
        author: n === 0 ? 'mira' : 'tobin',
        body: `${texts[i % texts.length]} (${i + 1})`,
        createdAt: now - (i * 2 + n) * 3_600_000,
      });
    }
    made.push(node);
  }
  return made;
}
