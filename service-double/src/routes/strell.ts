// Strell likes, feed nodes, public storage reservations and profile pointers.
import { randomUUID } from 'node:crypto';
import { error, jsonBody, ok, type Router } from '../router.ts';
import { isReply, type DoubleState, type DoubleUser } from '../state.ts';
import { nodeRecord, nodeState } from './nodes.ts';
import { PUBLIC_POOL_NODE_ID } from './publicPool.ts';

interface Reservation {
  id: string;
  userId: string;
  nodeId: string;
  bytes: number;
  expiresAt: number;
  kind: 'post' | 'profile';
  committedPostId?: string;
}

interface ProfilePointer {
  nodeId: string;
  profileFileId: string;
  profileSize: number;
  avatarFileId: string | null;
  avatarMimeType: string | null;
  avatarSize: number;
  bannerFileId: string | null;
  bannerMimeType: string | null;
  bannerSize: number;
  updatedAt: number;
}

const GiB = 1024 * 1024 * 1024;

export class StrellState {
  /** Post key (space:nodeId:postId) → users who like it. */
  likes = new Map<string, Set<string>>();
  /** Storage nodes that carry the public feed. */
  feedNodeIds: string[] = [];
  /** Like changes answered with the state opposite to the one sent, for this many requests. */
  confirmOtherLikes = 0;
  /** Public nodes that can take new content, with their free bytes: the double's own pool. */
  publicNodes: Array<{ nodeId: string; availableBytes: number }> = [{ nodeId: PUBLIC_POOL_NODE_ID, availableBytes: 16 * GiB }];
  /**
   * Nodes of accounts that lend their public space to the pool, after the service's own;
   * each is offered while its host can take content, with the room its public space has left.
   */
  lentNodeIds: string[] = [];
  /** The room a lent node can still take, or null while it cannot take content. */
  lentRoom: (nodeId: string) => number | null = () => null;
  /** Each user's public allowance, the "1 GB" the page's texts state. */
  limitBytes = GiB;
  /** Seconds a reservation lives before it is renewed. */
  reservationSeconds = 600;
  reservations = new Map<string, Reservation>();
  /** Committed public posts: "nodeId/postId" → bytes and owner. */
  committed = new Map<string, { userId: string; bytes: number }>();
  profiles = new Map<string, ProfilePointer>();
  /** Scripted refusals of the public storage steps: how many of the next requests to refuse. */
  refuse = { reserve: 0, renew: 0, commit: 0 };
  /** Reservation ids in the order they were renewed. */
  renewals: string[] = [];

  expire(now = Date.now() / 1000): void {
    for (const [id, r] of this.reservations) if (r.expiresAt <= now) this.reservations.delete(id);
  }

  figures(user: DoubleUser) {
    this.expire();
    let usedBytes = 0;
    for (const c of this.committed.values()) if (c.userId === user.id) usedBytes += c.bytes;
    let reservedBytes = 0;
    for (const r of this.reservations.values())
      if (r.userId === user.id && r.kind === 'post') reservedBytes += r.bytes;
    return { limitBytes: this.limitBytes, nodeCandidates: this.candidates(), reservedBytes, usedBytes };
  }

  /** The public nodes that can take new content, in the order they are to be tried. */
  candidates(): Array<{ nodeId: string; availableBytes: number }> {
    const lent = this.lentNodeIds.flatMap((nodeId) => {
      const availableBytes = this.lentRoom(nodeId);
      return availableBytes !== null && availableBytes > 0 ? [{ nodeId, availableBytes }] : [];
    });
    return [...this.publicNodes, ...lent];
  }
}

const nowSeconds = (): number => Math.floor(Date.now() / 1000);

export function strellState(state: DoubleState): StrellState {
  return state.feature('strell', () => new StrellState());
}

function likeState(s: StrellState, user: DoubleUser, t: { nodeId: string; postId: string; space: string }) {
  const set = s.likes.get(`${t.space}:${t.nodeId}:${t.postId}`) ?? new Set<string>();
  return { likeCount: set.size, liked: set.has(user.id), nodeId: t.nodeId, postId: t.postId, space: t.space };
}

