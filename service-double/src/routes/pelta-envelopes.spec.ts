import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { startServiceDouble, type ServiceDouble } from '../server.ts';
import { nodeState } from './nodes.ts';
import { nodeHosts, type NodeHost } from './nodeHosts.ts';
import { strellState } from './strell.ts';

// Pelta envelopes on the double's node hosts, and the public space's reservation rule.
let double: ServiceDouble;
let host: NodeHost;
let ticket: string;
let nodeId: string;
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
  const user = double.state.createUser('envowner', 'e'.repeat(43));
  const token = double.state.createSession(user, 'test').token;
  nodeId = nodeState(double.state).add(user, { quotaBytes: 1 << 20 }).id;
  host = await nodeHosts(double.state).start(nodeId, ['lan']);
  const access = await fetch(`${double.url}/api/nodes/${nodeId}/access`, { method: 'POST', headers: { authorization: `Bearer ${token}` } });
  ticket = ((await access.json()) as { ticket: string }).ticket;
  strellState(double.state).reservations.set('res-open', { id: 'res-open', userId: user.id, nodeId, bytes: 100, expiresAt: Date.now() / 1000 + 600, kind: 'post' });
});
afterAll(() => double.close());

async function toNode(method: string, path: string, body?: unknown, headers: Record<string, string> = {}) {
  const response = await fetch(host.origin('lan') + path, {
    method,
    headers: { authorization: `Bearer ${ticket}`, 'content-type': 'application/json', ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: (await response.json().catch(() => null)) as Record<string, unknown> | null };
}

describe('Pelta envelopes on a node host', () => {
  it.each<{ space: string; base: string; headers: Record<string, string> }>([
    { space: 'private', base: '/v1/pelta/envelopes', headers: {} },
    { space: 'public', base: '/v1/spaces/public/pelta/envelopes', headers: { 'x-tessavine-public-reservation': 'res-open' } },
  ])('are posted, read and deleted in the $space space', async ({ space, base, headers }) => {
    const envelope = { attachments: [], body: 'hi', id: `m-${space}`, recipient: 'bob' };
    expect((await toNode('POST', base, envelope, headers)).status).toBe(201);
    expect(host.items[space as 'private' | 'public'].get(envelope.id)?.kind).toBe('pelta-envelope');
    expect(await toNode('GET', `${base}/${envelope.id}`)).toEqual({ status: 200, body: { envelope } });
    expect((await toNode('DELETE', `${base}/${envelope.id}`)).status).toBe(200);
    expect((await toNode('GET', `${base}/${envelope.id}`)).status).toBe(404);
    expect((await toNode('DELETE', `${base}/${envelope.id}`)).status).toBe(404);
  });

  it.each<{ what: string; path: string; headers: Record<string, string> }>([
    { what: 'an envelope', path: '/v1/spaces/public/pelta/envelopes', headers: {} },
    { what: 'an upload', path: '/v1/spaces/public/files', headers: { 'upload-length': '1', 'tus-resumable': '1.0.0' } },
    { what: 'an envelope under another node\'s reservation', path: '/v1/spaces/public/pelta/envelopes', headers: { 'x-tessavine-public-reservation': 'res-elsewhere' } },
  ])('refuse $what in the public space without an open reservation', async ({ path, headers }) => {
    strellState(double.state).reservations.set('res-elsewhere', { id: 'res-elsewhere', userId: 'u', nodeId: 'other', bytes: 1, expiresAt: Date.now() / 1000 + 600, kind: 'post' });
    const reply = await toNode('POST', path, { id: 'x' }, headers);
    expect(reply).toEqual({ status: 403, body: { error: 'A public storage reservation is required.' } });
  });

  it('take a public upload under an open reservation', async () => {
    const reply = await toNode('POST', '/v1/spaces/public/files', undefined, { 'upload-length': '1', 'tus-resumable': '1.0.0', 'x-tessavine-public-reservation': 'res-open' });
    expect(reply.status).toBe(201);
  });
});
