// Sarnet spaces at the service (/api/sarnet/): spaces with members, rooms, invites and
// storage tiers, joining by invite code, room routes and voice ICE servers.
import { randomBytes, randomUUID } from 'node:crypto';
import { error, jsonBody, ok, type DoubleRequest, type Reply, type Router } from '../router.ts';
import { isReply, type DoubleState, type DoubleUser } from '../state.ts';
import { canonicalUuid, nodeState } from './nodes.ts';
import { peltaLive } from './pelta-live.ts';
import { publicRoomNode } from './publicPool.ts';

export interface Invite {
  id: string;
  code: string | null;
  uses: number;
  maxUses: number;
  expiresAt: number | null;
}

export interface Tier {
  id: string;
  kind: 'private' | 'public';
  nodeId: string | null;
  limitBytes: number;
  usedBytes: number;
}

export interface Space {
  id: string;
  name: string;
  description: string;
  ownerId: string;
  memberIds: string[];
  rooms: { id: string; name: string }[];
  invites: Invite[];
  tiers: Tier[];
}

/** The public pool's share for one space: the "up to 1 GB" of the page's texts. */
const PUBLIC_LIMIT = 1024 * 1024 * 1024;

const CODE_LETTERS = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

/** An invite code in the service's form, SRN-XXXXX-XXXXX. */
export function inviteCode(): string {
  const part = () => Array.from(randomBytes(5), (b) => CODE_LETTERS[b % CODE_LETTERS.length]).join('');
  return `SRN-${part()}-${part()}`;
}

export class SarnetState {
  spaces = new Map<string, Space>();
  /** The voice ICE reply's fields when a test sets them. */
  voiceIce: { expiresAt?: number; iceServers?: unknown[] } = {};
  /** The public pool's size for a space. */
  publicLimitBytes = PUBLIC_LIMIT;
  /** When each user last asked for a space; settable, so a flow can show someone online. */
  lastSeen = new Map<string, number>();
  onlineWindowMs = 30_000;
}

export function sarnetState(state: DoubleState): SarnetState {
  return state.feature('sarnet', () => new SarnetState());
}

