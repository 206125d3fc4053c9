// Publishing on the double's node hosts: the public space takes uploads and new posts only
// under an open reservation of the ticket's user for that node and within its bytes; posts
// are created in both spaces, tied to their reservation until it is committed, and deleted
// only by their author. Per-node quirks play a node that names media it never received.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage } from 'node:http';
import type { DoubleState } from '../state.ts';
import type { ItemSpace, NodeHost } from './nodeHosts.ts';
import { nodeState } from './nodes.ts';
import { strellState } from './strell.ts';
import { strellPosts } from './strell-posts.ts';

type Send = (status: number, json?: unknown, headers?: Record<string, string>) => void;

export const RESERVATION_REQUIRED = 'A public storage reservation is required.';
export const RESERVATION_TOO_SMALL = 'The public storage reservation is too small for this content.';
export const NOT_THE_AUTHOR = 'Only the author can delete this post.';

export interface PublishQuirks {
  /** The created post's reply names a file that was never uploaded. */
  unknownMedia?: boolean;
}

export class StrellPublishing {
  readonly quirks = new Map<string, PublishQuirks>();
  /** Bytes taken under each reservation so far. */
  readonly spent = new Map<string, number>();
  /** Post key (space:nodeId:postId) → the user who created it. */
  readonly authors = new Map<string, string>();
}

export function strellPublishing(state: DoubleState): StrellPublishing {
  return state.feature('strell-publishing', () => new StrellPublishing());
}

function ticketUser(state: DoubleState, host: NodeHost, req: IncomingMessage): string | null {
  const auth = req.headers.authorization ?? '';
  const url = new URL(req.url ?? '/', 'http://node');
  const ticket = auth.startsWith('Bearer ') ? auth.slice(7) : url.searchParams.get('access_token') ?? '';
  const issued = nodeState(state).tickets.get(ticket);
  return issued && issued.nodeId === host.nodeId ? issued.userId : null;
}

/** The open reservation the request names, when it is the ticket user's for this node. */
function reservationOf(state: DoubleState, host: NodeHost, req: IncomingMessage) {
  const id = req.headers['x-tessavine-public-reservation'];
  if (typeof id !== 'string') return undefined;
  const strell = strellState(state);
  strell.expire();
  const r = strell.reservations.get(id);
  const user = ticketUser(state, host, req);
  return r && r.nodeId === host.nodeId && r.userId === user ? r : undefined;
}

const POSTS = /^\/v1\/(strell|spaces\/public\/strell)\/posts(?:\/([^/]+))?$/;

/** Answers the request when it is a publishing step; false leaves it to the other handlers. */
export function handleStrellPublishRequest(
  state: DoubleState,
  host: NodeHost,
  req: IncomingMessage,
  method: string,
  path: string,
  body: Buffer,
  send: Send,
): boolean {
  const publishing = strellPublishing(state);
  if (method === 'POST' && path === '/v1/spaces/public/files') {
    const r = reservationOf(state, host, req);
    if (!r) {
      send(403, { error: RESERVATION_REQUIRED });
      return true;
    }
    const length = Number(req.headers['upload-length']);
    const spent = publishing.spent.get(r.id) ?? 0;
    if (Number.isSafeInteger(length) && spent + length > r.bytes) {
      send(413, { error: RESERVATION_TOO_SMALL });
      return true;
    }
    publishing.spent.set(r.id, spent + (Number.isSafeInteger(length) ? length : 0));
    return false;
  }

  const m = POSTS.exec(path);
  if (!m) return false;
  const space: ItemSpace = m[1] === 'strell' ? 'private' : 'public';
  const postId = m[2] === undefined ? undefined : decodeURIComponent(m[2]);

  if (method === 'DELETE' && postId !== undefined) {
    const author = publishing.authors.get(`${space}:${host.nodeId}:${postId}`);
    if (author !== undefined && author !== ticketUser(state, host, req)) {
      send(403, { error: NOT_THE_AUTHOR });
      return true;
    }
    return false;
  }
  if (method !== 'POST' || postId !== undefined) return false;

  const r = space === 'public' ? reservationOf(state, host, req) : undefined;
  if (space === 'public' && !r) {
    send(403, { error: RESERVATION_REQUIRED });
    return true;
  }
  let sent: { attachments?: unknown; body?: unknown; quote?: unknown };
  try {
    sent = JSON.parse(body.toString('utf8')) as typeof sent;
  } catch {
    send(400, { error: 'The post is not JSON.' });
    return true;
  }
  if (typeof sent !== 'object' || sent === null || typeof sent.body !== 'string' || !Array.isArray(sent.attachments)) {
    send(400, { error: 'The post is invalid.' });
    return true;
  }
  const userId = ticketUser(state, host, req);
  const user = userId ? state.users.get(userId) : undefined;
  const attachments = publishing.quirks.get(host.nodeId)?.unknownMedia
    ? [{ id: randomUUID(), kind: 'image', mimeType: 'image/png', name: 'stranger.png', size: 1 }]
    : sent.attachments;
  const post = strellPosts(state).add(host.nodeId, space, {
    author: user?.username ?? 'unknown',
    body: sent.body,
    createdAt: Date.now(),
    attachments,
    ...(sent.quote !== undefined ? { quote: sent.quote } : {}),
    ...(r ? { reservationId: r.id } : {}),
  });
  publishing.authors.set(`${space}:${host.nodeId}:${String(post.id)}`, userId ?? '');
  send(201, { post });
  return true;
}
