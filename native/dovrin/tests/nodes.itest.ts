// The node commands (list, access, removal, settings, quick tests, storage moves at the
// service) against the service double over HTTPS.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { nodeRecord, nodeState, type DoubleNode } from '../../../service-double/src/routes/nodes.ts';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import type { DoubleUser } from '../../../service-double/src/state.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import {
  AUTH_REQUIRED,
  AUTH_UNREACHABLE,
  INVALID_ID,
  INVALID_RESPONSE,
  REJECTED,
  SERVICE_UNREACHABLE,
  UNAVAILABLE,
  callAndRecord,
  expectServiceRequest,
  expectTransportFailure,
  register,
  signIn,
  uuidForms,
} from '../../../service-double/testing/service_road.ts';

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const ID2 = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const SAME_NODE = 'The source and target Dovrins must be different.';

const RESULT_SPARSE = {
  completedAt: -5,
  coordinatorLatencyMs: 12,
  diskReadBps: 2,
  diskWriteBps: 3,
  memoryAvailableBytes: 4,
  memoryTotalBytes: 5,
  networkType: 'satellite',
  storageAvailableBytes: 6,
  unknownKey: 'dropped',
};
const RESULT_SPARSE_BODY =
  '{"batteryPercent":null,"charging":null,"completedAt":-5,"coordinatorLatencyMs":12,"diskReadBps":2,' +
  '"diskWriteBps":3,"memoryAvailableBytes":4,"memoryTotalBytes":5,"networkDownBps":null,' +
  '"networkMetered":null,"networkType":"satellite","networkUpBps":null,"storageAvailableBytes":6}';

