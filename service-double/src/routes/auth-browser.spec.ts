import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { startServiceDouble, type ServiceDouble } from '../server.ts';

// The double's browser sign-in paths, driven the way the page drives them.
let double: ServiceDouble;
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');
process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
});
afterAll(() => double.close());

async function post(path: string, body?: unknown, cookie?: string) {
  const response = await fetch(double.url + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(cookie ? { cookie } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const cookieHeader = response.headers.get('set-cookie') ?? '';
  return { status: response.status, json: await response.json(), cookie: cookieHeader.split(';')[0] };
}

describe('browser sign-in paths', () => {
  const proof = 'p'.repeat(43);

  it('registers, restores, issues a seed, signs out and signs in by seed', async () => {
    const registered = await post('/api/auth/register', { passwordProof: proof, username: 'Bob_1' });
    expect(registered.status).toBe(200);
    expect(registered.json.user).toMatchObject({ username: 'Bob_1', role: 'user', seedIssued: false });
    const me = await fetch(double.url + '/api/auth/me', { headers: { cookie: registered.cookie } });
    expect(me.status).toBe(200);

    const seed = await post('/api/auth/account/seed', undefined, registered.cookie);
    expect(typeof seed.json.seedPhrase).toBe('string');
    await post('/api/auth/logout', undefined, registered.cookie);
    const after = await fetch(double.url + '/api/auth/me', { headers: { cookie: registered.cookie } });
    expect(after.status).toBe(401);

    const bySeed = await post('/api/auth/seed-login', { seedPhrase: seed.json.seedPhrase });
    expect(bySeed.json.user).toMatchObject({ username: 'Bob_1', seedIssued: true });
  });

  it('gives a browser session the id form a desktop session has, and the account whole seconds', async () => {
    const before = Math.floor(Date.now() / 1000);
    const registered = await post('/api/auth/register', { passwordProof: proof, username: 'carla' });
    const after = Math.ceil(Date.now() / 1000);
    const createdAt = registered.json.user.createdAt as number;
    expect(Number.isInteger(createdAt) && createdAt >= before && createdAt <= after, String(createdAt)).toBe(true);
    const sessions = await fetch(double.url + '/api/auth/sessions', { headers: { cookie: registered.cookie } });
    const listed = (await sessions.json()) as { sessions: Array<{ id: string }> };
    expect(listed.sessions.length).toBeGreaterThan(0);
    for (const session of listed.sessions) expect(session.id).toMatch(/^[A-Za-z0-9_-]{43}$/);
  });

  it.each([
    { path: '/api/auth/login', body: { passwordProof: 'q'.repeat(43), username: 'bob_1' }, status: 401, text: 'Invalid username or password.' },
    { path: '/api/auth/register', body: { passwordProof: 'p'.repeat(43), username: ' BOB_1 ' }, status: 409, text: 'That username is already taken.' },
    { path: '/api/auth/seed-login', body: { seedPhrase: '0' }, status: 401, text: 'The seed phrase is not valid.' },
    { path: '/api/auth/login', body: { username: 'bob_1' }, status: 400, text: 'The request body is invalid.' },
  ])('$path refuses with "$text"', async ({ path, body, status, text }) => {
    const reply = await post(path, body);
    expect(reply).toMatchObject({ status, json: { error: text } });
  });
});
