import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { startServiceDouble, type ServiceDouble } from '../server.ts';
import { nodeState } from './nodes.ts';
import { ONE_GIB, protectInvites, seedSpace, setOnline, useGibPublicPool } from './sarnetSeed.ts';

// The seeded spaces as the page reads them through the double's spaces routes.
let double: ServiceDouble;
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
});
afterAll(() => double.close());

function session(username: string) {
  const user = double.state.createUser(username, 'p'.repeat(43));
  const token = double.state.createSession(user, 'Chromium', true).token;
  const call = async (method: string, path: string, body?: unknown) => {
    const response = await fetch(double.url + path, {
      method,
      headers: { cookie: `quorlen_session=${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, json: (await response.json()) as Record<string, any> };
  };
  return { user, call };
}

describe('seeded spaces', () => {
  it('shows two rooms, a member who is not the owner, online flags and the 1 GB pool', async () => {
    const ana = session('Ana_seed');
    const bo = session('Bo_seed');
    const node = nodeState(double.state).add(ana.user, { deviceName: 'Desk', online: true });
    useGibPublicPool(double.state);
    const space = seedSpace(double.state, { name: 'Circle', owner: ana.user, members: [bo.user], rooms: ['general', 'design'], tiers: [node.id] });
    setOnline(double.state, bo.user, true);
    const boot = await ana.call('GET', '/api/sarnet/bootstrap');
    expect(boot.json.publicOption.limitBytes).toBe(ONE_GIB);
    const seen = await bo.call('GET', `/api/sarnet/spaces/${space.id}`);
    expect(seen.json.detail.role).toBe('member');
    expect(seen.json.detail.rooms.map((r: { name: string }) => r.name)).toEqual(['general', 'design']);
    expect(seen.json.detail.members.map((m: { online: boolean }) => m.online)).toEqual([false, true]);
    const route = await bo.call('GET', `/api/sarnet/spaces/${space.id}/rooms/${space.rooms[1].id}/route`);
    expect(route.json.nodeId).toBe(node.id);
  });

  it('sends protected invites without a code, and a null code joins nothing', async () => {
    const ana = session('Ana_prot');
    const eve = session('Eve_prot');
    const node = nodeState(double.state).add(ana.user, { deviceName: 'Desk', online: true });
    const space = seedSpace(double.state, { name: 'Quiet', owner: ana.user, tiers: [node.id], invites: [{ maxUses: 3 }] });
    protectInvites(space);
    const detail = await ana.call('GET', `/api/sarnet/spaces/${space.id}`);
    expect(detail.json.detail.invites[0].code).toBeNull();
    for (const inviteCode of [null, undefined, 0]) {
      expect((await eve.call('POST', '/api/sarnet/join', { inviteCode })).status).toBe(404);
    }
    expect(space.memberIds).toEqual([ana.user.id]);
  });
});
