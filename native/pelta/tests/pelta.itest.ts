// The fourteen messaging commands through the command probe against the service double:
// the exact requests, the checks that stop a request, the reply sentences and a two-user
// conversation that changes the double's state.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { peltaState } from '../../../service-double/src/routes/pelta.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';

const ID = '0190f2a8-1b2c-7d3e-8f40-00000000a001';
const ID_UPPER = ID.toUpperCase();
const ID_BRACED = `{${ID_UPPER}}`;
const NODE = '0190f2a8-1b2c-7d3e-8f40-000000000001';
const INVALID_ID = 'The node identifier is invalid.';
const AUTH_REQUIRED = 'Authentication is required.';
const INVALID_RESPONSE = 'The authentication service returned an invalid response.';

let double: ServiceDouble;
/** One signed-in probe: the stored session lives in the one keyring, so the users take
 * turns on it. */
let anna: Probe;
let anonymous: Probe;
let current = '';
const passwords: Record<string, string> = { anna: 'secret1', ben: 'secret2' };

async function as(username: string): Promise<Probe> {
  if (current !== username) {
    await anna.ok('auth_login', { username, password: passwords[username] });
    current = username;
  }
  return anna;
}
const ben = {
  ok: async <T = unknown>(cmd: string, args: Record<string, unknown> = {}) => (await as('ben')).ok<T>(cmd, args),
  call: async (cmd: string, args: Record<string, unknown> = {}) => (await as('ben')).call(cmd, args),
};
const annaTurn = {
  ok: async <T = unknown>(cmd: string, args: Record<string, unknown> = {}) => (await as('anna')).ok<T>(cmd, args),
  call: async (cmd: string, args: Record<string, unknown> = {}) => (await as('anna')).call(cmd, args),
};

const ids = (n: number) =>
  Array.from({ length: n }, (_, i) => `0190f2a8-1b2c-7d3e-8f40-${String(i).padStart(12, '0')}`);

const delivery = (over: Record<string, unknown> = {}) => ({
  id: ID,
  nodeId: NODE,
  preview: 'Hello',
  recipientUsername: 'ben',
  sizeBytes: 10,
  storage: 'private',
  ...over,
});

beforeAll(async () => {
  double = await startDouble();
  anna = new Probe(double);
  anonymous = new Probe(double);
  await anna.ok('auth_register', { username: 'ben', password: 'secret2' });
  await anna.ok('auth_register', { username: 'anna', password: 'secret1' });
  current = 'anna';
});
afterAll(async () => {
  await anna?.close();
  await anonymous?.close();
  await double?.close();
});

