import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { strellState } from '../../../service-double/src/routes/strell.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import { requestsFor } from '../../../service-double/testing/service_road.ts';

const NODE = '0190f2a8-1b2c-7d3e-8f40-000000000001';
const NODE_UPPER_BRACED = `{${NODE.toUpperCase()}}`;
const POST = '0190f2a8-1b2c-7d3e-8f40-0000000000aa';
const POST_SIMPLE = POST.replaceAll('-', '');

let double: ServiceDouble;
let probe: Probe;
let anonymous: Probe;

beforeAll(async () => {
  double = await startDouble();
  probe = new Probe(double);
  anonymous = new Probe(double);
  await probe.ok('auth_register', { username: 'anna', password: 'secret1' });
});
afterAll(async () => {
  await probe.close();
  await anonymous.close();
  await double.close();
});

async function lastRequest(cmd: string, argsText: string) {
  double.clearRequests();
  const answer = await probe.callArgsText(cmd, argsText);
  const sent = double.requests.at(-1);
  return { answer, sent };
}

describe('requests the commands send', () => {
  const cases: Array<{ cmd: string; args: Record<string, unknown>; method: string; path: string; body?: string }> = [
    {
      cmd: 'strell_set_like',
      args: { nodeId: NODE_UPPER_BRACED, postId: POST_SIMPLE, space: 'public', liked: false },
      method: 'PUT',
      path: '/api/strell/likes',
      body: `{"liked":false,"nodeId":"${NODE}","postId":"${POST}","space":"public"}`,
    },
    {
      cmd: 'strell_like_states',
      args: { posts: [[NODE, POST, 'private'], { space: 'public', postId: POST, nodeId: NODE, extra: [1] }] },
      method: 'POST',
      path: '/api/strell/likes/query',
      body: `{"posts":[{"nodeId":"${NODE}","postId":"${POST}","space":"private"},{"nodeId":"${NODE}","postId":"${POST}","space":"public"}]}`,
    },
    { cmd: 'strell_like_states', args: { posts: [] }, method: 'POST', path: '/api/strell/likes/query', body: '{"posts":[]}' },
    { cmd: 'strell_bootstrap', args: {}, method: 'GET', path: '/api/strell/bootstrap' },
    { cmd: 'strell_node_ids', args: {}, method: 'GET', path: '/api/strell/nodes' },
    { cmd: 'strell_public_storage', args: {}, method: 'GET', path: '/api/strell/public-storage' },
    {
      cmd: 'strell_public_reserve',
      args: { nodeId: NODE_UPPER_BRACED, bytes: 0 },
      method: 'POST',
      path: '/api/strell/public-storage/reservations',
      body: `{"bytes":0,"nodeId":"${NODE}"}`,
    },
    {
      cmd: 'strell_public_reserve',
      args: { nodeId: NODE, bytes: 18446744073709551615n },
      method: 'POST',
      path: '/api/strell/public-storage/reservations',
      body: `{"bytes":18446744073709551615,"nodeId":"${NODE}"}`,
    },
    {
      cmd: 'strell_public_renew',
      args: { reservationId: `urn:uuid:${POST}` },
      method: 'PATCH',
      path: `/api/strell/public-storage/reservations/${POST}`,
      body: '{"renew":true}',
    },
    {
      cmd: 'strell_public_commit',
      args: { reservationId: POST, postId: NODE_UPPER_BRACED },
      method: 'PATCH',
      path: `/api/strell/public-storage/reservations/${POST}`,
      body: `{"postId":"${NODE}"}`,
    },
    { cmd: 'strell_public_cancel', args: { reservationId: POST }, method: 'DELETE', path: `/api/strell/public-storage/reservations/${POST}` },
    {
      cmd: 'strell_public_release',
      args: { nodeId: NODE, postId: POST_SIMPLE },
      method: 'DELETE',
      path: `/api/strell/public-storage/posts/${NODE}/${POST}`,
    },
    { cmd: 'profile_get', args: {}, method: 'GET', path: '/api/profile' },
    {
      cmd: 'profile_directory',
      args: { usernames: ['anna', 'ben_2', 'anna'] },
      method: 'GET',
      path: '/api/profile/directory?username=anna&username=ben_2&username=anna',
    },
    {
      cmd: 'profile_reserve',
      args: { nodeId: NODE_UPPER_BRACED, bytes: 12_615_680 },
      method: 'POST',
      path: '/api/profile/reservations',
      body: `{"bytes":12615680,"nodeId":"${NODE}"}`,
    },
    {
      cmd: 'profile_commit',
      args: { reservationId: POST, input: { profileFileId: 'p1', profileSize: 10, avatarSize: 0, avatarFileId: 'a1' } },
      method: 'PATCH',
      path: `/api/profile/reservations/${POST}`,
      body: '{"avatarFileId":"a1","avatarMimeType":null,"avatarSize":0,"bannerFileId":null,"bannerMimeType":null,"bannerSize":0,"profileFileId":"p1","profileSize":10}',
    },
    { cmd: 'profile_cancel', args: { reservationId: POST }, method: 'DELETE', path: `/api/profile/reservations/${POST}` },
  ];

  for (const c of cases) {
    it(`${c.cmd} ${c.method} ${c.path}`, async () => {
      // A bigint does not fit a JavaScript number: write its literal into the request text.
      const argsText = JSON.stringify(c.args, (_k, v) => (typeof v === 'bigint' ? `__big${v}` : v)).replace(
        /"__big(\d+)"/g,
        '$1',
      );
      const { sent } = await lastRequest(c.cmd, argsText);
      expect(sent?.method).toBe(c.method);
      expect(sent?.path).toBe(c.path);
      expect(sent?.headers['authorization']).toMatch(/^Bearer .+/);
      if (c.body === undefined) {
        expect(sent?.body.length).toBe(0);
        expect(sent?.headers['content-type']).toBeUndefined();
      } else {
        expect(sent?.body.toString()).toBe(c.body);
        expect(sent?.headers['content-type']).toBe('application/json');
      }
    });
  }
});

