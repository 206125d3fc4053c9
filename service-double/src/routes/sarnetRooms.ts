// Sarnet rooms on the double's node hosts: a room's chat (pages newest first, author from
// the access ticket's user) and its call signalling (join, leave, peek, signals addressed
// to one peer, sync after a cursor). Every room request must carry the two room headers
// equal to the path's identifiers, and come from a member of the space, so a client that
// mixes them up is caught. Members of a space get access tickets to the nodes of its tiers.
import { randomUUID } from 'node:crypto';
import type { IncomingMessage } from 'node:http';
import type { DoubleState } from '../state.ts';
import type { NodeHost } from './nodeHosts.ts';
import { nodeState } from './nodes.ts';
import { publicRoomNode } from './publicPool.ts';
import { sarnetState } from './sarnet.ts';

type Send = (status: number, json?: unknown, headers?: Record<string, string>) => void;

export interface RoomMessageRecord {
  id: string;
  author: string;
  authorId: string;
  body: string;
  createdAt: number;
}

interface Peer {
  peerId: string;
  userId: string;
  username: string;
  lastSeenAt: number;
  /** The last cursor this peer synced from; a re-join hands it what came after. */
  syncedTo: number;
}

interface Signal {
  seq: number;
  fromPeerId: string;
  toPeerId: string;
  type: string;
  payload: string;
}

/**
 * How long a peer may go without a sync before it is dropped. A client's sync may run into its
 * 8 s time limit and then wait 2 s before the next; a busy machine has seen two of those in a
 * row, and a peer dropped meanwhile comes back as a new one, which ends its calls.
 */
export const PEER_STALE_MS = 30_000;

export class DoubleRoom {
  messages: RoomMessageRecord[] = [];
  peers = new Map<string, Peer>();
  signals: Signal[] = [];
  seq = 0;
}

export class SarnetRoomState {
  rooms = new Map<string, DoubleRoom>();
  /** A peer that has not synced for this long is dropped from the roster. */
  staleMs = PEER_STALE_MS;
  /** The next joins are taken in, then their reply never comes (the client's time limit ends it). */
  loseJoinReplies = 0;
  /** The next syncs fail with a 503. */
  failSyncs = 0;
  /** The next answers are taken as usual (201), then never handed to their peer. */
  dropAnswers = 0;
  /** Answers taken and never handed out, as `dropAnswers` asked. */
  droppedAnswers = 0;
  /**
   * While set, signals are stored and not handed out (a node that is slow to pass them on);
   * cleared, they go out in order at each peer's next sync.
   */
  holdSignals = false;

  room(nodeId: string, spaceId: string, roomId: string): DoubleRoom {
    const key = `${nodeId}:${spaceId}:${roomId}`;
    let room = this.rooms.get(key);
    if (!room) {
      room = new DoubleRoom();
      this.rooms.set(key, room);
    }
    return room;
  }

  /** Seeds messages, oldest first, one millisecond apart. */
  seed(room: DoubleRoom, author: { id: string; username: string }, bodies: string[], startAt = Date.now() - bodies.length): void {
    bodies.forEach((body, i) => {
      room.messages.push({ id: randomUUID(), author: author.username, authorId: author.id, body, createdAt: startAt + i });
    });
  }
}

export function sarnetRoomState(state: DoubleState): SarnetRoomState {
  return state.feature('sarnet-rooms', () => {
    const rooms = new SarnetRoomState();
    // Members of a space reach the nodes that host its rooms.
    nodeState(state).accessGrants.push((userId, nodeId) =>
      [...sarnetState(state).spaces.values()].some(
        (space) => space.memberIds.includes(userId) && space.tiers.some((tier) => tier.nodeId === nodeId),
      ),
    );
    return rooms;
  });
}

const ROOM_PATH = /^\/v1\/sarnet\/spaces\/([^/]+)\/rooms\/([^/]+)\/(messages|voice\/join|voice\/leave|voice\/peek|voice\/signals|voice\/sync)(?:\/([^/]+))?$/;
const PAGE_MAX = 50;