describe('argument checks come before the sign-in and send nothing', () => {
  const cases: Array<[string, Record<string, unknown>, string]> = [
    ['pelta_inbox', { cursor: null, limit: 0 }, 'Page limit is invalid.'],
    ['pelta_inbox', { limit: 51 }, 'Page limit is invalid.'],
    ['pelta_inbox', { cursor: '', limit: 10 }, 'Page cursor is invalid.'],
    ['pelta_inbox', { cursor: `-1:${ID}`, limit: 10 }, 'Page cursor is invalid.'],
    ['pelta_bootstrap', { cursor: `5:${ID} `, limit: 10 }, 'Page cursor is invalid.'],
    ['pelta_history', { username: 'a-b', owner: 'Peer', cursor: null, limit: 10 }, 'Pelta history user is invalid.'],
    ['pelta_history', { username: 'ben', owner: 'Peer', cursor: null, limit: 10 }, 'Pelta history owner is invalid.'],
    ['pelta_history', { username: 'ben', owner: 'self', cursor: null, limit: 99 }, 'Page limit is invalid.'],
    ['pelta_update_storage', { selectedNodeId: 'PUBLIC', stackLimitBytes: 1 }, INVALID_ID],
    ['pelta_create_delivery', { input: delivery({ id: 'x', nodeId: 'y', storage: 'z' }) }, INVALID_ID],
    ['pelta_create_delivery', { input: delivery({ nodeId: 'y', storage: 'z' }) }, INVALID_ID],
    ['pelta_create_delivery', { input: delivery({ storage: 'Private' }) }, 'Message storage is invalid.'],
    ['pelta_acknowledge', { deliveryId: ` ${ID}` }, INVALID_ID],
    ['pelta_mark_read', { messageIds: ids(65) }, 'Pelta read receipts are invalid.'],
    ['pelta_acknowledge_deletions', { messageIds: [ID, 'nope', ID] }, 'Pelta deletion receipts are invalid.'],
    ['pelta_confirm_cleanup', { messageIds: ids(65) }, 'Pelta cleanup is invalid.'],
    ['pelta_acknowledge_conversation_deletions', { peerUsernames: ['Ben'] }, 'Pelta conversation deletion receipts are invalid.'],
    ['pelta_acknowledge_conversation_deletions', { peerUsernames: Array(65).fill('ben') }, 'Pelta conversation deletion receipts are invalid.'],
    ['pelta_delete_message', { messageId: 'bad', peerUsername: 'a b' }, INVALID_ID],
    ['pelta_delete_message', { messageId: ID, peerUsername: 'a b' }, 'Pelta message recipient is invalid.'],
    ['pelta_delete_conversation', { peerUsername: '' }, 'Pelta conversation user is invalid.'],
  ];
  it.each(cases.map((c, i) => [i, ...c] as const))('#%i %s', async (_i, cmd, args, sentence) => {
    double.clearRequests();
    expect(await anonymous.call(cmd, args)).toEqual({ error: sentence });
    expect(await anna.call(cmd, args)).toEqual({ error: sentence });
    expect(double.requestsTo('/api/pelta')).toHaveLength(0);
  });

  it('decodes arguments first and reads the delivery input in both forms', async () => {
    const short = await anna.call('pelta_create_delivery', { input: [ID, NODE, 'p', 'ben', 1] });
    expect(short.error).toMatch(/^invalid args `input` for command `pelta_create_delivery`: .*struct PeltaDeliveryInput with 6 elements/);
    expect((await anna.call('pelta_inbox', { cursor: null })).error).toMatch(/missing required key limit/);
    expect(await anonymous.call('pelta_inbox', { limit: 5 })).toEqual({ error: AUTH_REQUIRED });
  });

  it('a user search that cannot be a name finds nobody, signed in or not', async () => {
    double.clearRequests();
    for (const query of ['a'.repeat(33), 'a-b', '   ', ''])
      for (const probe of [anonymous, anna]) expect(await probe.call('pelta_search_users', { query })).toEqual({ ok: [] });
    expect(double.requestsTo('/api/pelta')).toHaveLength(0);
  });
});

describe('requests the commands send', () => {
  const cases: Array<{ cmd: string; args: Record<string, unknown>; method: string; path: string; body?: string }> = [
    { cmd: 'pelta_inbox', args: { cursor: null, limit: 50 }, method: 'GET', path: '/api/pelta/inbox?limit=50' },
    { cmd: 'pelta_inbox', args: { cursor: `+7:${ID_BRACED}`, limit: 1 }, method: 'GET', path: `/api/pelta/inbox?limit=1&after=+7:${ID_BRACED}` },
    {
      cmd: 'pelta_history',
      args: { username: '  BEN  ', owner: 'peer', cursor: `3:${ID}`, limit: 40 },
      method: 'GET',
      path: `/api/pelta/history/ben?limit=40&before=3:${ID}&owner=peer`,
    },
    { cmd: 'pelta_history', args: { username: 'ben', owner: 'self', limit: 2 }, method: 'GET', path: '/api/pelta/history/ben?limit=2&owner=self' },
    { cmd: 'pelta_bootstrap', args: { cursor: null, limit: 30 }, method: 'GET', path: '/api/pelta/bootstrap?limit=30' },
    { cmd: 'pelta_live_ticket', args: {}, method: 'POST', path: '/api/pelta/live-ticket' },
    { cmd: 'pelta_search_users', args: { query: ' \u212Aen ' }, method: 'GET', path: '/api/pelta/users?q=ken' },
    {
      cmd: 'pelta_update_storage',
      args: { selectedNodeId: 'public', stackLimitBytes: 1 << 30 },
      method: 'PATCH',
      path: '/api/pelta/storage',
      body: `{"selectedNodeId":"public","stackLimitBytes":${1 << 30}}`,
    },
    {
      cmd: 'pelta_update_storage',
      args: { selectedNodeId: NODE.toUpperCase(), stackLimitBytes: 64 * 1024 * 1024 },
      method: 'PATCH',
      path: '/api/pelta/storage',
      body: `{"selectedNodeId":"${NODE.toUpperCase()}","stackLimitBytes":${64 * 1024 * 1024}}`,
    },
    {
      cmd: 'pelta_create_delivery',
      args: { input: { storage: 'public', sizeBytes: 3, recipientUsername: 'nobody', preview: 'Hi "x"', nodeId: NODE, id: ID_BRACED, extra: 1 } },
      method: 'POST',
      path: '/api/pelta/deliveries',
      body: `{"id":"${ID_BRACED}","nodeId":"${NODE}","preview":"Hi \\"x\\"","recipientUsername":"nobody","sizeBytes":3,"storage":"public"}`,
    },
    { cmd: 'pelta_acknowledge', args: { deliveryId: ID_UPPER }, method: 'DELETE', path: `/api/pelta/deliveries/${ID}` },
    { cmd: 'pelta_mark_read', args: { messageIds: [] }, method: 'POST', path: '/api/pelta/read', body: '{"messageIds":[]}' },
    {
      cmd: 'pelta_acknowledge_deletions',
      args: { messageIds: [ID_BRACED, ID] },
      method: 'POST',
      path: '/api/pelta/deletions/ack',
      body: `{"messageIds":["${ID_BRACED}","${ID}"]}`,
    },
    {
      cmd: 'pelta_acknowledge_conversation_deletions',
      args: { peerUsernames: ['ben', 'carl_2'] },
      method: 'POST',
      path: '/api/pelta/conversation-deletions/ack',
      body: '{"peerUsernames":["ben","carl_2"]}',
    },
    {
      cmd: 'pelta_confirm_cleanup',
      args: { messageIds: ids(64) },
      method: 'POST',
      path: '/api/pelta/cloud-cleanup',
      body: JSON.stringify({ messageIds: ids(64) }),
    },
    {
      cmd: 'pelta_delete_message',
      args: { messageId: ID_BRACED, peerUsername: ' Ben ' },
      method: 'DELETE',
      path: `/api/pelta/messages/${ID}`,
      body: '{"peerUsername":"ben"}',
    },
    { cmd: 'pelta_delete_conversation', args: { peerUsername: 'BEN' }, method: 'DELETE', path: '/api/pelta/conversations/ben' },
  ];
  it.each(cases)('$cmd $path', async ({ cmd, args, method, path, body }) => {
    double.clearRequests();
    await anna.call(cmd, args);
    const sent = double.requestsTo('/api/pelta');
    expect(sent).toHaveLength(1);
    expect(sent[0]!.method).toBe(method);
    expect(sent[0]!.path).toBe(path);
    expect(sent[0]!.headers['authorization']).toMatch(/^Bearer .+/);
    if (body === undefined) {
      expect(sent[0]!.body.length).toBe(0);
    } else {
      expect(sent[0]!.body.toString('utf8')).toBe(body);
      expect(sent[0]!.headers['content-type']).toBe('application/json');
    }
  });
});