describe('validation comes before the sign-in check', () => {
  const many = (n: number, item: unknown) => Array.from({ length: n }, () => item);
  const cases: Array<{ cmd: string; args: Record<string, unknown>; error: string }> = [
    { cmd: 'strell_set_like', args: { nodeId: 'x', postId: POST, space: 'public', liked: true }, error: 'The node identifier is invalid.' },
    { cmd: 'strell_set_like', args: { nodeId: NODE, postId: POST, space: 'Public', liked: true }, error: 'The Strell post space is invalid.' },
    { cmd: 'strell_like_states', args: { posts: many(101, ['bad', 'bad', 'bad']) }, error: 'Too many Strell posts were requested.' },
    {
      cmd: 'strell_like_states',
      args: { posts: [[NODE, POST, 'public'], [NODE, POST, 'shared'], ['bad', POST, 'public']] },
      error: 'The Strell post space is invalid.',
    },
    { cmd: 'strell_like_states', args: { posts: [['bad', POST, 'bad']] }, error: 'The node identifier is invalid.' },
    {
      cmd: 'strell_like_states',
      args: { posts: [[NODE, POST]] },
      error: 'invalid args `posts` for command `strell_like_states`: invalid length 2, expected struct StrellLikeTargetInput with 3 elements',
    },
    {
      cmd: 'strell_like_states',
      args: { posts: [[NODE, POST, 'public', 'x']] },
      error: 'invalid args `posts` for command `strell_like_states`: invalid length 4, expected fewer elements in array',
    },
    { cmd: 'strell_public_commit', args: { reservationId: POST, postId: 'abc' }, error: 'The node identifier is invalid.' },
    { cmd: 'profile_directory', args: { usernames: many(51, 'anna') }, error: 'The public profile lookup is invalid.' },
    { cmd: 'profile_directory', args: { usernames: ['anna', 'Ben'] }, error: 'The public profile lookup is invalid.' },
    { cmd: 'profile_reserve', args: { nodeId: 'bad', bytes: 0 }, error: 'The node identifier is invalid.' },
    { cmd: 'profile_reserve', args: { nodeId: NODE, bytes: 0 }, error: 'Profile storage reservation is invalid.' },
    { cmd: 'profile_reserve', args: { nodeId: NODE, bytes: 12_615_681 }, error: 'Profile storage reservation is invalid.' },
    {
      cmd: 'profile_commit',
      args: { reservationId: POST, input: { profileFileId: 'p', profileSize: 1, avatarSize: 0, bannerFileId: 'b' } },
      error: 'Profile payload is invalid.',
    },
    {
      cmd: 'profile_commit',
      args: { reservationId: POST, input: ['a', null, 0, null, null] },
      error: 'invalid args `input` for command `profile_commit`: invalid length 6, expected struct ProfileCommitInput with 8 elements',
    },
    {
      cmd: 'profile_commit',
      args: { reservationId: POST, input: { profileFileId: 'p', profileSize: 1, avatarSize: 0, bannerSize: null } },
      error: 'invalid args `input` for command `profile_commit`: invalid type: null, expected u64',
    },
    { cmd: 'strell_public_reserve', args: { nodeId: NODE, bytes: -1 }, error: 'invalid args `bytes` for command `strell_public_reserve`: invalid value: integer `-1`, expected u64' },
    { cmd: 'strell_bootstrap', args: {}, error: 'Authentication is required.' },
    { cmd: 'profile_commit', args: { reservationId: POST, input: { profileFileId: 'p', profileSize: 1, avatarSize: 0 } }, error: 'Authentication is required.' },
  ];
  for (const c of cases) {
    it(`${c.cmd}: ${c.error}`, async () => {
      double.clearRequests();
      expect(await anonymous.call(c.cmd, c.args)).toEqual({ error: c.error });
      expect(double.requests).toHaveLength(0);
    });
  }

  it('answers an empty directory lookup without a request or a sign-in', async () => {
    double.clearRequests();
    expect(await anonymous.call('profile_directory', { usernames: [] })).toEqual({ ok: { profiles: [] } });
    expect(double.requests).toHaveLength(0);
  });
});

