// The fourteen space commands against the service double over HTTPS.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { nodeState } from '../../../service-double/src/routes/nodes.ts';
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

describe('space commands', () => {
  let double: ServiceDouble;
  let probe: Probe;
  let owner: DoubleUser;

  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
  });
  afterAll(async () => {
    await probe.close();
    await double.close();
  });

  it('checks arguments before the signed-in flag and sends nothing while signed out', async () => {
    const cases: Array<[string, Record<string, unknown>, string]> = [
      ['sarnet_space_detail', { spaceId: 'not-a-uuid' }, INVALID_ID],
      ['sarnet_create_space', { input: { description: '', name: 'n', storage: 'Public' } }, 'Choose a storage location.'],
      ['sarnet_create_space', { input: { description: '', name: 'n', nodeId: 'bad', storage: 'privat' } }, 'Choose a storage location.'],
      ['sarnet_create_space', { input: { description: '', name: 'n', nodeId: 'bad', storage: 'private' } }, INVALID_ID],
      ['sarnet_create_space', { input: { description: '', name: 'n', nodeId: '', storage: 'public' } }, INVALID_ID],
      [
        'sarnet_create_space',
        { input: ['', 'Club', 'public'] },
        'invalid args `input` for command `sarnet_create_space`: invalid length 3, expected struct SarnetCreateInput with 4 elements',
      ],
      ['sarnet_update_space', { spaceId: ` ${ID}`, input: ['d', 'n'] }, INVALID_ID],
      ['sarnet_create_invite', { spaceId: 'x', input: { expiresInDays: 1, maxUses: 1 } }, INVALID_ID],
      [
        'sarnet_create_invite',
        { spaceId: 'x', input: { expiresInDays: -1, maxUses: 1 } },
        'invalid args `input` for command `sarnet_create_invite`: invalid value: integer `-1`, expected u32',
      ],
      ['sarnet_revoke_invite', { spaceId: ID, inviteId: 'x' }, INVALID_ID],
      ['sarnet_add_node', { spaceId: 'x', input: { storage: 'nope' } }, INVALID_ID],
      ['sarnet_add_node', { spaceId: ID, input: { storage: ' public' } }, 'Choose a Dovrin storage type.'],
      ['sarnet_add_node', { spaceId: ID, input: { storage: 'Private', nodeId: 'x' } }, 'Choose a Dovrin storage type.'],
      ['sarnet_add_node', { spaceId: ID, input: { nodeId: 'x', storage: 'public' } }, INVALID_ID],
      ['sarnet_reorder_nodes', { spaceId: ID, tierIds: [ID, ID2, 'x'] }, INVALID_ID],
      [
        'sarnet_reorder_nodes',
        { spaceId: ID, tierIds: ID },
        `invalid args \`tierIds\` for command \`sarnet_reorder_nodes\`: invalid type: string "${ID}", expected a sequence`,
      ],
      ['sarnet_remove_node', { spaceId: ID, tierId: `{${ID}` }, INVALID_ID],
      ['sarnet_create_room', { spaceId: 'x', name: 'r' }, INVALID_ID],
      ['sarnet_delete_room', { spaceId: 'x', roomId: 'y' }, INVALID_ID],
      ['sarnet_delete_room', { spaceId: ID, roomId: 'y' }, INVALID_ID],
      ['sarnet_room_route', { spaceId: ID, roomId: `${ID}0` }, INVALID_ID],
      // Valid arguments: only now the flag answers.
      ['sarnet_bootstrap', {}, AUTH_REQUIRED],
      ['sarnet_space_detail', { spaceId: ID }, AUTH_REQUIRED],
      ['sarnet_create_space', { input: { description: '', name: 'n', storage: 'public' } }, AUTH_REQUIRED],
      ['sarnet_update_space', { spaceId: ID, input: { description: '', name: 'n' } }, AUTH_REQUIRED],
      ['sarnet_join_space', { inviteCode: 'abc' }, AUTH_REQUIRED],
      ['sarnet_create_invite', { spaceId: ID, input: [1, 1] }, AUTH_REQUIRED],
      ['sarnet_revoke_invite', { spaceId: ID, inviteId: ID2 }, AUTH_REQUIRED],
      ['sarnet_add_node', { spaceId: ID, input: { storage: 'public' } }, AUTH_REQUIRED],
      ['sarnet_reorder_nodes', { spaceId: ID, tierIds: [] }, AUTH_REQUIRED],
      ['sarnet_remove_node', { spaceId: ID, tierId: ID2 }, AUTH_REQUIRED],
      ['sarnet_create_room', { spaceId: ID, name: 'r' }, AUTH_REQUIRED],
      ['sarnet_delete_room', { spaceId: ID, roomId: ID2 }, AUTH_REQUIRED],
      ['sarnet_room_route', { spaceId: ID, roomId: ID2 }, AUTH_REQUIRED],
      ['sarnet_voice_ice', {}, AUTH_REQUIRED],
    ];
    double.clearRequests();
    for (const [cmd, args, sentence] of cases) {
      expect(await probe.call(cmd, args), `${cmd} ${JSON.stringify(args)}`).toEqual({ error: sentence });
    }
    expect(double.requests).toEqual([]);
  });

  it('sends each command as its exact request and answers the reply unchanged', async () => {
    owner = await register(probe, double, 'sarnetowner');
    const node = nodeState(double.state).add(owner, { deviceName: 'Attic' });
    const spare = nodeState(double.state).add(owner, { deviceName: 'Spare' });
    const send = (cmd: string, args: Record<string, unknown> = {}) =>
      callAndRecord(probe, double, cmd, args, '/api/');

    // Create: the node identifier travels as typed, storage checked first.
    const typedNode = `{${node.id.toUpperCase()}}`;
    let sent = await send('sarnet_create_space', { input: { storage: 'private', nodeId: typedNode, name: ' Club ', description: 'd' } });
    expectServiceRequest(double, owner, sent, 'POST', '/api/sarnet/spaces',
      `{"description":"d","name":" Club ","nodeId":"${typedNode}","storage":"private"}`);
    const created = sent.answer.ok as { space: { id: string; name: string }; inviteCode: string };
    expect(created.space.name).toBe('Club');
    const spaceId = created.space.id;

    sent = await send('sarnet_bootstrap');
    expectServiceRequest(double, owner, sent, 'GET', '/api/sarnet/bootstrap');
    const boot = sent.answer.ok as { spaces: Array<{ id: string; role: string }>; privateNodes: unknown[]; publicOption: unknown };
    expect(boot.spaces.map((s) => [s.id, s.role])).toEqual([[spaceId, 'owner']]);
    expect(boot.privateNodes).toHaveLength(2);
    expect(boot.publicOption).toEqual({ alreadyCreated: false, available: true, limitBytes: 1073741824 });

    // Every identifier form reaches the path canonical.
    for (const form of uuidForms(spaceId)) {
      sent = await send('sarnet_space_detail', { spaceId: form });
      expectServiceRequest(double, owner, sent, 'GET', `/api/sarnet/spaces/${spaceId}`);
    }
    const detail = (sent.answer.ok as { detail: { rooms: Array<{ id: string }>; invites: Array<{ id: string }>; nodes: Array<{ id: string }> } }).detail;

    sent = await send('sarnet_update_space', { spaceId: spaceId.toUpperCase(), input: ['new text', 'Club two'] });
    expectServiceRequest(double, owner, sent, 'PATCH', `/api/sarnet/spaces/${spaceId}`, '{"description":"new text","name":"Club two"}');
    expect((sent.answer.ok as { space: { name: string } }).space.name).toBe('Club two');

    sent = await send('sarnet_create_invite', { spaceId, input: { maxUses: 0, expiresInDays: 0 } });
    expectServiceRequest(double, owner, sent, 'POST', `/api/sarnet/spaces/${spaceId}/invites`, '{"expiresInDays":0,"maxUses":0}');
    const invite = (sent.answer.ok as { invite: { id: string; code: string; expiresAt: null } }).invite;
    expect(invite.expiresAt).toBeNull();

    sent = await send('sarnet_revoke_invite', { spaceId, inviteId: invite.id.replaceAll('-', '') });
    expectServiceRequest(double, owner, sent, 'DELETE', `/api/sarnet/spaces/${spaceId}/invites/${invite.id}`);
    expect(sent.answer).toEqual({ ok: null });

    sent = await send('sarnet_add_node', { spaceId, input: { storage: 'public' } });
    expectServiceRequest(double, owner, sent, 'POST', `/api/sarnet/spaces/${spaceId}/nodes`, '{"nodeId":null,"storage":"public"}');
    const publicTier = (sent.answer.ok as { node: { id: string; kind: string } }).node;
    expect(publicTier.kind).toBe('public');

    const typedSpare = `urn:uuid:${spare.id.toUpperCase()}`;
    sent = await send('sarnet_add_node', { spaceId, input: [typedSpare, 'private'] });
    expectServiceRequest(double, owner, sent, 'POST', `/api/sarnet/spaces/${spaceId}/nodes`, `{"nodeId":"${typedSpare}","storage":"private"}`);
    const spareTier = (sent.answer.ok as { node: { id: string; deviceName: string } }).node;
    expect(spareTier.deviceName).toBe('Spare');

    // The new order goes out exactly as passed; the answer is the whole list in that order.
    const order = [`{${spareTier.id}}`, publicTier.id.replaceAll('-', '').toUpperCase(), detail.nodes[0]!.id];
    sent = await send('sarnet_reorder_nodes', { spaceId: `{${spaceId}}`, tierIds: order });
    expectServiceRequest(double, owner, sent, 'PATCH', `/api/sarnet/spaces/${spaceId}/nodes`, JSON.stringify({ tierIds: order }));
    expect((sent.answer.ok as { nodes: Array<{ id: string }> }).nodes.map((n) => n.id)).toEqual([spareTier.id, publicTier.id, detail.nodes[0]!.id]);

    sent = await send('sarnet_reorder_nodes', { spaceId, tierIds: [] });
    expectServiceRequest(double, owner, sent, 'PATCH', `/api/sarnet/spaces/${spaceId}/nodes`, '{"tierIds":[]}');
    expect(sent.answer).toEqual({ error: 'The new order must name every tier once.' });

    sent = await send('sarnet_remove_node', { spaceId, tierId: publicTier.id.toUpperCase() });
    expectServiceRequest(double, owner, sent, 'DELETE', `/api/sarnet/spaces/${spaceId}/nodes/${publicTier.id}`);
    expect(sent.answer).toEqual({ ok: null });

    sent = await send('sarnet_create_room', { spaceId, name: '  ' });
    expectServiceRequest(double, owner, sent, 'POST', `/api/sarnet/spaces/${spaceId}/rooms`, '{"name":"  "}');
    expect(sent.answer).toEqual({ error: 'Room name cannot be empty.' });

    sent = await send('sarnet_create_room', { spaceId, name: 'voice "1"\n' });
    expectServiceRequest(double, owner, sent, 'POST', `/api/sarnet/spaces/${spaceId}/rooms`, '{"name":"voice \\"1\\"\\n"}');
    const room = (sent.answer.ok as { room: { id: string } }).room;

    sent = await send('sarnet_room_route', { spaceId, roomId: `{${room.id.toUpperCase()}}` });
    expectServiceRequest(double, owner, sent, 'GET', `/api/sarnet/spaces/${spaceId}/rooms/${room.id}/route`);
    // The room lives on the first private tier of the current order.
    expect((sent.answer.ok as { nodeId: string }).nodeId).toBe(spare.id);

    sent = await send('sarnet_delete_room', { spaceId, roomId: room.id });
    expectServiceRequest(double, owner, sent, 'DELETE', `/api/sarnet/spaces/${spaceId}/rooms/${room.id}`);
    expect(sent.answer).toEqual({ ok: null });

    sent = await send('sarnet_voice_ice');
    expectServiceRequest(double, owner, sent, 'GET', '/api/sarnet/voice/ice');
    expect((sent.answer.ok as { iceServers: unknown[] }).iceServers).toEqual([{ urls: ['stun:127.0.0.1:3478'] }]);

    // Joining by invite code, as another user: the code goes out exactly as given.
    const guest = await register(probe, double, 'sarnetguest');
    sent = await send('sarnet_join_space', { inviteCode: ` ${created.inviteCode}` });
    expectServiceRequest(double, guest, sent, 'POST', '/api/sarnet/join', `{"inviteCode":" ${created.inviteCode}"}`);
    expect(sent.answer).toEqual({ error: 'This invite code is not valid.' });
    sent = await send('sarnet_join_space', { inviteCode: created.inviteCode });
    expect((sent.answer.ok as { space: { id: string; role: string } }).space).toMatchObject({ id: spaceId, role: 'member' });
    owner = await signIn(probe, double, 'sarnetowner');
  });

  it('maps the service answers of each sender to their sentences', async () => {
    const spaceId = ID;
    const families: Array<{ cmd: string; args: Record<string, unknown>; method: string; path: string; unreachable: string; answerOnOk: unknown }> = [
      { cmd: 'sarnet_bootstrap', args: {}, method: 'GET', path: '/api/sarnet/bootstrap', unreachable: AUTH_UNREACHABLE, answerOnOk: { ok: false } },
      { cmd: 'sarnet_remove_node', args: { spaceId, tierId: ID2 }, method: 'DELETE', path: `/api/sarnet/spaces/${ID}/nodes/${ID2}`, unreachable: AUTH_UNREACHABLE, answerOnOk: null },
      { cmd: 'sarnet_create_room', args: { spaceId, name: 'r' }, method: 'POST', path: `/api/sarnet/spaces/${ID}/rooms`, unreachable: SERVICE_UNREACHABLE, answerOnOk: { ok: false } },
      { cmd: 'sarnet_join_space', args: { inviteCode: 'c' }, method: 'POST', path: '/api/sarnet/join', unreachable: SERVICE_UNREACHABLE, answerOnOk: { ok: false } },
    ];
    const replies: Array<[{ status: number; body?: string; close?: boolean }, (f: (typeof families)[number]) => unknown]> = [
      [{ status: 503, body: '{"error":"down for a bit"}' }, () => ({ error: UNAVAILABLE })],
      [{ status: 404, body: '{"error":"Space not found.","code":7}' }, () => ({ error: 'Space not found.' })],
      [{ status: 418, body: 'teapot' }, () => ({ error: REJECTED })],
      [{ status: 302, body: '' }, () => ({ error: REJECTED })],
      [{ status: 200, body: '' }, () => ({ error: INVALID_RESPONSE })],
      [{ status: 204 }, () => ({ error: INVALID_RESPONSE })],
      [{ status: 200, body: '{"ok":false} x' }, () => ({ error: INVALID_RESPONSE })],
      [{ status: 200, body: ' {"ok":false}\n' }, (f) => ({ ok: f.answerOnOk })],
    ];
    for (const family of families) {
      for (const [reply, expected] of replies) {
        double.script(family.method, family.path, reply);
        expect(await probe.call(family.cmd, family.args), `${family.cmd} ${JSON.stringify(reply)}`).toEqual(expected(family));
      }
      await expectTransportFailure(probe, double, family.method, family.path, family.cmd, family.args, family.unreachable);
    }
  });

  it('signs out on 401 and refuses the next command without a request', async () => {
    double.script('POST', `/api/sarnet/spaces/${ID}/invites`, { status: 401, body: '{"error":"expired"}' });
    expect(await probe.call('sarnet_create_invite', { spaceId: ID, input: [1, 2] })).toEqual({ error: AUTH_REQUIRED });
    double.clearRequests();
    expect(await probe.call('sarnet_bootstrap')).toEqual({ error: AUTH_REQUIRED });
    expect(double.requests).toEqual([]);
    owner = await signIn(probe, double, 'sarnetowner');
    expect((await probe.call('sarnet_bootstrap')).ok).toBeTruthy();
  });

  it('gives up on a service that does not answer within 30 seconds', async () => {
    double.script('GET', '/api/sarnet/voice/ice', { status: 200, body: '{}', delayMs: 31_000 });
    const started = Date.now();
    expect(await probe.call('sarnet_voice_ice')).toEqual({ error: AUTH_UNREACHABLE });
    // Not a shorter limit: the reply would have come at 31 s.
    expect(Date.now() - started).toBeGreaterThanOrEqual(29_000);
  }, 45_000);
});
