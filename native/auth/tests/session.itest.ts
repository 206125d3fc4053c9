// The commands on a held session, the authorized road's status table and the stored
// session across probe restarts, against the service double over HTTPS.
import { execFileSync } from 'node:child_process';
import { pbkdf2Sync } from 'node:crypto';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import { expectTransportFailure } from '../../../service-double/testing/service_road.ts';

const AUTH_REQUIRED = 'Authentication is required.';
const UNREACHABLE = 'The authentication service could not be reached.';
const QUORLEN_UNREACHABLE = 'The Quorlen service could not be reached.';
const INVALID = 'The authentication service returned an invalid response.';
const UNAVAILABLE = 'The authentication service is unavailable.';
const REJECTED = 'The authentication request was rejected.';

function secret(service: string): string {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', service, 'account', 'session.v1']).toString();
  } catch {
    return '';
  }
}
const stored = () => secret('io.quorlen.editor.auth');
// The proof as the service would compute it independently of the client.
const proof = (name: string, password: string) =>
  pbkdf2Sync(password, `morlancitez:hashkeysq:r7:${name}`, 600_000, 32, 'sha256').toString('base64url');

describe('session commands', () => {
  let double: ServiceDouble;
  let probe: Probe;
  const token = () => [...double.state.sessions.values()].at(-1)!.token;
  const signIn = async () => {
    await probe.ok('auth_login', { username: 'dora', password: 'secret1' });
    double.clearRequests();
  };

  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
    await probe.ok('auth_register', { username: 'dora', password: 'secret1' });
  });
  afterAll(async () => {
    await probe.call('auth_logout');
    await probe.close();
    await double.close();
  });
  beforeEach(signIn);

  it('sends every authorized request with its method, path, bearer token and body', async () => {
    const bearer = `Bearer ${token()}`;
    const sessionId = [...double.state.sessions.values()].at(-1)!.id;
    const other = double.state.createSession(double.state.userBySignInName('dora')!, 'Elsewhere');
    await probe.ok('auth_me');
    await probe.ok('auth_presence');
    await probe.ok('auth_sessions');
    await probe.ok('auth_terminate_session', { sessionId: other.id });
    await probe.ok('auth_change_password', { username: 'Dora', currentPassword: 'secret1', newPassword: 'secret2' });
    await probe.ok('auth_change_username', { currentUsername: 'dora', newUsername: ' Dorothy ', currentPassword: 'secret2' });
    await probe.ok('auth_issue_seed');
    const rows = double.requests.map((r) => [r.method, r.path, r.headers['authorization'], r.headers['content-type'], r.headers['user-agent'], r.body.toString()]);
    expect(rows.map((r) => r.slice(0, 5))).toEqual([
      ['GET', '/api/auth/me', bearer, undefined, 'Quorlen/0.1 desktop'],
      ['POST', '/api/auth/presence', bearer, undefined, 'Quorlen/0.1 desktop'],
      ['GET', '/api/auth/sessions', bearer, undefined, 'Quorlen/0.1 desktop'],
      ['DELETE', `/api/auth/sessions/${other.id}`, bearer, undefined, 'Quorlen/0.1 desktop'],
      ['PATCH', '/api/auth/account/password', bearer, 'application/json', 'Quorlen/0.1 desktop'],
      ['PATCH', '/api/auth/account/username', bearer, 'application/json', 'Quorlen/0.1 desktop'],
      ['POST', '/api/auth/account/seed', bearer, undefined, 'Quorlen/0.1 desktop'],
    ]);
    expect(rows.map((r) => r[5])).toEqual([
      '', '', '', '',
      `{"currentPasswordProof":"${proof('dora', 'secret1')}","newPasswordProof":"${proof('dora', 'secret2')}"}`,
      `{"newPasswordProof":"${proof('dorothy', 'secret2')}","passwordProof":"${proof('dora', 'secret2')}","username":" Dorothy "}`,
      '',
    ]);
    expect(sessionId).toHaveLength(43);
    // Put the account back for the other cases.
    await probe.ok('auth_change_username', { currentUsername: 'Dorothy', newUsername: 'dora', currentPassword: 'secret2' });
    await probe.ok('auth_change_password', { username: 'dora', currentPassword: 'secret2', newPassword: 'secret1' });
  });

  it('derives the same proof for names that differ only in case and surrounding space', async () => {
    await probe.ok('auth_change_username', { currentUsername: 'dora', newUsername: ' DORA\t', currentPassword: 'secret1' });
    const body = JSON.parse(double.requests.at(-1)!.body.toString()) as Record<string, string>;
    expect(body.newPasswordProof).toBe(body.passwordProof);
    expect(body.username).toBe(' DORA\t');
    await probe.ok('auth_change_username', { currentUsername: 'DORA', newUsername: 'dora', currentPassword: 'secret1' });
  });

  it('maps every status of the authorized road to its sentence', async () => {
    const cases: Array<[{ status: number; body?: string; close?: boolean }, unknown]> = [
      [{ status: 200, body: '{"b":1,"a":[{"z":1,"y":2}]}' }, { ok: { a: [{ y: 2, z: 1 }], b: 1 } }],
      [{ status: 204 }, { error: INVALID }],
      [{ status: 200, body: '' }, { error: INVALID }],
      [{ status: 200, body: '[] x' }, { error: INVALID }],
      [{ status: 299, body: '[]' }, { ok: [] }],
      [{ status: 300, body: '{"error":"Moved."}' }, { error: 'Moved.' }],
      [{ status: 403, body: '{"error":"Not yours."}' }, { error: 'Not yours.' }],
      [{ status: 403, body: '{"error":""}' }, { error: '' }],
      [{ status: 403, body: '{"message":"x"}' }, { error: REJECTED }],
      [{ status: 403, body: 'not json' }, { error: REJECTED }],
      [{ status: 499, body: '{"error":"Too late."}' }, { error: 'Too late.' }],
      [{ status: 500, body: '{"error":"x"}' }, { error: UNAVAILABLE }],
      [{ status: 599, body: '' }, { error: UNAVAILABLE }],
      [{ status: 600, body: '{"error":"Odd."}' }, { error: 'Odd.' }],
      [{ status: 0, close: true }, { error: UNREACHABLE }],
    ];
    for (const [reply, answer] of cases) {
      double.clearRequests();
      double.script('GET', '/api/auth/sessions', reply);
      expect(await probe.call('auth_sessions'), JSON.stringify(reply)).toEqual(answer);
      expect(double.requestsTo('/api/auth/sessions'), JSON.stringify(reply)).toHaveLength(1);
    }
    // The body road names the Quorlen service when the transport fails.
    await expectTransportFailure(probe, double, 'PATCH', '/api/auth/account/password', 'auth_change_password',
      { username: 'dora', currentPassword: 'secret1', newPassword: 'secret1' }, QUORLEN_UNREACHABLE);
    expect(stored()).toBe(token());
  });

  it('reads typed replies and their rejection sentences', async () => {
    const cases: Array<[string, string, string, Record<string, unknown>, unknown]> = [
      ['POST', '/api/auth/presence', '{"ok":false}', {}, { error: 'The presence update was rejected.' }],
      ['POST', '/api/auth/presence', '{"ok":"true"}', {}, { error: INVALID }],
      ['DELETE', `/api/auth/sessions/${'a'.repeat(43)}`, '{"ok":false}', { sessionId: 'a'.repeat(43) }, { error: 'The session could not be terminated.' }],
      ['DELETE', `/api/auth/sessions/${'a'.repeat(43)}`, '{}', { sessionId: 'a'.repeat(43) }, { error: INVALID }],
      ['POST', '/api/auth/account/seed', '{}', {}, { error: INVALID }],
      ['POST', '/api/auth/account/seed', '{"seedPhrase":""}', {}, { ok: '' }],
      ['GET', '/api/auth/me', '{"user":null}', {}, { error: INVALID }],
      ['GET', '/api/auth/me', '{"user":{"username":"q\\"\\\\","role":"r","id":"i","createdAt":-5,"email":"e"}}', {},
        { ok: { createdAt: -5, id: 'i', role: 'r', seedIssued: false, username: 'q"\\' } }],
      ['GET', '/api/auth/me', '{"user":{"createdAt":1.0,"id":"i","role":"r","username":"u"}}', {}, { error: INVALID }],
      ['PATCH', '/api/auth/account/password', '{"ok":false}', { username: 'dora', currentPassword: 'secret1', newPassword: 'secret1' }, { error: 'The password change was rejected.' }],
      ['PATCH', '/api/auth/account/username', 'x', { currentUsername: 'dora', newUsername: 'dora', currentPassword: 'secret1' }, { error: INVALID }],
    ];
    const commands: Record<string, string> = {
      '/api/auth/presence': 'auth_presence', '/api/auth/account/seed': 'auth_issue_seed', '/api/auth/me': 'auth_me',
      '/api/auth/account/password': 'auth_change_password', '/api/auth/account/username': 'auth_change_username',
    };
    for (const [method, path, body, args, answer] of cases) {
      double.script(method, path, { status: 200, body });
      const cmd = commands[path] ?? 'auth_terminate_session';
      expect(await probe.call(cmd, args), `${cmd} ${body}`).toEqual(answer);
    }
  });

  it('checks inputs before the signed-in flag', async () => {
    await probe.ok('auth_logout');
    double.clearRequests();
    const ids = ['a'.repeat(42), 'a'.repeat(44), `${'a'.repeat(42)}+`, `${'a'.repeat(42)} `, `${'a'.repeat(41)}é`];
    for (const sessionId of ids)
      expect(await probe.call('auth_terminate_session', { sessionId })).toEqual({ error: 'The session identifier is invalid.' });
    expect(await probe.call('auth_change_password', { username: 'dora', currentPassword: 'short', newPassword: 'secret1' })).toEqual({ error: 'Password must be 6–128 characters.' });
    expect(await probe.call('auth_change_password', { username: 'dora', currentPassword: 'a'.repeat(40), newPassword: 'a'.repeat(33) })).toEqual({ error: 'Password must be 6–32 characters.' });
    expect(await probe.call('auth_change_username', { currentUsername: 'dora', newUsername: 'x', currentPassword: '🙂'.repeat(100) })).toEqual({ error: 'Password must be 6–128 characters.' });
    for (const [cmd, args] of [
      ['auth_presence', {}], ['auth_issue_seed', {}], ['auth_sessions', {}],
      ['auth_terminate_session', { sessionId: 'a'.repeat(43) }],
      ['auth_change_password', { username: 'dora', currentPassword: 'secret1', newPassword: 'secret1' }],
      ['auth_change_username', { currentUsername: 'dora', newUsername: 'dora', currentPassword: 'a'.repeat(128) }],
    ] as const)
      expect(await probe.call(cmd, args), cmd).toEqual({ error: AUTH_REQUIRED });
    expect(double.requests).toEqual([]);
  });

  it('ends the local session on 401: flag cleared, stored entry deleted', async () => {
    for (const [cmd, method, path, args] of [
      ['auth_presence', 'POST', '/api/auth/presence', {}],
      ['auth_change_password', 'PATCH', '/api/auth/account/password', { username: 'dora', currentPassword: 'secret1', newPassword: 'secret1' }],
    ] as const) {
      await signIn();
      double.script(method, path, { status: 401, body: '{"error":"Gone."}' });
      expect(await probe.call(cmd, args)).toEqual({ error: AUTH_REQUIRED });
      expect(stored()).toBe('');
      expect(await probe.call('auth_sessions')).toEqual({ error: AUTH_REQUIRED });
      expect(double.requests).toHaveLength(1);
    }
  });

  it('treats a revoked or expired token as signed out', async () => {
    // Revoked elsewhere: the next authorized command signs out locally.
    double.state.sessions.delete(token());
    expect(await probe.call('auth_presence')).toEqual({ error: AUTH_REQUIRED });
    expect(stored()).toBe('');
    // Expired: auth_me answers null and clears everything.
    await signIn();
    [...double.state.sessions.values()].at(-1)!.expiresAt = Date.now() - 1;
    expect(await probe.call('auth_me')).toEqual({ ok: null });
    expect(stored()).toBe('');
    expect(await probe.call('auth_presence')).toEqual({ error: AUTH_REQUIRED });
  });

  it('auth_me and auth_logout work from the stored session alone', async () => {
    // Nothing stored: null without a request.
    await probe.ok('auth_logout');
    double.clearRequests();
    expect(await probe.call('auth_me')).toEqual({ ok: null });
    expect(await probe.call('auth_logout')).toEqual({ ok: null });
    expect(double.requests).toEqual([]);
    // A failing service keeps the stored session; a failing sign-out still deletes it.
    await signIn();
    const kept = stored();
    await expectTransportFailure(probe, double, 'GET', '/api/auth/me', 'auth_me', {}, UNREACHABLE);
    double.script('GET', '/api/auth/me', { status: 503, body: '' });
    expect(await probe.call('auth_me')).toEqual({ error: UNAVAILABLE });
    expect(stored()).toBe(kept);
    double.clearRequests();
    double.script('POST', '/api/auth/logout', { status: 0, close: true });
    expect(await probe.call('auth_logout')).toEqual({ ok: null });
    expect(double.requestsTo('/api/auth/logout')).toHaveLength(1);
    expect(stored()).toBe('');
    expect(await probe.call('auth_presence')).toEqual({ error: AUTH_REQUIRED });
  });

  it('finds the session again after a restart, and moves an earlier release entry', async () => {
    const first = token();
    await probe.close();
    // A new process starts signed out although a session is stored.
    probe = new Probe(double);
    expect(await probe.call('auth_presence')).toEqual({ error: AUTH_REQUIRED });
    const offline = new Probe(undefined, { serviceBase: 'https://127.0.0.1:1' });
    expect(await offline.call('auth_me')).toEqual({ error: UNREACHABLE });
    await offline.close();
    expect(await probe.call('auth_me')).toMatchObject({ ok: { username: 'dora' } });
    expect(double.requests.at(-1)!.headers['authorization']).toBe(`Bearer ${first}`);
    expect(await probe.call('auth_presence')).toEqual({ ok: null });

    // Only an entry of the earlier release: the first load moves it over.
    await probe.close();
    execFileSync('secret-tool', ['clear', 'service', 'io.quorlen.editor.auth', 'account', 'session.v1']);
    execFileSync('secret-tool', ['store', '--label=legacy', 'service', 'io.tessavine.editor.auth', 'account', 'session.v1'], { input: first });
    probe = new Probe(double);
    expect(await probe.call('auth_me')).toMatchObject({ ok: { username: 'dora' } });
    expect(stored()).toBe(first);
    expect(secret('io.tessavine.editor.auth')).toBe('');
  });

  it('refuses a stored token holding a line break before building a header', async () => {
    await probe.ok('auth_logout');
    execFileSync('secret-tool', ['store', '--label=bad', 'service', 'io.quorlen.editor.auth', 'account', 'session.v1'], { input: 'abc\r\nX-Evil: 1' });
    double.clearRequests();
    expect(await probe.call('auth_me')).toEqual({ error: UNREACHABLE });
    expect(double.requests).toEqual([]);
    await probe.ok('auth_logout');
  });

  it('lists and ends device sessions', async () => {
    const other = double.state.createSession(double.state.userBySignInName('dora')!, 'Laptop');
    const listed = await probe.ok<{ sessions: Array<Record<string, unknown>> }>('auth_sessions');
    const mine = listed.sessions.find((s) => s.current === true)!;
    expect(Object.keys(mine)).toEqual(['clientKind', 'createdAt', 'current', 'deviceName', 'id', 'lastActiveAt']);
    expect(mine.deviceName).toBe('Quorlen on linux');
    expect(await probe.call('auth_terminate_session', { sessionId: other.id })).toEqual({ ok: null });
    expect(double.state.sessions.has(other.token)).toBe(false);
    expect(await probe.call('auth_terminate_session', { sessionId: other.id })).toEqual({ error: 'Session not found.' });
  });

  it('times out a reply that takes longer than 30 seconds', { timeout: 50_000 }, async () => {
    double.script('GET', '/api/auth/sessions', { status: 200, body: '[]', delayMs: 31_000 });
    expect(await probe.call('auth_sessions')).toEqual({ error: UNREACHABLE });
    expect(stored()).toBe(token());
  });
});