describe('replies', () => {
  it('maps statuses and transport failures to the sentences of each sender', async () => {
    const cases: Array<{ cmd: string; args: Record<string, unknown>; path: string; method: string; reply: Parameters<ServiceDouble['script']>[2]; error: string }> = [
      { cmd: 'strell_public_storage', args: {}, method: 'GET', path: '/api/strell/public-storage', reply: { status: 500, body: '{"error":"x"}' }, error: 'The authentication service is unavailable.' },
      { cmd: 'strell_public_storage', args: {}, method: 'GET', path: '/api/strell/public-storage', reply: { status: 204 }, error: 'The authentication service returned an invalid response.' },
      { cmd: 'strell_public_storage', args: {}, method: 'GET', path: '/api/strell/public-storage', reply: { status: 200, body: '{"a":1} x' }, error: 'The authentication service returned an invalid response.' },
      { cmd: 'strell_public_storage', args: {}, method: 'GET', path: '/api/strell/public-storage', reply: { status: 409, body: '{"error":"Allowance used up."}' }, error: 'Allowance used up.' },
      { cmd: 'strell_public_storage', args: {}, method: 'GET', path: '/api/strell/public-storage', reply: { status: 404, body: 'nope' }, error: 'The authentication request was rejected.' },
      { cmd: 'strell_public_cancel', args: { reservationId: POST }, method: 'DELETE', path: `/api/strell/public-storage/reservations/${POST}`, reply: { status: 0, close: true }, error: 'The authentication service could not be reached.' },
      { cmd: 'strell_public_commit', args: { reservationId: POST, postId: POST }, method: 'PATCH', path: `/api/strell/public-storage/reservations/${POST}`, reply: { status: 0, close: true }, error: 'The Quorlen service could not be reached.' },
      { cmd: 'profile_cancel', args: { reservationId: POST }, method: 'DELETE', path: `/api/profile/reservations/${POST}`, reply: { status: 200, body: 'not json' }, error: 'The authentication service returned an invalid response.' },
    ];
    for (const c of cases) {
      double.clearRequests();
      double.script(c.method, c.path, c.reply);
      expect(await probe.call(c.cmd, c.args), c.cmd).toEqual({ error: c.error });
      // A closed connection never makes the client send the request again.
      if (c.reply.close) expect(requestsFor(double, c.method, c.path), c.cmd).toHaveLength(1);
    }
  });

  it('re-writes a passed-through reply with sorted keys and the last of a repeated key', async () => {
    double.script('GET', '/api/strell/bootstrap', { status: 200, body: '{"z":1,"a":{"y":1,"b":2,"b":3}}' });
    expect(await probe.call('strell_bootstrap')).toEqual({ ok: { a: { b: 3, y: 1 }, z: 1 } });
  });

  it('decodes the node identifier reply strictly', async () => {
    const cases: Array<{ body: string; answer: unknown }> = [
      { body: '{"nodeIds":["b","a"],"extra":{"x":[1]}}', answer: { ok: ['b', 'a'] } },
      { body: '[["n1"]]', answer: { ok: ['n1'] } },
      { body: '{"nodeIds":[]}', answer: { ok: [] } },
      { body: '{"other":[]}', answer: { error: 'The authentication service returned an invalid response.' } },
      { body: '{"nodeIds":["a"],"nodeIds":["a"]}', answer: { error: 'The authentication service returned an invalid response.' } },
      { body: '[["n1"],2]', answer: { error: 'The authentication service returned an invalid response.' } },
    ];
    for (const c of cases) {
      double.script('GET', '/api/strell/nodes', { status: 200, body: c.body });
      expect(await probe.call('strell_node_ids'), c.body).toEqual(c.answer);
    }
  });

  it('gives up after the 8 second like timeout', async () => {
    double.script('PUT', '/api/strell/likes', { status: 200, body: '{}', delayMs: 9_000 });
    const started = Date.now();
    expect(await probe.call('strell_set_like', { nodeId: NODE, postId: POST, space: 'public', liked: true })).toEqual({
      error: 'The Quorlen service could not be reached.',
    });
    // A reply after 9 s would have been a success, and a shorter limit would have ended the
    // wait early: the error came at the 8 s limit.
    const waited = Date.now() - started;
    expect(waited).toBeGreaterThanOrEqual(7_950);
    expect(waited).toBeLessThan(12_000);
  });
});