describe('a conversation between two users', () => {
  it('delivers, acknowledges, reads, deletes and cleans up', async () => {
    const pelta = peltaState(double.state);
    const first = '0190f2a8-1b2c-7d3e-8f40-00000000b001';
    const second = '0190f2a8-1b2c-7d3e-8f40-00000000b002';
    // ben finds anna; anna sends two messages.
    expect(await ben.ok('pelta_search_users', { query: 'ANN' })).toEqual([{ id: expect.any(String), online: true, username: 'anna' }]);
    const created = await annaTurn.ok<{ storage: { stackUsedBytes: number } }>('pelta_create_delivery', {
      input: delivery({ id: first, sizeBytes: 40 }),
    });
    expect(created.storage.stackUsedBytes).toBe(40);
    await annaTurn.ok('pelta_create_delivery', { input: [second, NODE, 'Second', 'ben', 30, 'private'] });

    // ben's inbox pages through both deliveries.
    type Delivery = { id: string; sender: { id: string; username: string }; recipient: { username: string }; status: string };
    const page1 = await ben.ok<{ deliveries: Delivery[]; nextCursor: string }>('pelta_inbox', { cursor: null, limit: 1 });
    expect(page1.deliveries.map((d) => d.id)).toEqual([first]);
    expect(page1.deliveries[0]).toMatchObject({ sender: { username: 'anna' }, recipient: { username: 'ben' }, status: 'queued', storage: 'private' });
    const page2 = await ben.ok<{ deliveries: Delivery[]; nextCursor: null }>('pelta_inbox', {
      cursor: page1.nextCursor,
      limit: 1,
    });
    expect(page2.deliveries.map((d) => d.id)).toEqual([second]);
    expect(page2.nextCursor).toBeNull();
    for (const d of [...page1.deliveries, ...page2.deliveries])
      expect(await ben.call('pelta_acknowledge', { deliveryId: d.id.toUpperCase() })).toEqual({ ok: null });
    expect((await ben.ok<{ deliveries: unknown[] }>('pelta_inbox', { limit: 10 })).deliveries).toEqual([]);
    expect(await ben.call('pelta_acknowledge', { deliveryId: page1.deliveries[0]!.id })).toEqual({
      error: 'Pelta delivery was not found.',
    });

    // Read marks show in the sender's own history.
    expect(await ben.call('pelta_mark_read', { messageIds: [first] })).toEqual({ ok: null });
    const history = await annaTurn.ok<{ messages: Array<{ id: string; status: string }> }>('pelta_history', {
      username: 'ben',
      owner: 'self',
      cursor: null,
      limit: 10,
    });
    expect(history.messages.map((m) => [m.id, m.status])).toEqual([[second, 'delivered'], [first, 'read']]);
    const boot = await ben.ok<{ conversations: Array<{ user: { username: string }; lastMessage: { id: string; mine: boolean; preview: string } }> }>(
      'pelta_bootstrap',
      { cursor: null, limit: 5 },
    );
    expect(boot.conversations.map((c) => [c.user.username, c.lastMessage.id, c.lastMessage.mine, c.lastMessage.preview])).toEqual([['anna', second, false, 'Second']]);

    // A smaller stack evicts the oldest message, which the cleanup then confirms.
    const shrunk = await annaTurn.ok<{ evicted: Array<{ id: string }> }>('pelta_update_storage', { selectedNodeId: NODE, stackLimitBytes: 35 });
    expect(shrunk.evicted.map((e) => e.id)).toEqual([first]);
    expect(pelta.evicted.get(pelta.messages.get(first)!.senderId)).toHaveLength(1);
    expect(await annaTurn.call('pelta_confirm_cleanup', { messageIds: [first] })).toEqual({ ok: null });
    expect(pelta.evicted.get(pelta.messages.get(first)!.senderId)).toHaveLength(0);

    // ben deletes one message for both; anna learns of it in her inbox and confirms.
    await ben.ok('pelta_delete_message', { messageId: second, peerUsername: 'ANNA' });
    const annaInbox = await annaTurn.ok<{ deletions: Array<{ messageId: string }> }>('pelta_inbox', { limit: 10 });
    expect(annaInbox.deletions.map((d) => d.messageId)).toEqual([second]);
    await annaTurn.ok('pelta_acknowledge_deletions', { messageIds: [second] });
    expect((await annaTurn.ok<{ deletions: unknown[] }>('pelta_inbox', { limit: 10 })).deletions).toEqual([]);

    // anna deletes the conversation; ben is told and confirms.
    const gone = await annaTurn.ok<{ storage: { stackUsedBytes: number } }>('pelta_delete_conversation', { peerUsername: 'ben' });
    expect(gone.storage.stackUsedBytes).toBe(0);
    expect(pelta.messages.size).toBe(0);
    const benInbox = await ben.ok<{ conversationDeletions: Array<{ peerUsername: string }> }>('pelta_inbox', { limit: 10 });
    expect(benInbox.conversationDeletions.map((d) => d.peerUsername)).toEqual(['anna']);
    await ben.ok('pelta_acknowledge_conversation_deletions', { peerUsernames: ['anna'] });
    expect((await ben.ok<{ conversationDeletions: unknown[] }>('pelta_inbox', { limit: 10 })).conversationDeletions).toEqual([]);
  });

  it('hands out a live socket ticket with a wss address', async () => {
    const ticket = await annaTurn.ok<{ url: string }>('pelta_live_ticket');
    expect(ticket.url).toMatch(/^wss:\/\/127\.0\.0\.1:\d+\/api\/pelta\/live\?ticket=[0-9a-f-]{36}$/);
  });
});

