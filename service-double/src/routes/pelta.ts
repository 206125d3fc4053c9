// Pelta messaging: deliveries between users, inbox, history, receipts, deletions, the
// storage stack with its evictions and cleanups, user search and the live socket ticket.
import { randomUUID } from 'node:crypto';
import { error, jsonBody, ok, type DoubleRequest, type Reply, type Router } from '../router.ts';
import { isReply, normalizeUserName, type DoubleState, type DoubleUser } from '../state.ts';
import { peltaLive } from './pelta-live.ts';

const UUID = /^(?:[0-9a-f]{32}|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}|urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/i;
const USERNAME = /^[0-9a-z_]{1,32}$/;

/** Canonical lower-case hyphenated form of any accepted identifier text. */
export function canonicalId(text: string): string | undefined {
  if (!UUID.test(text) || (text.length === 45 && !text.startsWith('urn:uuid:'))) return undefined;
  const hex = text.replace(/^urn:uuid:/, '').replace(/[{}-]/g, '').toLowerCase();
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export interface PeltaMessage {
  id: string;
  seq: number;
  senderId: string;
  recipientId: string;
  nodeId: string;
  preview: string;
  sizeBytes: number;
  storage: 'private' | 'public';
  createdAt: number;
  acknowledged: boolean;
  readAt: number | null;
  /** Still counted on the sender's storage stack. */
  stacked: boolean;
}

interface Storage {
  selectedNodeId: string;
  stackLimitBytes: number;
}

interface Evicted {
  id: string;
  nodeId: string;
  storage: 'private' | 'public';
}

export class PeltaState {
  seq = 0;
  messages = new Map<string, PeltaMessage>();
  storage = new Map<string, Storage>();
  /** Items each user must still remove from their nodes (until confirmed by cleanup). */
  evicted = new Map<string, Evicted[]>();
  deletions = new Map<string, Array<{ messageId: string; senderId: string }>>();
  conversationDeletions = new Map<string, Array<{ peerId: string; peerUsername: string }>>();

  storageOf(userId: string): Storage {
    let s = this.storage.get(userId);
    if (!s) {
      s = { selectedNodeId: 'public', stackLimitBytes: 64 * 1024 * 1024 };
      this.storage.set(userId, s);
    }
    return s;
  }

  storageReply(userId: string) {
    const s = this.storageOf(userId);
    let stackUsedBytes = 0;
    for (const m of this.messages.values()) if (m.senderId === userId && m.stacked) stackUsedBytes += m.sizeBytes;
    return { selectedNodeId: s.selectedNodeId, stackLimitBytes: s.stackLimitBytes, stackUsedBytes };
  }

  /** Takes the sender's oldest stacked messages off the stack until it fits its limit. */
  evict(userId: string): Evicted[] {
    const limit = this.storageOf(userId).stackLimitBytes;
    const stacked = [...this.messages.values()]
      .filter((m) => m.senderId === userId && m.stacked)
      .sort((a, b) => a.seq - b.seq);
    let used = stacked.reduce((n, m) => n + m.sizeBytes, 0);
    const out: Evicted[] = [];
    for (const m of stacked) {
      if (used <= limit) break;
      m.stacked = false;
      used -= m.sizeBytes;
      out.push({ id: m.id, nodeId: m.nodeId, storage: m.storage });
    }
    const pending = this.evicted.get(userId) ?? [];
    pending.push(...out);
    this.evicted.set(userId, pending);
    return out;
  }

  push<T>(map: Map<string, T[]>, userId: string, item: T): void {
    const list = map.get(userId) ?? [];
    list.push(item);
    map.set(userId, list);
  }

  /** Removes a message for both; answers the other participant, who must be told. */
  removeMessage(m: PeltaMessage, byUserId: string): string {
    this.messages.delete(m.id);
    const other = m.senderId === byUserId ? m.recipientId : m.senderId;
    this.push(this.deletions, other, { messageId: m.id, senderId: m.senderId });
    return other;
  }
}

export const peltaState = (state: DoubleState): PeltaState => state.feature('pelta', () => new PeltaState());

/** "<seq>:<uuid>" cursors, as the client checks them. */
function parseCursor(text: string | null): number | undefined | null {
  if (text === null) return undefined;
  const m = /^\+?(\d+):(.+)$/.exec(text);
  if (!m || !canonicalId(m[2]!)) return null;
  return Number(m[1]);
}

function parseLimit(req: DoubleRequest): number | undefined {
  const limit = Number(req.query.get('limit') ?? '');
  return Number.isInteger(limit) && limit >= 1 && limit <= 50 ? limit : undefined;
}

function isIdList(value: unknown): value is string[] {
  return Array.isArray(value) && value.length <= 64 && value.every((v) => typeof v === 'string' && canonicalId(v));
}

export function registerPeltaRoutes(router: Router, state: DoubleState): void {
  const pelta = peltaState(state);
  const online = (u: DoubleUser) => [...state.sessions.values()].some((s) => s.userId === u.id);
  const publicUser = (u: DoubleUser) => ({ id: u.id, online: online(u), username: u.username });
  const authorized = (handler: (req: DoubleRequest, user: DoubleUser, params: Record<string, string>) => Reply) =>
    (req: DoubleRequest, params: Record<string, string>): Reply => {
      const user = state.requireUser(req);
      if (isReply(user)) return user;
      return handler(req, user, params);
    };
  const live = peltaLive(state);
  const usernameOf = (id: string) => state.users.get(id)?.username ?? 'unknown';
  const userRef = (id: string) => ({ id, username: usernameOf(id) });
  const statusOf = (m: PeltaMessage) => (m.readAt !== null ? 'read' : m.acknowledged ? 'delivered' : 'queued');
  // A delivery as the inbox and the history give it: the message id names it.
  const deliveryReply = (m: PeltaMessage) => ({
    createdAt: m.createdAt,
    id: m.id,
    nodeId: m.nodeId,
    preview: m.preview,
    recipient: userRef(m.recipientId),
    sender: userRef(m.senderId),
    sizeBytes: m.sizeBytes,
    status: statusOf(m),
    storage: m.storage,
  });

  router.add('GET', '/api/pelta/inbox', authorized((req, user) => {
    const limit = parseLimit(req);
    const after = parseCursor(req.query.get('after'));
    if (limit === undefined || after === null) return error(400, 'Pelta inbox query is invalid.');
    const pending = [...pelta.messages.values()]
      .filter((m) => m.recipientId === user.id && !m.acknowledged && (after === undefined || m.seq > after))
      .sort((a, b) => a.seq - b.seq);
    const page = pending.slice(0, limit);
    const last = page.at(-1);
    return ok({
      conversationDeletions: pelta.conversationDeletions.get(user.id) ?? [],
      deletions: pelta.deletions.get(user.id) ?? [],
      deliveries: page.map(deliveryReply),
      nextCursor: pending.length > limit && last ? `${last.seq}:${last.id}` : null,
    });
  }));

  router.add('GET', '/api/pelta/history/:username', authorized((req, user, params) => {
    const peer = state.userByName(params.username ?? '');
    const owner = req.query.get('owner');
    const limit = parseLimit(req);
    const before = parseCursor(req.query.get('before'));
    if (!peer) return error(404, 'Pelta user was not found.');
    if ((owner !== 'peer' && owner !== 'self') || limit === undefined || before === null)
      return error(400, 'Pelta history query is invalid.');
    const [from, to] = owner === 'self' ? [user.id, peer.id] : [peer.id, user.id];
    const all = [...pelta.messages.values()]
      .filter((m) => m.senderId === from && m.recipientId === to && (before === undefined || m.seq < before))
      .sort((a, b) => b.seq - a.seq);
    const page = all.slice(0, limit);
    const last = page.at(-1);
    return ok({
      messages: page.map(deliveryReply),
      nextCursor: all.length > limit && last ? `${last.seq}:${last.id}` : null,
    });
  }));

  router.add('GET', '/api/pelta/bootstrap', authorized((req, user) => {
    const limit = parseLimit(req);
    const before = parseCursor(req.query.get('before'));
    if (limit === undefined || before === null) return error(400, 'Pelta bootstrap query is invalid.');
    const latest = new Map<string, PeltaMessage>();
    for (const m of pelta.messages.values()) {
      if (m.senderId !== user.id && m.recipientId !== user.id) continue;
      const peerId = m.senderId === user.id ? m.recipientId : m.senderId;
      const seen = latest.get(peerId);
      if (!seen || seen.seq < m.seq) latest.set(peerId, m);
    }
    const conversations = [...latest.entries()]
      .filter(([, m]) => before === undefined || m.seq < before)
      .sort((a, b) => b[1].seq - a[1].seq);
    const page = conversations.slice(0, limit);
    const last = page.at(-1);
    return ok({
      conversations: page.map(([peerId, m]) => ({
        lastMessage: { id: m.id, mine: m.senderId === user.id, preview: m.preview, sentAt: m.createdAt },
        user: publicUser(state.users.get(peerId)!),
      })),
      nextCursor: conversations.length > limit && last ? `${last[1].seq}:${last[1].id}` : null,
      storage: pelta.storageReply(user.id),
    });
  }));

  router.add('POST', '/api/pelta/live-ticket', authorized((req, user) => {
    const ticket = randomUUID();
    const expiresAt = Math.floor(Date.now() / 1000) + 60;
    live.tickets.set(ticket, { userId: user.id, sessionToken: state.sessionOf(req)!.token, expiresAt });
    const host = req.headers['host'] ?? '127.0.0.1';
    return ok({ expiresAt, url: `${live.ticketScheme}://${host}/api/pelta/live?ticket=${ticket}` });
  }));

  router.add('GET', '/api/pelta/users', authorized((req, user) => {
    // The desktop sends the name lower-cased, the browser as typed; names keep the capitals
    // they were registered with, and match without regard to them.
    const q = normalizeUserName(req.query.get('q') ?? '');
    if (!USERNAME.test(q)) return error(400, 'Pelta user search is invalid.');
    const users = [...state.users.values()]
      .filter((u) => u.id !== user.id && !u.banned && normalizeUserName(u.username).startsWith(q))
      .sort((a, b) => a.username.localeCompare(b.username))
      .slice(0, 20)
      .map(publicUser);
    return ok({ users });
  }));

  router.add('PATCH', '/api/pelta/storage', authorized((req, user) => {
    const body = jsonBody<{ selectedNodeId?: unknown; stackLimitBytes?: unknown }>(req);
    const selected = body?.selectedNodeId;
    const limit = body?.stackLimitBytes;
    if (typeof selected !== 'string' || (selected !== 'public' && !canonicalId(selected)) ||
        typeof limit !== 'number' || !Number.isInteger(limit) || limit < 0)
      return error(400, 'Pelta storage settings are invalid.');
    const s = pelta.storageOf(user.id);
    s.selectedNodeId = selected === 'public' ? 'public' : canonicalId(selected)!;
    s.stackLimitBytes = limit;
    const evicted = pelta.evict(user.id);
    return ok({ evicted, storage: pelta.storageReply(user.id) });
  }));

  router.add('POST', '/api/pelta/deliveries', authorized((req, user) => {
    const body = jsonBody<Record<string, unknown>>(req);
    const id = typeof body?.id === 'string' ? canonicalId(body.id) : undefined;
    const nodeId = typeof body?.nodeId === 'string' ? canonicalId(body.nodeId) : undefined;
    const { preview, recipientUsername, sizeBytes, storage } = body ?? {};
    if (!id || !nodeId || typeof preview !== 'string' || typeof recipientUsername !== 'string' ||
        typeof sizeBytes !== 'number' || (storage !== 'private' && storage !== 'public'))
      return error(400, 'Pelta delivery is invalid.');
    const recipient = state.userByName(recipientUsername);
    if (!recipient || recipient.banned) return error(404, 'Pelta recipient was not found.');
    if (recipient.id === user.id) return error(400, 'Pelta messages cannot be sent to yourself.');
    if (pelta.messages.has(id)) return error(409, 'Pelta message already exists.');
    const message: PeltaMessage = {
      id,
      seq: ++pelta.seq,
      senderId: user.id,
      recipientId: recipient.id,
      nodeId,
      preview,
      sizeBytes,
      storage,
      createdAt: Date.now(),
      acknowledged: false,
      readAt: null,
      stacked: storage === 'private',
    };
    pelta.messages.set(id, message);
    const evicted = pelta.evict(user.id);
    live.push(recipient.id, { messageId: id, type: 'inbox' });
    return ok({ evicted, storage: pelta.storageReply(user.id) }, 201);
  }));

  router.add('DELETE', '/api/pelta/deliveries/:id', authorized((_req, user, params) => {
    const id = canonicalId(params.id ?? '');
    const m = id ? pelta.messages.get(id) : undefined;
    if (!m || m.recipientId !== user.id || m.acknowledged) return error(404, 'Pelta delivery was not found.');
    m.acknowledged = true;
    live.push(m.senderId, { messageIds: [m.id], status: 'delivered', type: 'receipts' });
    return ok({ ok: true });
  }));

  router.add('POST', '/api/pelta/read', authorized((req, user) => {
    const ids = jsonBody<{ messageIds?: unknown }>(req)?.messageIds;
    if (!isIdList(ids)) return error(400, 'Pelta read receipts are invalid.');
    const now = Date.now();
    const bySender = new Map<string, string[]>();
    for (const id of ids) {
      const m = pelta.messages.get(canonicalId(id)!);
      if (!m || m.recipientId !== user.id || m.readAt !== null) continue;
      m.readAt = now;
      bySender.set(m.senderId, [...(bySender.get(m.senderId) ?? []), m.id]);
    }
    for (const [senderId, messageIds] of bySender) live.push(senderId, { messageIds, status: 'read', type: 'receipts' });
    return ok({ ok: true });
  }));

  router.add('POST', '/api/pelta/deletions/ack', authorized((req, user) => {
    const ids = jsonBody<{ messageIds?: unknown }>(req)?.messageIds;
    if (!isIdList(ids)) return error(400, 'Pelta deletion receipts are invalid.');
    const done = new Set(ids.map((id) => canonicalId(id)));
    pelta.deletions.set(user.id, (pelta.deletions.get(user.id) ?? []).filter((d) => !done.has(d.messageId)));
    return ok({ ok: true });
  }));

  router.add('POST', '/api/pelta/conversation-deletions/ack', authorized((req, user) => {
    const names = jsonBody<{ peerUsernames?: unknown }>(req)?.peerUsernames;
    if (!Array.isArray(names) || names.length > 64 || !names.every((n) => typeof n === 'string' && USERNAME.test(n)))
      return error(400, 'Pelta conversation deletion receipts are invalid.');
    const done = new Set(names);
    pelta.conversationDeletions.set(
      user.id,
      (pelta.conversationDeletions.get(user.id) ?? []).filter((d) => !done.has(d.peerUsername)),
    );
    return ok({ ok: true });
  }));

  router.add('POST', '/api/pelta/cloud-cleanup', authorized((req, user) => {
    const ids = jsonBody<{ messageIds?: unknown }>(req)?.messageIds;
    if (!isIdList(ids)) return error(400, 'Pelta cleanup is invalid.');
    const done = new Set(ids.map((id) => canonicalId(id)));
    pelta.evicted.set(user.id, (pelta.evicted.get(user.id) ?? []).filter((e) => !done.has(e.id)));
    return ok({ ok: true });
  }));

  router.add('DELETE', '/api/pelta/messages/:id', authorized((req, user, params) => {
    const peerUsername = jsonBody<{ peerUsername?: unknown }>(req)?.peerUsername;
    const id = canonicalId(params.id ?? '');
    if (!id || typeof peerUsername !== 'string') return error(400, 'Pelta message deletion is invalid.');
    const peer = state.userByName(peerUsername);
    const m = pelta.messages.get(id);
    if (!m || !peer || ![m.senderId, m.recipientId].includes(user.id) || ![m.senderId, m.recipientId].includes(peer.id))
      return error(404, 'Pelta message was not found.');
    const evicted: Evicted[] = m.senderId === user.id && m.stacked ? [{ id: m.id, nodeId: m.nodeId, storage: m.storage }] : [];
    const other = pelta.removeMessage(m, user.id);
    live.push(other, { deletions: [{ messageId: m.id, senderId: m.senderId }], type: 'deletions' });
    return ok({ evicted, storage: pelta.storageReply(user.id) });
  }));

  router.add('DELETE', '/api/pelta/conversations/:username', authorized((_req, user, params) => {
    const peer = state.userByName(params.username ?? '');
    if (!peer) return error(404, 'Pelta user was not found.');
    const evicted: Evicted[] = [];
    for (const m of [...pelta.messages.values()]) {
      const between = (m.senderId === user.id && m.recipientId === peer.id) || (m.senderId === peer.id && m.recipientId === user.id);
      if (!between) continue;
      if (m.senderId === user.id && m.stacked) evicted.push({ id: m.id, nodeId: m.nodeId, storage: m.storage });
      pelta.messages.delete(m.id);
    }
    const told = (pelta.conversationDeletions.get(peer.id) ?? []).filter((d) => d.peerId !== user.id);
    told.push({ peerId: user.id, peerUsername: user.username });
    pelta.conversationDeletions.set(peer.id, told);
    live.push(peer.id, { deletions: [{ peerId: user.id, peerUsername: user.username }], type: 'conversation-deletions' });
    return ok({ evicted, storage: pelta.storageReply(user.id) });
  }));
}