export function registerStrellRoutes(router: Router, state: DoubleState): void {
  const s = strellState(state);
  // The public pool's nodes take everyone's posts, so everyone gets tickets for them.
  nodeState(state).accessGrants.push(
    (_user, nodeId) => s.publicNodes.some((n) => n.nodeId === nodeId) || s.lentNodeIds.includes(nodeId),
  );
  s.lentRoom = (nodeId) => {
    const node = nodeState(state).nodes.get(nodeId);
    if (!node || !node.online || !node.policy.allowUploads) return null;
    return Math.max(0, node.spaces.public.quotaBytes - node.spaces.public.usedBytes);
  };

  router.add('PUT', '/api/strell/likes', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const b = jsonBody<{ liked: boolean; nodeId: string; postId: string; space: string }>(req);
    if (!b) return error(400, 'The like request is invalid.');
    const key = `${b.space}:${b.nodeId}:${b.postId}`;
    const set = s.likes.get(key) ?? new Set<string>();
    if (s.confirmOtherLikes > 0) {
      s.confirmOtherLikes -= 1;
      return ok(likeState(s, user, b));
    }
    if (b.liked) set.add(user.id);
    else set.delete(user.id);
    s.likes.set(key, set);
    return ok(likeState(s, user, b));
  });

  router.add('POST', '/api/strell/likes/query', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const b = jsonBody<{ posts: Array<{ nodeId: string; postId: string; space: string }> }>(req);
    if (!b || !Array.isArray(b.posts)) return error(400, 'The like query is invalid.');
    return ok({ likes: b.posts.map((p) => likeState(s, user, p)) });
  });

  router.add('GET', '/api/strell/nodes', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    return ok({ nodeIds: s.feedNodeIds });
  });

  router.add('GET', '/api/strell/bootstrap', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const nodes = nodeState(state).ownedBy(user).map(nodeRecord);
    return ok({ nodeIds: s.feedNodeIds, nodes, publicStorage: s.figures(user) });
  });

  router.add('GET', '/api/strell/public-storage', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    return ok(s.figures(user));
  });

  router.add('POST', '/api/strell/public-storage/reservations', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const b = jsonBody<{ bytes: number; nodeId: string }>(req);
    if (!b) return error(400, 'The reservation request is invalid.');
    if (s.refuse.reserve > 0) {
      s.refuse.reserve -= 1;
      return error(409, 'Public storage is not taking reservations right now.');
    }
    const figures = s.figures(user);
    if (figures.usedBytes + figures.reservedBytes + b.bytes > s.limitBytes)
      return error(409, 'Your public storage allowance is used up.');
    const node = s.candidates().find((n) => n.nodeId === b.nodeId);
    if (!node || node.availableBytes < b.bytes) return error(409, 'The storage node cannot take this content.');
    const r: Reservation = {
      id: randomUUID(),
      userId: user.id,
      nodeId: b.nodeId,
      bytes: b.bytes,
      expiresAt: nowSeconds() + s.reservationSeconds,
      kind: 'post',
    };
    s.reservations.set(r.id, r);
    return ok({ expiresAt: r.expiresAt, reservationId: r.id });
  });

  const ownReservation = (id: string, user: DoubleUser, kind: Reservation['kind']) => {
    s.expire();
    const r = s.reservations.get(id);
    return r && r.userId === user.id && r.kind === kind ? r : undefined;
  };

  router.add('PATCH', '/api/strell/public-storage/reservations/:id', (req, p) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const r = ownReservation(p.id, user, 'post');
    if (!r) return error(404, 'The reservation has expired.');
    const b = jsonBody<{ renew?: boolean; postId?: string }>(req) ?? {};
    if (b.renew === true) {
      s.renewals.push(r.id);
      if (s.refuse.renew > 0) {
        s.refuse.renew -= 1;
        return error(409, 'The reservation cannot be renewed.');
      }
      r.expiresAt = nowSeconds() + s.reservationSeconds;
      return ok({ expiresAt: r.expiresAt, reservationId: r.id });
    }
    if (typeof b.postId !== 'string') return error(400, 'The reservation update is invalid.');
    if (s.refuse.commit > 0) {
      s.refuse.commit -= 1;
      return error(409, 'The reservation could not be committed.');
    }
    s.reservations.delete(r.id);
    s.committed.set(`${r.nodeId}/${b.postId}`, { userId: user.id, bytes: r.bytes });
    return ok({ ok: true, postId: b.postId });
  });

  router.add('DELETE', '/api/strell/public-storage/reservations/:id', (req, p) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    if (!ownReservation(p.id, user, 'post')) return error(404, 'The reservation has expired.');
    s.reservations.delete(p.id);
    return ok({ ok: true });
  });

  router.add('DELETE', '/api/strell/public-storage/posts/:node/:post', (req, p) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const key = `${p.node}/${p.post}`;
    const c = s.committed.get(key);
    if (!c || c.userId !== user.id) return error(404, 'The post is not stored on the public storage.');
    s.committed.delete(key);
    return ok({ ok: true });
  });

  router.add('GET', '/api/profile', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    return ok({ profile: s.profiles.get(user.id) ?? null });
  });

  router.add('GET', '/api/profile/directory', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const profiles = req.query.getAll('username').flatMap((username) => {
      const u = state.userByName(username);
      const profile = u ? s.profiles.get(u.id) : undefined;
      // Entries are flat: the pointer's fields beside the name.
      return profile ? [{ ...profile, username }] : [];
    });
    return ok({ profiles });
  });

  router.add('POST', '/api/profile/reservations', (req) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const b = jsonBody<{ bytes: number; nodeId: string }>(req);
    if (!b) return error(400, 'The reservation request is invalid.');
    const r: Reservation = {
      id: randomUUID(),
      userId: user.id,
      nodeId: b.nodeId,
      bytes: b.bytes,
      expiresAt: nowSeconds() + s.reservationSeconds,
      kind: 'profile',
    };
    s.reservations.set(r.id, r);
    return ok({ expiresAt: r.expiresAt, reservationId: r.id });
  });

  router.add('PATCH', '/api/profile/reservations/:id', (req, p) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    const r = ownReservation(p.id, user, 'profile');
    if (!r) return error(404, 'The reservation has expired.');
    const b = jsonBody<Omit<ProfilePointer, 'nodeId' | 'updatedAt'>>(req);
    if (!b || typeof b.profileFileId !== 'string') return error(400, 'The profile is invalid.');
    s.reservations.delete(r.id);
    const previous = s.profiles.get(user.id) ?? null;
    const profile: ProfilePointer = { ...b, nodeId: r.nodeId, updatedAt: nowSeconds() };
    s.profiles.set(user.id, profile);
    return ok({ previous, profile });
  });

  router.add('DELETE', '/api/profile/reservations/:id', (req, p) => {
    const user = state.requireUser(req);
    if (isReply(user)) return user;
    if (!ownReservation(p.id, user, 'profile')) return error(404, 'The reservation has expired.');
    s.reservations.delete(p.id);
    return ok({ ok: true });
  });
}