export function registerSarnetRoutes(router: Router, state: DoubleState): void {
  const sarnet = sarnetState(state);
  const nodes = nodeState(state);
  const live = peltaLive(state);

  const newInvite = (expiresInDays: number, maxUses: number): Invite => ({
    id: randomUUID(),
    code: inviteCode(),
    uses: 0,
    maxUses,
    expiresAt: expiresInDays > 0 ? Math.floor(Date.now() / 1000) + expiresInDays * 86400 : null,
  });

  const tierRecord = (tier: Tier): Record<string, unknown> => {
    const node = tier.nodeId ? nodes.nodes.get(tier.nodeId) : undefined;
    return {
      id: tier.id,
      kind: tier.kind,
      nodeId: tier.nodeId,
      deviceName: tier.kind === 'public' ? 'Public storage' : (node?.deviceName ?? null),
      online: tier.kind === 'public' ? true : (node?.online ?? false),
      usedBytes: tier.usedBytes,
      limitBytes: tier.limitBytes,
    };
  };

  const spaceRecord = (space: Space, user: DoubleUser): Record<string, unknown> => {
    const first = space.tiers[0];
    return {
      id: space.id,
      name: space.name,
      description: space.description,
      role: space.ownerId === user.id ? 'owner' : 'member',
      storage: {
        kind: first?.kind ?? 'public',
        limitBytes: space.tiers.reduce((n, t) => n + t.limitBytes, 0),
        usedBytes: space.tiers.reduce((n, t) => n + t.usedBytes, 0),
      },
    };
  };

  const detailRecord = (space: Space, user: DoubleUser): Record<string, unknown> => ({
    id: space.id,
    name: space.name,
    description: space.description,
    role: space.ownerId === user.id ? 'owner' : 'member',
    owner: { username: state.users.get(space.ownerId)?.username ?? '' },
    storage: { online: space.tiers.some((t) => tierRecord(t).online === true) },
    members: space.memberIds.map((id) => ({
      id,
      username: state.users.get(id)?.username ?? '',
      role: id === space.ownerId ? 'owner' : 'member',
      // Connected (the messaging socket every signed-in page holds open), or recently asked.
      online: live.connected(id) > 0 || Date.now() - (sarnet.lastSeen.get(id) ?? -Infinity) < sarnet.onlineWindowMs,
      self: id === user.id,
    })),
    rooms: space.rooms,
    invites: space.ownerId === user.id ? space.invites : [],
    nodes: space.tiers.map(tierRecord),
  });

  /** A space the user belongs to (or owns, when `owner`), or the reply to send. */
  const findSpace = (req: DoubleRequest, id: string, owner = false): { user: DoubleUser; space: Space } | Reply => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    sarnet.lastSeen.set(user.id, Date.now());
    const space = sarnet.spaces.get(id);
    if (!space || !space.memberIds.includes(user.id)) return error(404, 'Space not found.');
    if (owner && space.ownerId !== user.id) return error(403, 'Only the space owner can do that.');
    return { user, space };
  };

  /** A tier from the add-tier body, or the refusal. */
  const makeTier = (user: DoubleUser, storage: unknown, nodeId: unknown, space?: Space): Tier | Reply => {
    if (storage === 'public') {
      if (space?.tiers.some((t) => t.kind === 'public')) return error(409, 'The space already uses public storage.');
      return { id: randomUUID(), kind: 'public', nodeId: null, limitBytes: sarnet.publicLimitBytes, usedBytes: 0 };
    }
    if (storage !== 'private') return error(400, 'Choose a storage location.');
    const id = typeof nodeId === 'string' ? canonicalUuid(nodeId) : undefined;
    const node = id ? nodes.nodes.get(id) : undefined;
    if (!node || node.ownerId !== user.id) return error(400, 'Choose one of your Dovrins.');
    if (space?.tiers.some((t) => t.nodeId === node.id)) return error(409, 'That Dovrin already serves this space.');
    return { id: randomUUID(), kind: 'private', nodeId: node.id, limitBytes: node.spaces.private.quotaBytes, usedBytes: 0 };
  };

  router.add('GET', '/api/sarnet/bootstrap', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const mine = [...sarnet.spaces.values()].filter((s) => s.memberIds.includes(user.id));
    const publicCreated = mine.some((s) => s.ownerId === user.id && s.tiers.some((t) => t.kind === 'public'));
    return ok({
      spaces: mine.map((s) => spaceRecord(s, user)),
      privateNodes: nodes.ownedBy(user).map((n) => ({
        nodeId: n.id,
        deviceName: n.deviceName,
        online: n.online,
        availableBytes: n.spaces.private.quotaBytes - n.spaces.private.usedBytes,
      })),
      publicOption: { alreadyCreated: publicCreated, available: !publicCreated, limitBytes: sarnet.publicLimitBytes },
    });
  });

  router.add('GET', '/api/sarnet/spaces/:id', (req, { id }) => {
    const found = findSpace(req, id);
    if (isReply(found)) return found;
    return ok({ detail: detailRecord(found.space, found.user) });
  });

  router.add('POST', '/api/sarnet/spaces', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const body = jsonBody<{ description?: unknown; name?: unknown; nodeId?: unknown; storage?: unknown }>(req);
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    if (name === '') return error(400, 'Space name cannot be empty.');
    const tier = makeTier(user, body?.storage, body?.nodeId);
    if (isReply(tier)) return tier;
    if (tier.kind === 'public') {
      const taken = [...sarnet.spaces.values()].some(
        (s) => s.ownerId === user.id && s.tiers.some((t) => t.kind === 'public'),
      );
      if (taken) return error(409, 'Your public space already exists.');
    }
    const invite = newInvite(7, 0);
    const space: Space = {
      id: randomUUID(),
      name,
      description: typeof body?.description === 'string' ? body.description : '',
      ownerId: user.id,
      memberIds: [user.id],
      rooms: [{ id: randomUUID(), name: 'general' }],
      invites: [invite],
      tiers: [tier],
    };
    sarnet.spaces.set(space.id, space);
    return ok({ space: spaceRecord(space, user), inviteCode: invite.code });
  });

  router.add('PATCH', '/api/sarnet/spaces/:id', (req, { id }) => {
    const found = findSpace(req, id, true);
    if (isReply(found)) return found;
    const body = jsonBody<{ description?: unknown; name?: unknown }>(req);
    const name = typeof body?.name === 'string' ? body.name.trim() : '';
    if (name === '') return error(400, 'Space name cannot be empty.');
    found.space.name = name;
    found.space.description = typeof body?.description === 'string' ? body.description : '';
    return ok({ space: spaceRecord(found.space, found.user) });
  });

  router.add('POST', '/api/sarnet/join', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const code = jsonBody<{ inviteCode?: unknown }>(req)?.inviteCode;
    for (const space of sarnet.spaces.values()) {
      const invite = typeof code === 'string' ? space.invites.find((i) => i.code === code) : undefined;
      if (!invite) continue;
      if (invite.expiresAt !== null && invite.expiresAt * 1000 <= Date.now()) break;
      if (invite.maxUses > 0 && invite.uses >= invite.maxUses) break;
      if (!space.memberIds.includes(user.id)) {
        space.memberIds.push(user.id);
        invite.uses += 1;
      }
      return ok({ space: spaceRecord(space, user) });
    }
    return error(404, 'This invite code is not valid.');
  });

  router.add('POST', '/api/sarnet/spaces/:id/invites', (req, { id }) => {
    const found = findSpace(req, id, true);
    if (isReply(found)) return found;
    const body = jsonBody<{ expiresInDays?: unknown; maxUses?: unknown }>(req);
    if (typeof body?.expiresInDays !== 'number' || typeof body.maxUses !== 'number')
      return error(400, 'Invite settings are invalid.');
    const invite = newInvite(body.expiresInDays, body.maxUses);
    found.space.invites.unshift(invite);
    return ok({ invite });
  });

  router.add('DELETE', '/api/sarnet/spaces/:id/invites/:inviteId', (req, { id, inviteId }) => {
    const found = findSpace(req, id, true);
    if (isReply(found)) return found;
    const before = found.space.invites.length;
    found.space.invites = found.space.invites.filter((i) => i.id !== inviteId);
    if (found.space.invites.length === before) return error(404, 'Invite not found.');
    return ok({ ok: true });
  });

  router.add('POST', '/api/sarnet/spaces/:id/nodes', (req, { id }) => {
    const found = findSpace(req, id, true);
    if (isReply(found)) return found;
    const body = jsonBody<{ nodeId?: unknown; storage?: unknown }>(req);
    const tier = makeTier(found.user, body?.storage, body?.nodeId, found.space);
    if (isReply(tier)) return tier;
    found.space.tiers.push(tier);
    return ok({ node: tierRecord(tier) });
  });

  router.add('PATCH', '/api/sarnet/spaces/:id/nodes', (req, { id }) => {
    const found = findSpace(req, id, true);
    if (isReply(found)) return found;
    const ids = jsonBody<{ tierIds?: unknown }>(req)?.tierIds;
    if (!Array.isArray(ids)) return error(400, 'Tier order is invalid.');
    const wanted = ids.map((t) => (typeof t === 'string' ? canonicalUuid(t) : undefined));
    const current = found.space.tiers;
    const sameSet =
      wanted.length === current.length &&
      new Set(wanted).size === wanted.length &&
      wanted.every((t) => current.some((c) => c.id === t));
    if (!sameSet) return error(400, 'The new order must name every tier once.');
    found.space.tiers = wanted.map((t) => current.find((c) => c.id === t)!);
    return ok({ nodes: found.space.tiers.map(tierRecord) });
  });

  router.add('DELETE', '/api/sarnet/spaces/:id/nodes/:tierId', (req, { id, tierId }) => {
    const found = findSpace(req, id, true);
    if (isReply(found)) return found;
    if (!found.space.tiers.some((t) => t.id === tierId)) return error(404, 'Tier not found.');
    if (found.space.tiers.length === 1) return error(409, 'A space needs at least one storage tier.');
    found.space.tiers = found.space.tiers.filter((t) => t.id !== tierId);
    return ok({ ok: true });
  });

  router.add('POST', '/api/sarnet/spaces/:id/rooms', (req, { id }) => {
    const found = findSpace(req, id, true);
    if (isReply(found)) return found;
    const name = jsonBody<{ name?: unknown }>(req)?.name;
    if (typeof name !== 'string' || name.trim() === '') return error(400, 'Room name cannot be empty.');
    const room = { id: randomUUID(), name: name.trim() };
    found.space.rooms.push(room);
    return ok({ room });
  });

  router.add('DELETE', '/api/sarnet/spaces/:id/rooms/:roomId', (req, { id, roomId }) => {
    const found = findSpace(req, id, true);
    if (isReply(found)) return found;
    if (!found.space.rooms.some((r) => r.id === roomId)) return error(404, 'Room not found.');
    found.space.rooms = found.space.rooms.filter((r) => r.id !== roomId);
    return ok({ ok: true });
  });

  router.add('GET', '/api/sarnet/spaces/:id/rooms/:roomId/route', (req, { id, roomId }) => {
    const found = findSpace(req, id);
    if (isReply(found)) return found;
    if (!found.space.rooms.some((r) => r.id === roomId)) return error(404, 'Room not found.');
    // A private tier's node hosts the rooms; a space on the public pool has them on a pool node.
    const host = found.space.tiers.find((t) => t.kind === 'private' && t.nodeId)?.nodeId ??
      (found.space.tiers.some((t) => t.kind === 'public') ? publicRoomNode(state, found.space.id) : undefined);
    if (!host) return error(409, 'No Dovrin hosts this room.');
    return ok({ nodeId: host, spaceId: found.space.id, roomId });
  });

  router.add('GET', '/api/sarnet/voice/ice', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    return ok({
      expiresAt: sarnet.voiceIce.expiresAt ?? Math.floor(Date.now() / 1000) + 86400,
      iceServers: sarnet.voiceIce.iceServers ?? [{ urls: ['stun:127.0.0.1:3478'] }],
    });
  });
}
