import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { applyRunOptions, parseRunOptions } from './runOptions.ts';
import { startServiceDouble, type ServiceDouble } from './server.ts';
import { nodeHosts } from './routes/nodeHosts.ts';
import { PUBLIC_POOL_NODE_ID } from './routes/publicPool.ts';
import { nodeState } from './routes/nodes.ts';
import { strellState } from './routes/strell.ts';

// The double as the run command starts it, met by new users with nothing set up by a test:
// the public pool is served, a public space has rooms, names are found whatever their case,
// and the superadmin switch holds for an account registered after it.
let double: ServiceDouble;
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';
const PROOF = 'p'.repeat(43);

async function api(token: string | null, method: string, path: string, body?: unknown) {
  const response = await fetch(`${double.url}${path}`, {
    method,
    headers: { ...(token ? { authorization: `Bearer ${token}` } : {}), 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: (await response.json()) as Record<string, any> };
}

async function register(username: string): Promise<{ token: string; role: string }> {
  const reply = await api(null, 'POST', '/api/auth/desktop/register', { username, passwordProof: PROOF, deviceName: 'Test desk' });
  expect(reply.status).toBe(200);
  return { token: reply.body.sessionToken as string, role: reply.body.user.role as string };
}

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
  await applyRunOptions(double.state, parseRunOptions(['--demo', '--superadmin', 'Root_Admin']));
});
afterAll(() => double.close());