describe('against the stateful double', () => {
  it('likes change the count and the like state', async () => {
    const target = { nodeId: NODE, postId: POST, space: 'public' };
    expect(await probe.ok('strell_set_like', { ...target, liked: true })).toEqual({ ...target, likeCount: 1, liked: true });
    expect(await probe.ok('strell_like_states', { posts: [target] })).toEqual({ likes: [{ ...target, likeCount: 1, liked: true }] });
    expect(await probe.ok('strell_set_like', { ...target, liked: false })).toMatchObject({ likeCount: 0, liked: false });
  });

  it('reserves, renews, commits and releases public storage', async () => {
    const candidate = strellState(double.state).publicNodes[0]!.nodeId;
    const reservation = await probe.ok<{ reservationId: string; expiresAt: number }>('strell_public_reserve', { nodeId: candidate, bytes: 1000 });
    expect(await probe.ok('strell_public_storage')).toMatchObject({ reservedBytes: 1000, usedBytes: 0 });
    const renewed = await probe.ok<{ expiresAt: number }>('strell_public_renew', { reservationId: reservation.reservationId });
    expect(renewed.expiresAt).toBeGreaterThanOrEqual(reservation.expiresAt);
    await probe.ok('strell_public_commit', { reservationId: reservation.reservationId, postId: POST });
    expect(await probe.ok('strell_public_storage')).toMatchObject({ reservedBytes: 0, usedBytes: 1000 });
    await probe.ok('strell_public_release', { nodeId: candidate, postId: POST });
    expect(await probe.ok('strell_public_storage')).toMatchObject({ usedBytes: 0 });
    const cancelled = await probe.ok<{ reservationId: string }>('strell_public_reserve', { nodeId: candidate, bytes: 5 });
    await probe.ok('strell_public_cancel', { reservationId: cancelled.reservationId });
    expect(await probe.call('strell_public_cancel', { reservationId: cancelled.reservationId })).toEqual({ error: 'The reservation has expired.' });
  });

  it('publishes a profile that lookup and the directory then find', async () => {
    const { reservationId } = await probe.ok<{ reservationId: string }>('profile_reserve', { nodeId: NODE, bytes: 100 });
    const committed = await probe.ok<{ profile: { profileFileId: string }; previous: unknown }>('profile_commit', {
      reservationId,
      input: { profileFileId: 'doc-1', profileSize: 100, avatarSize: 0 },
    });
    expect(committed.previous).toBeNull();
    expect(await probe.ok('profile_get')).toMatchObject({ profile: { nodeId: NODE, profileFileId: 'doc-1' } });
    expect(await probe.ok('profile_directory', { usernames: ['anna', 'nobody'] })).toMatchObject({
      profiles: [{ username: 'anna', nodeId: NODE, profileFileId: 'doc-1' }],
    });
    const second = await probe.ok<{ reservationId: string }>('profile_reserve', { nodeId: NODE, bytes: 100 });
    expect(await probe.ok('profile_cancel', { reservationId: second.reservationId })).toBeNull();
  });
});

describe('a 401 reply', () => {
  it('signs the user out: the next command sends nothing', async () => {
    double.script('GET', '/api/profile', { status: 401, body: '{"error":"Session revoked."}' });
    expect(await probe.call('profile_get')).toEqual({ error: 'Authentication is required.' });
    double.clearRequests();
    expect(await probe.call('strell_public_reserve', { nodeId: NODE, bytes: 1 })).toEqual({
      error: 'Authentication is required.',
    });
    expect(double.requests).toHaveLength(0);
  });
});