function participants(room: DoubleRoom): { peerId: string; username: string }[] {
  return [...room.peers.values()].map((p) => ({ peerId: p.peerId, username: p.username }));
}

/** A peer that leaves or is dropped takes its signals with it: joining again starts afresh. */
export function removePeer(room: DoubleRoom, peerId: string) {
  room.peers.delete(peerId);
  room.signals = room.signals.filter((s) => s.toPeerId !== peerId && s.fromPeerId !== peerId);
}

function signalsFor(room: DoubleRoom, peerId: string, after: number, held: boolean) {
  return room.signals
    .filter((s) => s.toPeerId === peerId && s.seq > after && !held)
    .map((s) => ({ fromPeerId: s.fromPeerId, type: s.type, payload: s.payload }));
}

function jsonOf(body: Buffer): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(body.toString('utf8'));
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Answers the request when it is a room's; false leaves it to the node protocol. */
export function handleSarnetRoomRequest(
  state: DoubleState,
  host: NodeHost,
  req: IncomingMessage,
  method: string,
  path: string,
  body: Buffer,
  send: Send,
): boolean {
  const m = ROOM_PATH.exec(path);
  if (!m) return false;
  const rooms = sarnetRoomState(state);
  const spaceId = decodeURIComponent(m[1]!);
  const roomId = decodeURIComponent(m[2]!);
  const what = m[3]!;
  const tail = m[4] === undefined ? undefined : decodeURIComponent(m[4]);
  const query = new URL(req.url ?? '/', 'http://node').searchParams;

  if (req.headers['x-tessavine-sarnet-room'] !== roomId || req.headers['x-tessavine-sarnet-space'] !== spaceId) {
    send(400, { error: 'The room headers do not match the path.' });
    return true;
  }
  const auth = req.headers.authorization ?? '';
  const ticket = nodeState(state).tickets.get(auth.startsWith('Bearer ') ? auth.slice(7) : '');
  const user = ticket ? state.users.get(ticket.userId) : undefined;
  const space = sarnetState(state).spaces.get(spaceId);
  if (!user || !space || !space.memberIds.includes(user.id)) {
    send(403, { error: 'You are not a member of this space.' });
    return true;
  }
  const hosted = space.tiers.some((t) => t.nodeId === host.nodeId) ||
    (space.tiers.some((t) => t.kind === 'public') && publicRoomNode(state, spaceId) === host.nodeId);
  if (!space.rooms.some((r) => r.id === roomId) || !hosted) {
    send(404, { error: 'Room not found.' });
    return true;
  }
  const room = rooms.room(host.nodeId, spaceId, roomId);
  const now = Date.now();
  // A member in a room (reading its chat, in its call) is there: the member list shows it.
  sarnetState(state).lastSeen.set(user.id, now);
  for (const peer of [...room.peers.values()]) if (now - peer.lastSeenAt > rooms.staleMs) removePeer(room, peer.peerId);

  if (what === 'messages') {
    if (method === 'GET' && tail === undefined) {
      const limit = Number(query.get('limit'));
      if (!Number.isInteger(limit) || limit < 1 || limit > PAGE_MAX) return send(400, { error: 'Page limit is invalid.' }), true;
      const cursor = query.get('cursor');
      const newest = [...room.messages].reverse();
      let start = 0;
      if (cursor !== null) {
        start = newest.findIndex((msg) => msg.id === Buffer.from(cursor, 'base64url').toString('utf8')) + 1;
        if (start === 0) return send(400, { error: 'Page cursor is invalid.' }), true;
      }
      const page = newest.slice(start, start + limit);
      const more = start + limit < newest.length;
      send(200, {
        messages: page.map(({ id, author, body: text, createdAt }) => ({ id, author, body: text, createdAt })),
        nextCursor: more ? Buffer.from(page.at(-1)!.id).toString('base64url') : null,
      });
      return true;
    }
    if (method === 'POST' && tail === undefined) {
      const text = jsonOf(body)?.body;
      if (typeof text !== 'string' || text.trim() === '') return send(400, { error: 'Message cannot be empty.' }), true;
      if ([...text].length > 4000) return send(400, { error: 'Message is too long.' }), true;
      const message: RoomMessageRecord = { id: randomUUID(), author: user.username, authorId: user.id, body: text, createdAt: now };
      room.messages.push(message);
      send(201, { message: { id: message.id, author: message.author, body: message.body, createdAt: message.createdAt } });
      return true;
    }
    if (method === 'DELETE' && tail !== undefined) {
      const message = room.messages.find((msg) => msg.id === tail);
      if (!message) return send(404, { error: 'Message not found.' }), true;
      if (message.authorId !== user.id && space.ownerId !== user.id) return send(403, { error: 'Only the author or the space owner can delete this message.' }), true;
      room.messages = room.messages.filter((msg) => msg !== message);
      send(200, { ok: true });
      return true;
    }
    return false;
  }

  // Held signals stay behind the cursor the peer is handed, so a later sync still gets them.
  const roster = (peerId: string, after: number) => ({
    cursor: rooms.holdSignals ? after : room.seq,
    participants: participants(room),
    signals: signalsFor(room, peerId, after, rooms.holdSignals),
  });

  if (what === 'voice/join' && method === 'POST') {
    const peerId = jsonOf(body)?.peerId;
    if (typeof peerId !== 'string' || peerId === '') return send(400, { error: 'Peer identifier is required.' }), true;
    const known = room.peers.get(peerId);
    if (known && known.userId !== user.id) return send(409, { error: 'That peer belongs to someone else.' }), true;
    const peer = known ?? { peerId, userId: user.id, username: user.username, lastSeenAt: now, syncedTo: 0 };
    peer.lastSeenAt = now;
    room.peers.set(peerId, peer);
    const reply = roster(peerId, peer.syncedTo);
    peer.syncedTo = reply.cursor;
    if (rooms.loseJoinReplies > 0) {
      rooms.loseJoinReplies -= 1;
      return true;
    }
    send(200, reply);
    return true;
  }
  if (what === 'voice/leave' && method === 'DELETE') {
    const peer = room.peers.get(query.get('peerId') ?? '');
    if (peer && peer.userId === user.id) removePeer(room, peer.peerId);
    send(200, { ok: true });
    return true;
  }
  if (what === 'voice/peek' && method === 'GET') {
    send(200, { participants: participants(room) });
    return true;
  }
  if (what === 'voice/signals' && method === 'POST') {
    const signal = jsonOf(body);
    const from = room.peers.get(typeof signal?.peerId === 'string' ? signal.peerId : '');
    if (!signal || !from || from.userId !== user.id) return send(403, { error: 'Join the call before signalling.' }), true;
    const { toPeerId, type, payload } = signal;
    if (typeof toPeerId !== 'string' || !room.peers.has(toPeerId)) return send(404, { error: 'That peer is not in the call.' }), true;
    if (typeof type !== 'string' || !['ice', 'offer', 'answer'].includes(type) || typeof payload !== 'string')
      return send(400, { error: 'Signal is invalid.' }), true;
    if (type === 'answer' && rooms.dropAnswers > 0) {
      rooms.dropAnswers -= 1;
      rooms.droppedAnswers += 1;
      return send(201, { ok: true }), true;
    }
    room.seq += 1;
    room.signals.push({ seq: room.seq, fromPeerId: from.peerId, toPeerId, type, payload });
    send(201, { ok: true });
    return true;
  }
  if (what === 'voice/sync' && method === 'GET') {
    if (rooms.failSyncs > 0) {
      rooms.failSyncs -= 1;
      return send(503, { error: 'The room is busy.' }), true;
    }
    const peer = room.peers.get(query.get('peerId') ?? '');
    const after = Number(query.get('after'));
    if (!peer || peer.userId !== user.id) return send(404, { error: 'You are not in the call.' }), true;
    if (!Number.isInteger(after) || after < 0) return send(400, { error: 'Cursor is invalid.' }), true;
    peer.lastSeenAt = now;
    const reply = roster(peer.peerId, after);
    peer.syncedTo = reply.cursor;
    send(200, reply);
    return true;
  }
  return false;
}
