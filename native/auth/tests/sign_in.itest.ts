// Registration and the two sign-ins against the service double over HTTPS: the exact
// requests, the sentences, and what happens to the flag and the stored session.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';

const PROOF_ALICE = 'KGU3G-gykn4_f6J6yrQXPTBVwZjOr0O7FCRRwdLUcIQ';
const DEVICE = 'Quorlen on linux';

function storedToken(): string {
  try {
    return execFileSync('secret-tool', ['lookup', 'service', 'io.quorlen.editor.auth', 'account', 'session.v1']).toString();
  } catch {
    return '';
  }
}

describe('sign-in commands', () => {
  let double: ServiceDouble;
  let probe: Probe;
  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
  });
  afterAll(async () => {
    await probe.close();
    await double.close();
  });
  beforeEach(async () => {
    await probe.call('auth_logout');
    double.clearRequests();
  });

  it('sends each sign-in request with its exact bytes and no Authorization header', async () => {
    const registered = await probe.call('auth_register', { username: 'alice', password: 'secret1' });
    expect(registered.ok).toMatchObject({ username: 'alice', role: 'user', seedIssued: false });
    expect(Object.keys(registered.ok as object)).toEqual(['createdAt', 'id', 'role', 'seedIssued', 'username']);
    const seed = (await probe.ok<string>('auth_issue_seed'));
    await probe.ok('auth_logout');
    await probe.ok('auth_login', { username: '  Alice\t', password: 'secret1' });
    await probe.ok('auth_seed_login', { seedPhrase: ` ${seed.toUpperCase()} ` });

    const signIns = double.requests.filter((r) => r.path.startsWith('/api/auth/desktop/'));
    const table = signIns.map((r) => [r.method, r.path, r.headers['content-type'], r.headers['authorization'], r.headers['user-agent'], r.body.toString()]);
    expect(table).toEqual([
      ['POST', '/api/auth/desktop/register', 'application/json', undefined, 'Quorlen/0.1 desktop',
        `{"deviceName":"${DEVICE}","passwordProof":"${PROOF_ALICE}","username":"alice"}`],
      ['POST', '/api/auth/desktop/login', 'application/json', undefined, 'Quorlen/0.1 desktop',
        `{"deviceName":"${DEVICE}","passwordProof":"${PROOF_ALICE}","username":"  Alice\\t"}`],
      ['POST', '/api/auth/desktop/seed-login', 'application/json', undefined, 'Quorlen/0.1 desktop',
        `{"deviceName":"${DEVICE}","seedPhrase":${JSON.stringify(` ${seed.toUpperCase()} `)}}`],
    ]);
    // Signed in and stored: the stored entry is the service's newest token.
    const newest = [...double.state.sessions.values()].at(-1)!;
    expect(storedToken()).toBe(newest.token);
    expect(await probe.call('auth_presence')).toEqual({ ok: null });
  });

  it('refuses passwords outside the length rules without sending anything', async () => {
    const cases: Array<[string, string, string]> = [
      ['auth_register', 'a'.repeat(5), 'Password must be 6–32 characters.'],
      ['auth_register', 'a'.repeat(33), 'Password must be 6–32 characters.'],
      ['auth_login', 'a'.repeat(5), 'Password must be 6–128 characters.'],
      ['auth_login', 'a'.repeat(129), 'Password must be 6–128 characters.'],
      ['auth_login', '€'.repeat(100), 'Password must be 6–128 characters.'],
    ];
    for (const [cmd, password, sentence] of cases)
      expect(await probe.call(cmd, { username: 'bob', password })).toEqual({ error: sentence });
    expect(double.requests).toEqual([]);
    // The same 33 characters are a valid existing password: the request goes out.
    expect(await probe.call('auth_login', { username: 'nobody', password: 'a'.repeat(33) })).toEqual({ error: 'Invalid user name or password.' });
  });

  it('reports argument errors before anything runs', async () => {
    expect((await probe.call('auth_login', { username: 'bob' })).error).toMatch(/^invalid args `password` for command `auth_login`: /);
    expect((await probe.call('auth_seed_login', { seedPhrase: 7 })).error).toMatch(/^invalid args `seedPhrase` for command `auth_seed_login`: /);
    expect(double.requests).toEqual([]);
  });

  it('maps refused and malformed sign-in replies and keeps the stored session', async () => {
    await probe.ok('auth_register', { username: 'carol', password: 'secret1' });
    const before = storedToken();
    const cases: Array<[{ status: number; body?: string; close?: boolean }, string]> = [
      [{ status: 401, body: '{"error":"Wrong password."}' }, 'Wrong password.'],
      [{ status: 401, body: '' }, 'The authentication request was rejected.'],
      [{ status: 503, body: '{"error":"x"}' }, 'The authentication service is unavailable.'],
      [{ status: 200, body: '{"user":{"createdAt":1,"id":"i","role":"user","username":"carol"}}' }, 'The authentication service returned an invalid response.'],
      [{ status: 200, body: '{"sessionToken":"a\\r\\nb","user":{"createdAt":1,"id":"i","role":"user","username":"carol"}}' }, 'The authentication service returned an invalid response.'],
      [{ status: 302, body: '' }, 'The authentication request was rejected.'],
      [{ status: 0, close: true }, 'The authentication service could not be reached.'],
    ];
    for (const [reply, sentence] of cases) {
      double.clearRequests();
      double.script('POST', '/api/auth/desktop/login', reply);
      expect(await probe.call('auth_login', { username: 'carol', password: 'secret1' })).toEqual({ error: sentence });
      // A pooled connection that dies unanswered is not tried again on a fresh one.
      expect(double.requestsTo('/api/auth/desktop/login')).toHaveLength(1);
      expect(storedToken()).toBe(before);
    }
    // The flag was left as it was: still signed in.
    expect(await probe.call('auth_presence')).toEqual({ ok: null });
  });

  it('reports an unreachable service', async () => {
    const offline = new Probe(undefined, { serviceBase: 'https://127.0.0.1:1' });
    try {
      expect(await offline.call('auth_login', { username: 'carol', password: 'secret1' })).toEqual({ error: 'The authentication service could not be reached.' });
      expect(await offline.call('auth_seed_login', { seedPhrase: 'x' })).toEqual({ error: 'The authentication service could not be reached.' });
    } finally {
      await offline.close();
    }
  });

  it('sends an empty recovery phrase and an empty user name unchanged', async () => {
    await probe.call('auth_seed_login', { seedPhrase: '' });
    await probe.call('auth_login', { username: '', password: 'secret1' });
    expect(double.requests.map((r) => r.body.toString())).toEqual([
      `{"deviceName":"${DEVICE}","seedPhrase":""}`,
      `{"deviceName":"${DEVICE}","passwordProof":"R-AzYZD3Ipbj1hD8cAnY3alFQuDQFWOYiKv6pnBqjrM","username":""}`,
    ]);
  });
});