describe('reply sentences', () => {
  beforeAll(async () => {
    await as('anna');
  });
  // One representative call per command, with how its transport failure reads.
  const calls: Array<{ cmd: string; args: Record<string, unknown>; method: string; path: string; withBody: boolean }> = [
    { cmd: 'pelta_inbox', args: { limit: 5 }, method: 'GET', path: '/api/pelta/inbox?limit=5', withBody: false },
    { cmd: 'pelta_history', args: { username: 'ben', owner: 'peer', limit: 5 }, method: 'GET', path: '/api/pelta/history/ben?limit=5&owner=peer', withBody: false },
    { cmd: 'pelta_bootstrap', args: { limit: 5 }, method: 'GET', path: '/api/pelta/bootstrap?limit=5', withBody: false },
    { cmd: 'pelta_live_ticket', args: {}, method: 'POST', path: '/api/pelta/live-ticket', withBody: false },
    { cmd: 'pelta_search_users', args: { query: 'ben' }, method: 'GET', path: '/api/pelta/users?q=ben', withBody: false },
    { cmd: 'pelta_update_storage', args: { selectedNodeId: 'public', stackLimitBytes: 5 }, method: 'PATCH', path: '/api/pelta/storage', withBody: true },
    { cmd: 'pelta_create_delivery', args: { input: delivery() }, method: 'POST', path: '/api/pelta/deliveries', withBody: true },
    { cmd: 'pelta_acknowledge', args: { deliveryId: ID }, method: 'DELETE', path: `/api/pelta/deliveries/${ID}`, withBody: false },
    { cmd: 'pelta_mark_read', args: { messageIds: [ID] }, method: 'POST', path: '/api/pelta/read', withBody: true },
    { cmd: 'pelta_acknowledge_deletions', args: { messageIds: [ID] }, method: 'POST', path: '/api/pelta/deletions/ack', withBody: true },
    { cmd: 'pelta_acknowledge_conversation_deletions', args: { peerUsernames: ['ben'] }, method: 'POST', path: '/api/pelta/conversation-deletions/ack', withBody: true },
    { cmd: 'pelta_confirm_cleanup', args: { messageIds: [ID] }, method: 'POST', path: '/api/pelta/cloud-cleanup', withBody: true },
    { cmd: 'pelta_delete_message', args: { messageId: ID, peerUsername: 'ben' }, method: 'DELETE', path: `/api/pelta/messages/${ID}`, withBody: true },
    { cmd: 'pelta_delete_conversation', args: { peerUsername: 'ben' }, method: 'DELETE', path: '/api/pelta/conversations/ben', withBody: false },
  ];

  it.each(calls)('$cmd: status table and empty 2xx body', async ({ cmd, args, method, path }) => {
    const replies: Array<[{ status: number; body?: string }, string]> = [
      [{ status: 200, body: '' }, INVALID_RESPONSE],
      [{ status: 204 }, INVALID_RESPONSE],
      [{ status: 200, body: '{"a":1} x' }, INVALID_RESPONSE],
      [{ status: 503, body: '{"error":"down"}' }, 'The authentication service is unavailable.'],
      [{ status: 409, body: '{"error":"Already there."}' }, 'Already there.'],
      [{ status: 400, body: 'nope' }, 'The authentication request was rejected.'],
    ];
    for (const [reply, sentence] of replies) {
      double.script(method, path, reply);
      expect(await anna.call(cmd, args)).toEqual({ error: sentence });
    }
  });

  it.each(calls)('$cmd: 401 signs out; a closed connection reads by body kind', async ({ cmd, args, method, path, withBody }) => {
    double.script(method, path, { status: 401, body: '{"error":"Session expired."}' });
    expect(await anna.call(cmd, args)).toEqual({ error: AUTH_REQUIRED });
    expect(await anna.call('pelta_inbox', { limit: 5 })).toEqual({ error: AUTH_REQUIRED });
    await anna.ok('auth_login', { username: 'anna', password: 'secret1' });
    current = 'anna';
    // The client retries once on a reused connection that closes, so both attempts close.
    double.script(method, path, { status: 200, close: true }, 2);
    expect(await anna.call(cmd, args)).toEqual({
      error: withBody ? 'The Quorlen service could not be reached.' : 'The authentication service could not be reached.',
    });
  });

  it('passes replies through, reduces the null commands and reads the user list', async () => {
    double.script('GET', '/api/pelta/inbox?limit=5', { status: 200, body: '{"deliveries":[],"z":[1,{"b":2,"a":1}]}' });
    expect(await anna.call('pelta_inbox', { limit: 5 })).toEqual({ ok: { deliveries: [], z: [1, { a: 1, b: 2 }] } });
    double.script('POST', '/api/pelta/read', { status: 200, body: '{"anything":true}' });
    expect(await anna.call('pelta_mark_read', { messageIds: [] })).toEqual({ ok: null });
    const userReplies: Array<[string, unknown]> = [
      ['{"users":[]}', { ok: [] }],
      ['{"users":[{"x":1},2],"more":true}', { ok: [{ x: 1 }, 2] }],
      ['[[{"id":"u"}]]', { ok: [{ id: 'u' }] }],
      ['{"people":[]}', { error: INVALID_RESPONSE }],
      ['{"users":[],"users":[]}', { error: INVALID_RESPONSE }],
      ['{"users":{}}', { error: INVALID_RESPONSE }],
    ];
    for (const [body, answer] of userReplies) {
      double.script('GET', '/api/pelta/users?q=ben', { status: 200, body });
      expect(await anna.call('pelta_search_users', { query: 'ben' })).toEqual(answer);
    }
  });
});
