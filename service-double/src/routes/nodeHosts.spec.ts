import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { startServiceDouble, type ServiceDouble } from '../server.ts';
import { nodeState } from './nodes.ts';
import { nodeHosts, type NodeHost } from './nodeHosts.ts';
import { strellState } from './strell.ts';

// The double's storage-node hosts, driven as the page's node client drives them.
let double: ServiceDouble;
let host: NodeHost;
let token: string;
let nodeId: string;
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
  const user = double.state.createUser('hostowner', 'p'.repeat(43));
  token = double.state.createSession(user, 'test').token;
  const node = nodeState(double.state).add(user, { quotaBytes: 1000 });
  nodeId = node.id;
  host = await nodeHosts(double.state).start(nodeId, ['lan', 'public6', 'relay', 'silent']);
});
afterAll(() => double.close());

async function access(id = nodeId) {
  const response = await fetch(`${double.url}/api/nodes/${id}/access`, { method: 'POST', headers: { authorization: `Bearer ${token}` } });
  return { status: response.status, body: (await response.json()) as { ticket: string; expiresAt: number; candidates: Array<Record<string, unknown>> } };
}

async function toNode(path: string, init: RequestInit & { ticket?: string } = {}, origin = host.origin('lan')) {
  const headers = new Headers(init.headers);
  if (init.ticket) headers.set('authorization', `Bearer ${init.ticket}`);
  return fetch(origin + path, { ...init, headers });
}

describe('node hosts', () => {
  it('list their routes in the access reply, with a 43-character ticket', async () => {
    const { body } = await access();
    expect(body.ticket).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(body.candidates.map((c) => `${c.kind} ${c.address}`)).toEqual(['lan 127.0.0.1', 'public ::1', 'relay 127.0.0.1', 'lan 127.0.0.1']);
    expect(body.candidates[2]!.origin).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/$/);
  });

  it('issue access for a feed node the user does not own, and refuse other strangers', async () => {
    const other = double.state.createUser('stranger', 'q'.repeat(43));
    const foreign = nodeState(double.state).add(other, { deviceName: 'Public box' });
    expect((await access(foreign.id)).status).toBe(404);
    strellState(double.state).feedNodeIds.push(foreign.id);
    expect((await access(foreign.id)).status).toBe(200);
  });

  it('answer preflights and expose the upload headers', async () => {
    const response = await toNode('/files/x', {
      method: 'OPTIONS',
      headers: { origin: 'quorlen://localhost', 'access-control-request-method': 'PATCH', 'access-control-request-headers': 'authorization,upload-offset' },
    });
    expect(response.status).toBe(204);
    expect(response.headers.get('access-control-allow-origin')).toBe('quorlen://localhost');
    expect(response.headers.get('access-control-allow-headers')).toContain('x-tessavine-chunk-length');
    const status = await toNode('/v1/status', { headers: { origin: 'https://page' }, ticket: (await access()).body.ticket });
    expect(status.headers.get('access-control-expose-headers')).toBe('location, upload-offset, upload-length, content-length');
    expect(nodeHosts(double.state).requestsTo(nodeId, '/files/x')[0]!.headers.origin).toBe('quorlen://localhost');
  });

  it.each([
    { name: 'no ticket', auth: () => ({}), status: 401 },
    { name: 'a made-up ticket', auth: () => ({ ticket: 'A'.repeat(43) }), status: 401 },
  ])('refuse $name', async ({ auth, status }) => {
    expect((await toNode('/v1/status', auth())).status).toBe(status);
  });

  it('take a tus upload, keep the usage in step and serve the file by ticket query', async () => {
    const { ticket } = (await access()).body;
    const created = await toNode('/files', {
      method: 'POST',
      ticket,
      headers: { 'tus-resumable': '1.0.0', 'upload-length': '6', 'upload-metadata': `filename ${btoa('a.txt')},filetype ${btoa('text/plain')}` },
    });
    const location = created.headers.get('location')!;
    expect([created.status, location.startsWith('/files/')]).toEqual([201, true]);
    const patch = (offset: number, body: string, length = body.length) =>
      toNode(location, {
        method: 'PATCH',
        ticket,
        body,
        headers: { 'content-type': 'application/offset+octet-stream', 'upload-offset': String(offset), 'x-tessavine-chunk-length': String(length) },
      });
    expect((await patch(0, 'abc')).headers.get('upload-offset')).toBe('3');
    expect((await patch(0, 'abc')).status).toBe(409);
    expect((await patch(3, 'def', 4)).status).toBe(400);
    const items = async () => ((await (await toNode('/v1/storage/items/private', { ticket })).json()) as { items: Array<{ completed: boolean; name: string }> }).items;
    expect(await items()).toEqual([expect.objectContaining({ name: 'a.txt', completed: false })]);
    expect((await patch(3, 'def')).headers.get('upload-offset')).toBe('6');
    expect(await items()).toEqual([expect.objectContaining({ completed: true })]);
    const file = await toNode(`/v1/files/${location.slice('/files/'.length)}?access_token=${ticket}`, {}, host.origin('relay'));
    expect([file.headers.get('content-length'), await file.text()]).toEqual(['6', 'abcdef']);
    const status = (await (await toNode('/v1/status', { ticket })).json()) as { usedBytes: number };
    expect(status.usedBytes).toBe(6);
    expect(nodeState(double.state).nodes.get(nodeId)!.spaces.private.usedBytes).toBe(6);
    const cleared = await (await toNode('/v1/spaces/private/storage', { method: 'DELETE', ticket })).json();
    expect(cleared).toEqual({ deletedBytes: 6, deletedPosts: 0, deletedUploads: 0 });
  });

  it('play a scripted status once, then answer normally', async () => {
    const { ticket } = (await access()).body;
    nodeHosts(double.state).fault({ method: 'GET', path: '/v1/status', status: 503, body: '{"error":""}' });
    expect((await toNode('/v1/status', { ticket })).status).toBe(503);
    expect((await toNode('/v1/status', { ticket })).status).toBe(200);
  });

  it('keep the first bytes of a stalled PATCH for HEAD to see', async () => {
    const { ticket } = (await access()).body;
    const created = await toNode('/files', { method: 'POST', ticket, headers: { 'upload-length': '10' } });
    const location = created.headers.get('location')!;
    nodeHosts(double.state).fault({ method: 'PATCH', path: '/files/*', stallAfterBytes: 4 });
    const controller = new AbortController();
    const stalled = toNode(location, {
      method: 'PATCH',
      ticket,
      body: '0123456789',
      signal: controller.signal,
      headers: { 'content-type': 'application/offset+octet-stream', 'upload-offset': '0', 'x-tessavine-chunk-length': '10' },
    }).catch((e: Error) => e.name);
    await expect.poll(async () => (await toNode(location, { method: 'HEAD', ticket })).headers.get('upload-offset')).toBe('4');
    controller.abort();
    expect(await stalled).toBe('AbortError');
  });
});