describe('the run command\'s double', () => {
  it.each([
    [[], {}, { demo: false, superadmins: [] }],
    [['--demo', '--superadmin', 'ann', '--superadmin=Bo'], {}, { demo: true, superadmins: ['ann', 'Bo'] }],
    [[], { QUORLEN_DOUBLE_DEMO: '1' }, { demo: true, superadmins: [] }],
  ])('reads %j', (args, env, expected) => {
    expect(parseRunOptions(args, env)).toEqual(expected);
  });

  it.each([
    [['--superadmin'], '--superadmin needs a user name.'],
    [['--superadmin', '--demo'], '--superadmin needs a user name.'],
    [['--demo', '--port=1'], 'Unknown option --port=1. Options: --demo, --superadmin NAME.'],
  ])('refuses %j', (args, sentence) => {
    expect(() => parseRunOptions(args)).toThrow(sentence);
  });

  it('makes the named account superadmin as it registers, whatever the case of the name', async () => {
    expect((await register('root_admin')).role).toBe('superadmin');
    expect((await register('someone_else')).role).toBe('user');
  });

  it('offers public storage on a node it serves, with room, and gives tickets for it', async () => {
    const { token } = await register('new_writer');
    const figures = await api(token, 'GET', '/api/strell/public-storage');
    expect(figures.body).toMatchObject({ limitBytes: 1024 ** 3, usedBytes: 0, reservedBytes: 0 });
    const [candidate] = figures.body.nodeCandidates as Array<{ nodeId: string; availableBytes: number }>;
    expect(candidate!.availableBytes).toBeGreaterThan(1024 ** 3);
    const access = await api(token, 'POST', `/api/nodes/${candidate!.nodeId}/access`);
    expect(access.status).toBe(200);
    const host = nodeHosts(double.state).hosts.get(candidate!.nodeId)!;
    const status = await fetch(`${host.origin('lan')}/v1/status`, { headers: { authorization: `Bearer ${access.body.ticket as string}` } });
    expect(status.status).toBe(200);
    expect(((await status.json()) as { nodeId: string }).nodeId).toBe(PUBLIC_POOL_NODE_ID);
  });

  it('routes the room of a space on the public pool to a pool node, where both members chat', async () => {
    const owner = await register('Space_Owner');
    const guest = await register('space_guest');
    const bootstrap = await api(owner.token, 'GET', '/api/sarnet/bootstrap');
    expect(bootstrap.body.publicOption).toEqual({ alreadyCreated: false, available: true, limitBytes: 1024 ** 3 });
    const created = await api(owner.token, 'POST', '/api/sarnet/spaces', { name: 'Open club', description: '', storage: 'public' });
    const spaceId = created.body.space.id as string;
    await api(guest.token, 'POST', '/api/sarnet/join', { inviteCode: created.body.inviteCode });
    const detail = await api(owner.token, 'GET', `/api/sarnet/spaces/${spaceId}`);
    const roomId = detail.body.detail.rooms[0].id as string;
    const host = nodeHosts(double.state).hosts.get(PUBLIC_POOL_NODE_ID)!;
    const roomCall = async (token: string, method: string, rest: string, body?: unknown) => {
      const access = await api(token, 'POST', `/api/nodes/${PUBLIC_POOL_NODE_ID}/access`);
      return fetch(`${host.origin('lan')}/v1/sarnet/spaces/${spaceId}/rooms/${roomId}/messages${rest}`, {
        method,
        headers: {
          authorization: `Bearer ${access.body.ticket as string}`,
          'content-type': 'application/json',
          'x-tessavine-sarnet-room': roomId,
          'x-tessavine-sarnet-space': spaceId,
        },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
    };
    for (const [who, text] of [[owner, 'hello from the owner'], [guest, 'hello back']] as const) {
      const route = await api(who.token, 'GET', `/api/sarnet/spaces/${spaceId}/rooms/${roomId}/route`);
      expect(route.body).toEqual({ nodeId: PUBLIC_POOL_NODE_ID, spaceId, roomId });
      expect((await roomCall(who.token, 'POST', '', { body: text })).status).toBe(201);
    }
    const page = (await (await roomCall(guest.token, 'GET', '?limit=10')).json()) as { messages: Array<{ author: string; body: string }> };
    expect(page.messages.map((m) => `${m.author}: ${m.body}`)).toEqual(['space_guest: hello back', 'Space_Owner: hello from the owner']);
  });

  it('gives every new account a served node of its own that lends public space, as an installed host', async () => {
    const { token } = await register('Node_Owner');
    const other = await register('node_neighbour');
    const listed = await api(token, 'GET', '/api/nodes');
    expect(listed.body.nodes).toHaveLength(1);
    const node = listed.body.nodes[0] as Record<string, any>;
    expect(node).toMatchObject({
      deviceName: 'This computer',
      online: true,
      quotaBytes: 16 * 1024 ** 3,
      usedBytes: 0,
      spaces: { private: { quotaBytes: 8 * 1024 ** 3, usedBytes: 0 }, public: { quotaBytes: 8 * 1024 ** 3, usedBytes: 0 } },
      policy: { allowDownloads: true, allowUploads: true, chargingOnly: false, ownerOnly: false, wifiOnly: false },
      metrics: { appVersion: '0.2.6', androidSdk: null },
      localAddresses: ['127.0.0.1'],
      observedAddress: null,
    });
    const otherNodes = (await api(other.token, 'GET', '/api/nodes')).body.nodes as Array<{ id: string }>;
    expect(otherNodes.map((n) => n.id)).not.toContain(node.id);

    // The pool's node comes first; the user's node is offered after it with its public room.
    const candidates = (await api(token, 'GET', '/api/strell/public-storage')).body.nodeCandidates as Array<{ nodeId: string; availableBytes: number }>;
    expect(candidates[0]!.nodeId).toBe(PUBLIC_POOL_NODE_ID);
    expect(candidates).toContainEqual({ nodeId: node.id, availableBytes: 8 * 1024 ** 3 });

    // Its host answers on the port the record names, for the ticket the service issues.
    const access = await api(token, 'POST', `/api/nodes/${node.id as string}/access`);
    expect(access.body.candidates).toEqual([{ kind: 'lan', address: '127.0.0.1', port: node.port }]);
    const status = await fetch(`http://127.0.0.1:${node.port as number}/v1/status`, {
      headers: { authorization: `Bearer ${access.body.ticket as string}` },
    });
    expect(status.status).toBe(200);

    // A browser-mode registration gets one too, already listed in its reply's wake.
    const browser = await fetch(`${double.url}/api/auth/register`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ username: 'browser_owner', passwordProof: PROOF }),
    });
    const cookie = (browser.headers.get('set-cookie') ?? '').split(';')[0]!;
    const browserNodes = await fetch(`${double.url}/api/nodes`, { headers: { cookie } });
    expect(((await browserNodes.json()) as { nodes: Array<{ online: boolean }> }).nodes).toMatchObject([{ online: true }]);

    // A node the owner stops lending leaves the candidates.
    nodeState(double.state).nodes.get(node.id as string)!.policy.allowUploads = false;
    const after = (await api(token, 'GET', '/api/strell/public-storage')).body.nodeCandidates as Array<{ nodeId: string }>;
    expect(after.map((c) => c.nodeId)).not.toContain(node.id);
  });

  it('seeds no node for a new account without --demo', async () => {
    const plain = await startServiceDouble({ port: 0, certDir });
    try {
      await applyRunOptions(plain.state, parseRunOptions([]));
      const reply = await fetch(`${plain.url}/api/auth/desktop/register`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ username: 'plain_user', passwordProof: PROOF, deviceName: 'Test desk' }),
      });
      const token = ((await reply.json()) as { sessionToken: string }).sessionToken;
      const nodes = await fetch(`${plain.url}/api/nodes`, { headers: { authorization: `Bearer ${token}` } });
      expect(((await nodes.json()) as { nodes: unknown[] }).nodes).toEqual([]);
      expect(strellState(plain.state).figures(plain.state.userBySignInName('plain_user')!).nodeCandidates).toEqual([
        { nodeId: PUBLIC_POOL_NODE_ID, availableBytes: 16 * 1024 ** 3 },
      ]);
    } finally {
      await plain.close();
    }
  });

  it('finds a name registered with capitals, whatever the case of the query', async () => {
    const { token } = await register('searcher');
    await register('Auditor_two');
    for (const q of ['auditor_t', 'Auditor_T']) {
      const found = await api(token, 'GET', `/api/pelta/users?q=${q}`);
      expect((found.body.users as Array<{ username: string }>).map((u) => u.username)).toEqual(['Auditor_two']);
    }
  });
});
