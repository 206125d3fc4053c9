import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { startServiceDouble, type ServiceDouble } from '../server.ts';
import { nodeState } from './nodes.ts';
import { nodeHosts, type NodeHost } from './nodeHosts.ts';
import { sarnetState } from './sarnet.ts';
import { PEER_STALE_MS, sarnetRoomState } from './sarnetRooms.ts';

// The room protocol on the double's node hosts, spoken directly with fetch.
let double: ServiceDouble;
let host: NodeHost;
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';
const tokens: Record<string, string> = {};
let spaceId = '';
let roomId = '';

async function api(who: string, method: string, path: string, body?: unknown) {
  const response = await fetch(`${double.url}${path}`, {
    method,
    headers: { authorization: `Bearer ${tokens[who]}`, 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: (await response.json()) as Record<string, unknown> };
}

async function room(who: string, method: string, rest: string, body?: unknown, headers: Record<string, string> = {}, signal?: AbortSignal) {
  const access = await api(who, 'POST', `/api/nodes/${host.nodeId}/access`);
  if (access.status !== 200) return { status: access.status, body: access.body };
  const response = await fetch(`${host.origin('lan')}/v1/sarnet/spaces/${spaceId}/rooms/${roomId}${rest}`, {
    method,
    headers: {
      authorization: `Bearer ${access.body.ticket as string}`,
      'x-tessavine-sarnet-room': roomId,
      'x-tessavine-sarnet-space': spaceId,
      'content-type': 'application/json',
      ...headers,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const text = await response.text();
  return { status: response.status, body: (text ? JSON.parse(text) : {}) as Record<string, any> };
}

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
  for (const name of ['owner', 'member', 'outsider']) {
    const user = double.state.createUser(name, 'p'.repeat(43));
    tokens[name] = double.state.createSession(user, 'test').token;
  }
  const owner = [...double.state.users.values()].find((u) => u.username === 'owner')!;
  const node = nodeState(double.state).add(owner);
  host = await nodeHosts(double.state).start(node.id, ['lan']);
  const created = await api('owner', 'POST', '/api/sarnet/spaces', { name: 'Club', description: '', storage: 'private', nodeId: node.id });
  spaceId = (created.body.space as { id: string }).id;
  roomId = sarnetState(double.state).spaces.get(spaceId)!.rooms[0]!.id;
  await api('member', 'POST', '/api/sarnet/join', { inviteCode: created.body.inviteCode });
});
afterAll(() => double.close());

describe('room protocol on the node hosts', () => {
  it('gives members access to the hosting node and refuses others or mismatched headers', async () => {
    expect((await room('member', 'GET', '/messages?limit=5')).status).toBe(200);
    expect((await room('outsider', 'GET', '/messages?limit=5')).status).toBe(404);
    expect((await room('member', 'GET', '/messages?limit=5', undefined, { 'x-tessavine-sarnet-room': 'other' })).status).toBe(400);
  });

  it('pages messages newest first with an opaque cursor, and lets the author or the owner delete', async () => {
    const members = [...double.state.users.values()];
    const r = sarnetRoomState(double.state).room(host.nodeId, spaceId, roomId);
    sarnetRoomState(double.state).seed(r, members.find((u) => u.username === 'owner')!, ['m1', 'm2', 'm3']);
    const posted = await room('member', 'POST', '/messages', { body: 'hello <b>' });
    expect(posted.body.message).toMatchObject({ author: 'member', body: 'hello <b>' });
    const first = await room('member', 'GET', '/messages?limit=2');
    expect(first.body.messages.map((m: { body: string }) => m.body)).toEqual(['hello <b>', 'm3']);
    const second = await room('member', 'GET', `/messages?limit=2&cursor=${first.body.nextCursor}`);
    expect(second.body.messages.map((m: { body: string }) => m.body)).toEqual(['m2', 'm1']);
    expect(second.body.nextCursor).toBeNull();
    const owners = first.body.messages[1].id;
    expect((await room('member', 'DELETE', `/messages/${owners}`)).status).toBe(403);
    expect((await room('owner', 'DELETE', `/messages/${posted.body.message.id}`)).status).toBe(200);
  });

  it('hands each peer the signals addressed to it after its cursor, and drops peers that stop syncing', async () => {
    const a = await room('owner', 'POST', '/voice/join', { peerId: 'peer-a' });
    const b = await room('member', 'POST', '/voice/join', { peerId: 'peer-b' });
    expect(b.body.participants).toEqual([
      { peerId: 'peer-a', username: 'owner' },
      { peerId: 'peer-b', username: 'member' },
    ]);
    expect((await room('member', 'POST', '/voice/signals', { payload: '{}', peerId: 'peer-a', toPeerId: 'peer-b', type: 'offer' })).status).toBe(403);
    await room('owner', 'POST', '/voice/signals', { payload: '{"sdp":1}', peerId: 'peer-a', toPeerId: 'peer-b', type: 'offer' });
    const synced = await room('member', 'GET', `/voice/sync?after=${b.body.cursor}&peerId=peer-b`);
    expect(synced.body.signals).toEqual([{ fromPeerId: 'peer-a', type: 'offer', payload: '{"sdp":1}' }]);
    expect((await room('owner', 'GET', `/voice/sync?after=${synced.body.cursor}&peerId=peer-a`)).body.signals).toEqual([]);
    expect(a.status).toBe(200);

    const state = sarnetRoomState(double.state);
    state.staleMs = 0;
    await new Promise((r) => setTimeout(r, 5));
    expect((await room('member', 'GET', '/voice/peek')).body.participants).toEqual([]);
    state.staleMs = PEER_STALE_MS;
    // Back after being dropped, a peer is not handed the offer it took before again.
    const back = await room('member', 'POST', '/voice/join', { peerId: 'peer-b' });
    expect(back.body).toMatchObject({ participants: [{ peerId: 'peer-b', username: 'member' }], signals: [] });
    await room('member', 'DELETE', '/voice/leave?peerId=peer-b');
  });

  it('takes a join whose reply it then loses, and a leave removes that peer', async () => {
    sarnetRoomState(double.state).loseJoinReplies = 1;
    await expect(room('member', 'POST', '/voice/join', { peerId: 'ghost' }, {}, AbortSignal.timeout(300))).rejects.toThrow();
    expect((await room('owner', 'GET', '/voice/peek')).body.participants).toEqual([{ peerId: 'ghost', username: 'member' }]);
    await room('member', 'DELETE', '/voice/leave?peerId=ghost');
    expect((await room('owner', 'GET', '/voice/peek')).body.participants).toEqual([]);
  });

  it('takes an answer it was told to drop and never hands it out; held signals go out in order once released', async () => {
    const state = sarnetRoomState(double.state);
    const a = await room('owner', 'POST', '/voice/join', { peerId: 'peer-c' });
    await room('member', 'POST', '/voice/join', { peerId: 'peer-d' });
    const signal = (type: string, payload: string) => ({ payload, peerId: 'peer-d', toPeerId: 'peer-c', type });
    state.dropAnswers = 1;
    expect(await room('member', 'POST', '/voice/signals', signal('answer', '{"n":1}'))).toEqual({ status: 201, body: { ok: true } });
    await room('member', 'POST', '/voice/signals', signal('answer', '{"n":2}'));
    expect([state.dropAnswers, state.droppedAnswers]).toEqual([0, 1]);
    const synced = await room('owner', 'GET', `/voice/sync?after=${a.body.cursor}&peerId=peer-c`);
    expect(synced.body.signals).toEqual([{ fromPeerId: 'peer-d', type: 'answer', payload: '{"n":2}' }]);

    state.holdSignals = true;
    await room('member', 'POST', '/voice/signals', signal('offer', '{"n":3}'));
    await room('member', 'POST', '/voice/signals', signal('ice', '{"n":4}'));
    const held = await room('owner', 'GET', `/voice/sync?after=${synced.body.cursor}&peerId=peer-c`);
    expect(held.body).toMatchObject({ cursor: synced.body.cursor, signals: [] });
    // A re-join while held starts from where the peer last was, as it does afterwards.
    expect((await room('owner', 'POST', '/voice/join', { peerId: 'peer-c' })).body.signals).toEqual([]);
    state.holdSignals = false;
    const released = await room('owner', 'GET', `/voice/sync?after=${held.body.cursor}&peerId=peer-c`);
    expect(released.body.signals.map((s: { payload: string }) => s.payload)).toEqual(['{"n":3}', '{"n":4}']);
    await room('owner', 'DELETE', '/voice/leave?peerId=peer-c');
    await room('member', 'DELETE', '/voice/leave?peerId=peer-d');
  });
});
