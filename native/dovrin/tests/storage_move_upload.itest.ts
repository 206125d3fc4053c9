// dovrin_storage_move_upload against the double acting as the target storage node.
import { randomBytes } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { nodeState, type DoubleNode } from '../../../service-double/src/routes/nodes.ts';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import { AUTH_REQUIRED, expectCutReplies, expectTransportFailure, register, requestsFor } from '../../../service-double/testing/service_road.ts';

const PATH = '/v1/storage/move/private/items/report.bin';
const UPLOAD_HEADERS = ['authorization', 'content-type', 'x-quorlen-chunk-length', 'x-quorlen-storage-move', 'x-quorlen-storage-metadata'];

describe('storage-move upload', () => {
  let double: ServiceDouble;
  let probe: Probe;
  let target: DoubleNode;
  let ticket: string;
  let moveId: string;
  const payload = randomBytes(3000);

  const input = (change: Record<string, unknown> = {}) => ({
    input: {
      bodyBase64: payload.toString('base64'),
      chunkLength: payload.length,
      contentType: 'application/octet-stream',
      origin: `${double.url}///`,
      path: PATH,
      storageMetadata: 'eyJraW5kIjoiZmlsZSJ9',
      storageMove: moveId,
      ticket,
      ...change,
    },
  });

  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
    ticket = 'A'.repeat(43);
    moveId = '0f8fad5b-d9cb-469f-a165-70867728950e';
  });
  afterAll(async () => {
    await probe.close();
    await double.close();
  });

  it('is refused while signed out, before any other check', async () => {
    double.clearRequests();
    expect(await probe.call('dovrin_storage_move_upload', input({ ticket: 'short', chunkLength: 0 }))).toEqual({ error: AUTH_REQUIRED });
    expect(double.requests).toEqual([]);
  });

  it('refuses bad input in the fixed order and sends nothing', async () => {
    const owner = await register(probe, double, 'moveowner');
    const source = nodeState(double.state).add(owner, { deviceName: 'Old' });
    target = nodeState(double.state).add(owner, { deviceName: 'New' });
    ticket = ((await probe.ok('dovrin_access', { nodeId: target.id })) as { ticket: string }).ticket;
    moveId = ((await probe.ok('dovrin_prepare_storage_move', { sourceNodeId: source.id, targetNodeId: target.id })) as { moveId: string }).moveId;

    const cases: Array<[Record<string, unknown>, string]> = [
      [{ ticket: `${ticket}=`, chunkLength: 0 }, 'The Dovrin access ticket is invalid.'],
      [{ ticket: ticket.slice(1) }, 'The Dovrin access ticket is invalid.'],
      [{ chunkLength: 0, bodyBase64: '', contentType: '' }, 'Dovrin storage move upload metadata is invalid.'],
      [{ storageMove: '' }, 'Dovrin storage move upload metadata is invalid.'],
      [{ storageMove: `${moveId}\r\nx-injected: 1` }, 'Dovrin storage move upload metadata is invalid.'],
      [{ storageMetadata: 'a\nb' }, 'Dovrin storage move upload metadata is invalid.'],
      [{ contentType: 't'.repeat(257), origin: 'ftp://h' }, 'Dovrin storage move content type is invalid.'],
      [{ contentType: 'text/plain\r\nx: y' }, 'Dovrin storage move content type is invalid.'],
      [{ origin: `${double.url}/base?` }, 'The Dovrin route is invalid.'],
      [{ origin: `${double.url}?` }, 'The Dovrin route is invalid.'],
      [{ origin: `https://user:pw@127.0.0.1:${double.port}` }, 'The Dovrin route is invalid.'],
      [{ path: '/v1/storage/move/../../api/nodes', bodyBase64: '!' }, 'The Dovrin route is invalid.'],
      [{ path: '/v1/storage/move/a%2F' }, 'The Dovrin route is invalid.'],
      [{ path: '/v1/storage/moved/x' }, 'The Dovrin route is invalid.'],
      [{ bodyBase64: 'AAA', chunkLength: 2 }, 'Dovrin storage move payload is invalid.'],
      [{ bodyBase64: 'AA A=', chunkLength: 2 }, 'Dovrin storage move payload is invalid.'],
      [{ bodyBase64: 'AAA=', chunkLength: 3 }, 'Dovrin storage move payload length is invalid.'],
    ];
    double.clearRequests();
    for (const [change, sentence] of cases) {
      expect(await probe.call('dovrin_storage_move_upload', input(change)), JSON.stringify(change)).toEqual({ error: sentence });
    }
    expect(double.requests).toEqual([]);
  });

  it('puts the decoded body straight to the node with its headers in order', async () => {
    double.clearRequests();
    expect(await probe.call('dovrin_storage_move_upload', input())).toEqual({ ok: { error: null, ok: true, status: 201 } });
    const [put, ...others] = double.requests;
    expect(others).toEqual([]);
    expect(put!.method).toBe('PUT');
    expect(put!.path).toBe(PATH);
    expect(Object.keys(put!.headers).filter((h) => UPLOAD_HEADERS.includes(h))).toEqual(UPLOAD_HEADERS);
    expect(put!.headers).toMatchObject({
      authorization: `Bearer ${ticket}`,
      'content-type': 'application/octet-stream',
      'x-quorlen-chunk-length': '3000',
      'x-quorlen-storage-move': moveId,
      'x-quorlen-storage-metadata': 'eyJraW5kIjoiZmlsZSJ9',
    });
    expect(put!.body.equals(payload)).toBe(true);
    const stored = nodeState(double.state).uploads.at(-1)!;
    expect(stored.nodeId).toBe(target.id);
    expect(stored.body.equals(payload)).toBe(true);

    // The smallest path and two zero bytes.
    expect(await probe.call('dovrin_storage_move_upload', input({ path: '/v1/storage/move/', bodyBase64: 'AAA=', chunkLength: 2 })))
      .toEqual({ ok: { error: null, ok: true, status: 201 } });
    expect(nodeState(double.state).uploads.at(-1)!.body).toEqual(Buffer.alloc(2));
  });

  it("keeps the origin's own path in front and sends the header text HTTP carries", async () => {
    const base = `/base/node${PATH}`;
    const cases: Array<[Record<string, unknown>, string]> = [
      [{ origin: `${double.url}/base/node//` }, base],
      [{ origin: `${double.url}/base/x/../node` }, base],
    ];
    for (const [change, path] of cases) {
      double.clearRequests();
      double.script('PUT', path, { status: 201, body: '' });
      expect(await probe.call('dovrin_storage_move_upload', input(change)), JSON.stringify(change)).toEqual({ ok: { error: null, ok: true, status: 201 } });
      expect(double.requests.map((r) => `${r.method} ${r.path}`)).toEqual([`PUT ${path}`]);
    }

    // A tab and bytes outside ASCII travel as they are; a value of blanks goes out empty
    // instead of being left out.
    double.clearRequests();
    double.script('PUT', PATH, { status: 201, body: '' });
    const contentType = 'text/plain;\tname="résumé"';
    expect(await probe.call('dovrin_storage_move_upload', input({ contentType, storageMetadata: '   ' }))).toEqual({ ok: { error: null, ok: true, status: 201 } });
    const [put] = requestsFor(double, 'PUT', PATH);
    expect(Buffer.from(put!.headers['content-type']!, 'latin1').toString('utf8')).toBe(contentType);
    expect(put!.headers['x-quorlen-storage-metadata']).toBe('');

    // A control byte HTTP does not carry fails the send itself; CR, LF and NUL are input errors.
    double.clearRequests();
    expect(await probe.call('dovrin_storage_move_upload', input({ storageMetadata: 'a\u0001b' }))).toEqual({ error: 'Dovrin upload connection was interrupted.' });
    expect(await probe.call('dovrin_storage_move_upload', input({ storageMetadata: 'a\u0000b' }))).toEqual({ error: 'Dovrin storage move upload metadata is invalid.' });
    expect(double.requests).toEqual([]);
  });

  it('answers the node refusals instead of failing, and a node 401 keeps the user signed in', async () => {
    const cases: Array<[{ status: number; body?: string; close?: boolean }, unknown]> = [
      [{ status: 413, body: '{"error":"Chunk is too large.","limit":1}' }, { ok: { error: 'Chunk is too large.', ok: false, status: 413 } }],
      [{ status: 502, body: '<html><body>Bad gateway</body></html>' }, { ok: { error: 'Dovrin request failed (502).', ok: false, status: 502 } }],
      [{ status: 200, body: 'stored' }, { ok: { error: null, ok: true, status: 200 } }],
    ];
    for (const [reply, expected] of cases) {
      double.script('PUT', PATH, reply);
      expect(await probe.call('dovrin_storage_move_upload', input()), JSON.stringify(reply)).toEqual(expected);
    }

    // The 3000-byte PUT goes out once even when its pooled connection closes unanswered.
    await expectTransportFailure(probe, double, 'PUT', PATH, 'dovrin_storage_move_upload', input(),
      'Dovrin upload connection was interrupted.');
    // A body that breaks off after the head counts as an empty body.
    await expectCutReplies(probe, double, 'PUT', PATH, 'dovrin_storage_move_upload', input(), [
      [201, '{"stored":', { ok: { error: null, ok: true, status: 201 } }],
      [413, '{"error":"Chunk is too large."}', { ok: { error: 'Dovrin request failed (413).', ok: false, status: 413 } }],
    ]);

    // A ticket the node does not know: the node's own 401, not the service's.
    expect(await probe.call('dovrin_storage_move_upload', input({ ticket: 'B'.repeat(43) }))).toEqual({
      ok: { error: 'Dovrin access ticket expired.', ok: false, status: 401 },
    });
    expect((await probe.call('dovrin_list')).ok).toHaveLength(2);
  });
});