describe('node commands', () => {
  let double: ServiceDouble;
  let probe: Probe;
  let owner: DoubleUser;
  let source: DoubleNode;
  let target: DoubleNode;

  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
  });
  afterAll(async () => {
    await probe.close();
    await double.close();
  });

  const send = (cmd: string, args: Record<string, unknown> = {}) => callAndRecord(probe, double, cmd, args, '/api/');

  it('checks arguments before the signed-in flag and sends nothing while signed out', async () => {
    const cases: Array<[string, Record<string, unknown>, string]> = [
      ['dovrin_access', { nodeId: 'x' }, INVALID_ID],
      ['dovrin_delete', { nodeId: `${ID} ` }, INVALID_ID],
      ['dovrin_rename', { nodeId: `{${ID}`, name: 'n' }, INVALID_ID],
      ['dovrin_update_policy', { nodeId: 'x', policy: [true, true, false, false] }, INVALID_ID],
      [
        'dovrin_update_policy',
        { nodeId: ID, policy: [true, true, false] },
        'invalid args `policy` for command `dovrin_update_policy`: invalid length 3, expected struct NodePolicyInput with 4 elements',
      ],
      [
        'dovrin_update_policy',
        { nodeId: ID, policy: { allowDownloads: null, allowUploads: true, chargingOnly: false, wifiOnly: false } },
        'invalid args `policy` for command `dovrin_update_policy`: invalid type: null, expected a boolean',
      ],
      ['dovrin_update_spaces', { nodeId: 'x', spaces: [1, 2] }, INVALID_ID],
      [
        'dovrin_update_spaces',
        { nodeId: ID, spaces: { privateQuotaBytes: -1, publicQuotaBytes: 0 } },
        'invalid args `spaces` for command `dovrin_update_spaces`: invalid value: integer `-1`, expected u64',
      ],
      ['dovrin_quick_test', { nodeId: 'x' }, INVALID_ID],
      ['dovrin_complete_quick_test', { nodeId: 'x', result: RESULT_SPARSE }, INVALID_ID],
      [
        'dovrin_complete_quick_test',
        { nodeId: ID, result: { ...RESULT_SPARSE, batteryPercent: 256 } },
        'invalid args `result` for command `dovrin_complete_quick_test`: invalid value: integer `256`, expected u8',
      ],
      ['dovrin_prepare_storage_move', { sourceNodeId: 'x', targetNodeId: ID }, INVALID_ID],
      ['dovrin_prepare_storage_move', { sourceNodeId: ID, targetNodeId: 'x' }, INVALID_ID],
      ['dovrin_prepare_storage_move', { sourceNodeId: ID.toUpperCase(), targetNodeId: `{${ID}}` }, SAME_NODE],
      ['dovrin_complete_storage_move', { moveId: 'x', sourceNodeId: ID, targetNodeId: ID2 }, INVALID_ID],
      ['dovrin_complete_storage_move', { moveId: ID2, sourceNodeId: ID, targetNodeId: 'x' }, INVALID_ID],
      ['dovrin_complete_storage_move', { moveId: ID2, sourceNodeId: ID, targetNodeId: ID.replaceAll('-', '') }, SAME_NODE],
      ['dovrin_cancel_storage_move', { moveId: ID2, sourceNodeId: 'x' }, INVALID_ID],
      // Valid arguments: only now the flag answers.
      ['dovrin_list', {}, AUTH_REQUIRED],
      ['dovrin_access', { nodeId: ID }, AUTH_REQUIRED],
      ['dovrin_delete', { nodeId: ID }, AUTH_REQUIRED],
      ['dovrin_rename', { nodeId: ID, name: 'n' }, AUTH_REQUIRED],
      ['dovrin_update_policy', { nodeId: ID, policy: [true, true, false, false] }, AUTH_REQUIRED],
      ['dovrin_update_spaces', { nodeId: ID, spaces: [1, 2] }, AUTH_REQUIRED],
      ['dovrin_quick_test', { nodeId: ID }, AUTH_REQUIRED],
      ['dovrin_complete_quick_test', { nodeId: ID, result: RESULT_SPARSE }, AUTH_REQUIRED],
      ['dovrin_prepare_storage_move', { sourceNodeId: ID, targetNodeId: ID2 }, AUTH_REQUIRED],
      ['dovrin_complete_storage_move', { moveId: ID2, sourceNodeId: ID, targetNodeId: ID2 }, AUTH_REQUIRED],
      ['dovrin_cancel_storage_move', { moveId: ID2, sourceNodeId: ID }, AUTH_REQUIRED],
    ];
    double.clearRequests();
    for (const [cmd, args, sentence] of cases) {
      expect(await probe.call(cmd, args), `${cmd} ${JSON.stringify(args)}`).toEqual({ error: sentence });
    }
    expect(double.requests).toEqual([]);
  });

  it('sends each command as its exact request and answers the decoded reply', async () => {
    owner = await register(probe, double, 'nodeowner');
    source = nodeState(double.state).add(owner, { deviceName: 'Attic' });
    target = nodeState(double.state).add(owner, { deviceName: 'Cellar' });

    let sent = await send('dovrin_list');
    expectServiceRequest(double, owner, sent, 'GET', '/api/nodes');
    expect(sent.answer.ok).toEqual(JSON.parse(JSON.stringify(nodeState(double.state).ownedBy(owner).map(nodeRecord))));

    for (const form of uuidForms(source.id)) {
      sent = await send('dovrin_access', { nodeId: form });
      expectServiceRequest(double, owner, sent, 'POST', `/api/nodes/${source.id}/access`);
    }
    const access = sent.answer.ok as { ticket: string; candidates: Array<{ origin: string }>; node: { id: string } };
    expect(access.ticket).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(access.node.id).toBe(source.id);

    sent = await send('dovrin_rename', { nodeId: source.id.toUpperCase(), name: ' Garage "west"\t' });
    expectServiceRequest(double, owner, sent, 'PATCH', `/api/nodes/${source.id}/name`, '{"name":" Garage \\"west\\"\\t"}');
    expect(sent.answer).toEqual({ ok: 'Garage "west"' });
    sent = await send('dovrin_rename', { nodeId: source.id, name: '   ' });
    expectServiceRequest(double, owner, sent, 'PATCH', `/api/nodes/${source.id}/name`, '{"name":"   "}');
    expect(sent.answer).toEqual({ error: 'Dovrin name cannot be empty.' });

    sent = await send('dovrin_update_policy', {
      nodeId: `{${source.id}}`,
      policy: { wifiOnly: true, ownerOnly: true, chargingOnly: false, allowUploads: false, allowDownloads: true },
    });
    expectServiceRequest(double, owner, sent, 'PATCH', `/api/nodes/${source.id}`,
      '{"allowDownloads":true,"allowUploads":false,"chargingOnly":false,"wifiOnly":true}');
    expect(JSON.stringify(sent.answer.ok)).toBe(
      '{"allowDownloads":true,"allowUploads":false,"chargingOnly":false,"ownerOnly":false,"wifiOnly":true}');

    sent = await send('dovrin_update_spaces', { nodeId: source.id, spaces: [400000, 600000] });
    expectServiceRequest(double, owner, sent, 'PATCH', `/api/nodes/${source.id}/spaces`, '{"privateQuotaBytes":400000,"publicQuotaBytes":600000}');
    expect(JSON.stringify(sent.answer.ok)).toBe(
      '{"private":{"quotaBytes":400000,"usedBytes":0},"public":{"quotaBytes":600000,"usedBytes":0}}');
    sent = await send('dovrin_update_spaces', { nodeId: source.id, spaces: { privateQuotaBytes: '18446744073709551615', publicQuotaBytes: 0 } });
    expect(sent.answer.error).toMatch(/^invalid args `spaces` for command `dovrin_update_spaces`: invalid type: string/);
    expect(sent.requests).toEqual([]);
    sent = await send('dovrin_update_spaces', { nodeId: source.id, spaces: { privateQuotaBytes: 1, publicQuotaBytes: 1 } });
    expect(sent.answer).toEqual({ error: 'Dovrin quotas must add up to the node total.' });

    sent = await send('dovrin_quick_test', { nodeId: source.id.replaceAll('-', '') });
    expectServiceRequest(double, owner, sent, 'POST', `/api/nodes/${source.id}/test`);
    expect(sent.answer.ok).toBe(source.testRequestedAt);

    sent = await send('dovrin_complete_quick_test', { nodeId: source.id, result: RESULT_SPARSE });
    expectServiceRequest(double, owner, sent, 'PATCH', `/api/nodes/${source.id}/test`, RESULT_SPARSE_BODY);
    expect(JSON.stringify(sent.answer.ok)).toBe(RESULT_SPARSE_BODY);

    // The storage move: the target goes into the body canonical.
    sent = await send('dovrin_prepare_storage_move', { sourceNodeId: source.id.toUpperCase(), targetNodeId: `{${target.id.toUpperCase()}}` });
    expectServiceRequest(double, owner, sent, 'POST', `/api/nodes/${source.id}/storage-moves`, `{"targetNodeId":"${target.id}"}`);
    const { moveId } = sent.answer.ok as { moveId: string };

    sent = await send('dovrin_complete_storage_move', { moveId: moveId.toUpperCase(), sourceNodeId: source.id, targetNodeId: target.id });
    expectServiceRequest(double, owner, sent, 'POST', `/api/nodes/${source.id}/storage-moves/${moveId}/complete`);
    expect(sent.answer).toEqual({ ok: null });
    sent = await send('dovrin_complete_storage_move', { moveId, sourceNodeId: source.id, targetNodeId: target.id });
    expect(sent.answer).toEqual({ error: 'The storage move could not be completed.' });

    sent = await send('dovrin_cancel_storage_move', { moveId: `urn:uuid:${moveId}`, sourceNodeId: source.id });
    expectServiceRequest(double, owner, sent, 'DELETE', `/api/nodes/${source.id}/storage-moves/${moveId}`);
    expect(sent.answer).toEqual({ ok: null });
    sent = await send('dovrin_cancel_storage_move', { moveId, sourceNodeId: source.id });
    expect(sent.answer).toEqual({ error: 'Storage move not found.' });

    sent = await send('dovrin_delete', { nodeId: target.id.toUpperCase() });
    expectServiceRequest(double, owner, sent, 'DELETE', `/api/nodes/${target.id}`);
    expect(sent.answer).toEqual({ ok: null });
    sent = await send('dovrin_delete', { nodeId: target.id });
    expect(sent.answer).toEqual({ error: 'Dovrin not found.' });
  });

  it('decodes each reply strictly and maps every status', async () => {
    const n = source.id;
    const m = ID2;
    type Case = [string, Record<string, unknown>, string, string, { status: number; body?: string; close?: boolean; headers?: Record<string, string> }, unknown];
    const cases: Case[] = [
      ['dovrin_list', {}, 'GET', '/api/nodes', { status: 200, body: '{"nodes":[]}' }, { ok: [] }],
      ['dovrin_list', {}, 'GET', '/api/nodes', { status: 200, body: '{"x":0,"nodes":[1,"a",null,{"b":[2]}]}' }, { ok: [1, 'a', null, { b: [2] }] }],
      ['dovrin_list', {}, 'GET', '/api/nodes', { status: 200, body: '[[{"id":"z"}]]' }, { ok: [{ id: 'z' }] }],
      ['dovrin_list', {}, 'GET', '/api/nodes', { status: 200, body: '{}' }, { error: INVALID_RESPONSE }],
      ['dovrin_list', {}, 'GET', '/api/nodes', { status: 200, body: '{"nodes":[],"nodes":[]}' }, { error: INVALID_RESPONSE }],
      ['dovrin_list', {}, 'GET', '/api/nodes', { status: 200, body: '' }, { error: INVALID_RESPONSE }],
      ['dovrin_list', {}, 'GET', '/api/nodes', { status: 503, body: '{"error":"x"}' }, { error: UNAVAILABLE }],
      ['dovrin_list', {}, 'GET', '/api/nodes', { status: 200, close: true }, { error: AUTH_UNREACHABLE }],
      ['dovrin_access', { nodeId: n }, 'POST', `/api/nodes/${n}/access`, { status: 200, body: '{"ticket":5,"odd":true}' }, { ok: { odd: true, ticket: 5 } }],
      ['dovrin_access', { nodeId: n }, 'POST', `/api/nodes/${n}/access`, { status: 204 }, { error: INVALID_RESPONSE }],
      ['dovrin_access', { nodeId: n }, 'POST', `/api/nodes/${n}/access`, { status: 403, body: '{"error":"Not your Dovrin."}' }, { error: 'Not your Dovrin.' }],
      ['dovrin_delete', { nodeId: n }, 'DELETE', `/api/nodes/${n}`, { status: 200, body: '{"ok":false}' }, { error: 'Dovrin removal was rejected.' }],
      ['dovrin_delete', { nodeId: n }, 'DELETE', `/api/nodes/${n}`, { status: 200, body: '{"ok":"yes"}' }, { error: INVALID_RESPONSE }],
      ['dovrin_delete', { nodeId: n }, 'DELETE', `/api/nodes/${n}`, { status: 404, body: '{"error":"Dovrin not found."}' }, { error: 'Dovrin not found.' }],
      ['dovrin_rename', { nodeId: n, name: 'a' }, 'PATCH', `/api/nodes/${n}/name`, { status: 200, body: '{"deviceName":null}' }, { error: INVALID_RESPONSE }],
      ['dovrin_rename', { nodeId: n, name: 'a' }, 'PATCH', `/api/nodes/${n}/name`, { status: 200, body: '{"x":1,"deviceName":"B"}' }, { ok: 'B' }],
      ['dovrin_rename', { nodeId: n, name: 'a' }, 'PATCH', `/api/nodes/${n}/name`, { status: 200, body: '{"deviceName":"B"} {}' }, { error: INVALID_RESPONSE }],
      ['dovrin_rename', { nodeId: n, name: 'a' }, 'PATCH', `/api/nodes/${n}/name`, { status: 302, body: 'moved', headers: { location: '/elsewhere' } }, { error: REJECTED }],
      ['dovrin_rename', { nodeId: n, name: 'a' }, 'PATCH', `/api/nodes/${n}/name`, { status: 302, body: '{"error":"Moved away."}', headers: { location: '/x' } }, { error: 'Moved away.' }],
      ['dovrin_rename', { nodeId: n, name: 'a' }, 'PATCH', `/api/nodes/${n}/name`, { status: 200, close: true }, { error: SERVICE_UNREACHABLE }],
      ['dovrin_update_policy', { nodeId: n, policy: [true, true, true, true] }, 'PATCH', `/api/nodes/${n}`,
        { status: 200, body: '{"policy":{"allowDownloads":true,"allowUploads":true,"chargingOnly":true,"wifiOnly":true}}' }, { error: INVALID_RESPONSE }],
      ['dovrin_update_policy', { nodeId: n, policy: [true, true, true, true] }, 'PATCH', `/api/nodes/${n}`,
        { status: 200, body: '{"policy":[false,true,false,true,false]}' },
        { ok: { allowDownloads: false, allowUploads: true, chargingOnly: false, ownerOnly: true, wifiOnly: false } }],
      ['dovrin_update_spaces', { nodeId: n, spaces: [1, 2] }, 'PATCH', `/api/nodes/${n}/spaces`, { status: 200, body: '{"spaces":null}' }, { ok: null }],
      ['dovrin_update_spaces', { nodeId: n, spaces: [1, 2] }, 'PATCH', `/api/nodes/${n}/spaces`, { status: 200, body: '{"other":1}' }, { error: INVALID_RESPONSE }],
      ['dovrin_quick_test', { nodeId: n }, 'POST', `/api/nodes/${n}/test`, { status: 200, body: '{"requestedAt":1.0}' }, { error: INVALID_RESPONSE }],
      ['dovrin_quick_test', { nodeId: n }, 'POST', `/api/nodes/${n}/test`, { status: 200, body: '{}' }, { error: INVALID_RESPONSE }],
      ['dovrin_quick_test', { nodeId: n }, 'POST', `/api/nodes/${n}/test`, { status: 200, body: '[42]' }, { ok: 42 }],
      ['dovrin_quick_test', { nodeId: n }, 'POST', `/api/nodes/${n}/test`, { status: 200, body: '{"requestedAt":-7}' }, { ok: -7 }],
      ['dovrin_quick_test', { nodeId: n }, 'POST', `/api/nodes/${n}/test`, { status: 200, close: true }, { error: AUTH_UNREACHABLE }],
      ['dovrin_complete_quick_test', { nodeId: n, result: RESULT_SPARSE }, 'PATCH', `/api/nodes/${n}/test`,
        { status: 200, body: RESULT_SPARSE_BODY.replace('"diskReadBps":2', '"diskReadBps":"2"') }, { error: INVALID_RESPONSE }],
      ['dovrin_complete_quick_test', { nodeId: n, result: RESULT_SPARSE }, 'PATCH', `/api/nodes/${n}/test`,
        { status: 200, body: RESULT_SPARSE_BODY.replace('"charging":null,', '').replace('"completedAt":-5', '"completedAt":9') },
        { ok: JSON.parse(RESULT_SPARSE_BODY.replace('"completedAt":-5', '"completedAt":9')) }],
      ['dovrin_complete_quick_test', { nodeId: n, result: RESULT_SPARSE }, 'PATCH', `/api/nodes/${n}/test`, { status: 200, close: true }, { error: SERVICE_UNREACHABLE }],
      ['dovrin_prepare_storage_move', { sourceNodeId: n, targetNodeId: m }, 'POST', `/api/nodes/${n}/storage-moves`, { status: 200, body: '' }, { error: INVALID_RESPONSE }],
      ['dovrin_prepare_storage_move', { sourceNodeId: n, targetNodeId: m }, 'POST', `/api/nodes/${n}/storage-moves`, { status: 200, close: true }, { error: SERVICE_UNREACHABLE }],
      ['dovrin_complete_storage_move', { moveId: m, sourceNodeId: n, targetNodeId: ID }, 'POST', `/api/nodes/${n}/storage-moves/${m}/complete`,
        { status: 500, body: '' }, { error: UNAVAILABLE }],
      ['dovrin_complete_storage_move', { moveId: m, sourceNodeId: n, targetNodeId: ID }, 'POST', `/api/nodes/${n}/storage-moves/${m}/complete`,
        { status: 200, close: true }, { error: AUTH_UNREACHABLE }],
      ['dovrin_cancel_storage_move', { moveId: m, sourceNodeId: n }, 'DELETE', `/api/nodes/${n}/storage-moves/${m}`, { status: 200, body: '{"ok":false}' }, { error: 'The storage move could not be cancelled.' }],
      ['dovrin_cancel_storage_move', { moveId: m, sourceNodeId: n }, 'DELETE', `/api/nodes/${n}/storage-moves/${m}`, { status: 200, body: '' }, { error: INVALID_RESPONSE }],
    ];
    for (const [cmd, args, method, path, reply, expected] of cases) {
      if (reply.close) {
        await expectTransportFailure(probe, double, method, path, cmd, args, (expected as { error: string }).error);
        continue;
      }
      double.script(method, path, reply);
      expect(await probe.call(cmd, args), `${cmd} ${JSON.stringify(reply)}`).toEqual(expected);
    }
  });

  it('signs out on 401 and refuses the next command without a request', async () => {
    double.script('PATCH', `/api/nodes/${source.id}/name`, { status: 401, body: '{"error":"expired"}' });
    expect(await probe.call('dovrin_rename', { nodeId: source.id, name: 'x' })).toEqual({ error: AUTH_REQUIRED });
    double.clearRequests();
    expect(await probe.call('dovrin_list')).toEqual({ error: AUTH_REQUIRED });
    expect(double.requests).toEqual([]);
    owner = await signIn(probe, double, 'nodeowner');
    expect((await probe.call('dovrin_list')).ok).toHaveLength(1);
  });

  it('gives the list and the access record 5 seconds', async () => {
    for (const [cmd, args, method, path] of [
      ['dovrin_list', {}, 'GET', '/api/nodes'],
      ['dovrin_access', { nodeId: source.id }, 'POST', `/api/nodes/${source.id}/access`],
    ] as const) {
      double.script(method, path, { status: 200, body: '{"nodes":[]}', delayMs: 7000 });
      const started = Date.now();
      expect(await probe.call(cmd, args)).toEqual({ error: AUTH_UNREACHABLE });
      expect(Date.now() - started).toBeGreaterThanOrEqual(4500);
    }
  }, 30_000);
});
