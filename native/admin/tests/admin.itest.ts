// The administration commands against the service double over HTTPS. The signed-in
// administrator is made superadmin at the double with grantSuperadmin.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { completeErase, grantSuperadmin } from '../../../service-double/src/routes/admin.ts';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import type { DoubleUser } from '../../../service-double/src/state.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import {
  AUTH_REQUIRED,
  AUTH_UNREACHABLE,
  INVALID_RESPONSE,
  PASSWORD,
  REJECTED,
  UNAVAILABLE,
  callAndRecord,
  expectServiceRequest,
  register,
  requestsFor,
  signIn,
} from '../../../service-double/testing/service_road.ts';

const BAD_USER = 'The user identifier is invalid.';
const GOOD_ID = 'AbCdEfGhIjKlMnOpQr-_09';
const ACTIONS: Array<[string, string]> = [
  ['admin_ban_user', 'ban'],
  ['admin_unban_user', 'unban'],
  ['admin_erase_user', 'erase'],
  ['admin_reset_user_seed', 'reset-seed'],
];

// Members shuffled, unknown keys, array-form records; the page receives the record alone.
const SHUFFLED_DASHBOARD = JSON.stringify({
  users: [[1, 1700000000, GOOD_ID, 0, false, 'user', 'suspended', 'eve']],
  usage: { totalUsers: 1, onlineUsers: 0, activeSessions: 1, unknown: { deep: [1] } },
  generatedAt: 1700000500,
  capacity: {
    worker: [10, 5, 134217728, 100000, 100, 6, 400, 50, 3145728],
    turn: { overageUsdPerGb: 0.05, egressBytesMonthly: 1000000000000 },
    r2: [1000000, 10000000, 10737418240],
    d1: { timeTravelDays: 7, rowsWrittenDaily: 100000, rowsReadDaily: 5000000, databases: 10, databaseBytes: 524288000, accountStorageBytes: 5368709120, plan: 'free' },
  },
  build: 'x',
});
const DASHBOARD_WRITTEN =
  '{"capacity":{"d1":{"accountStorageBytes":5368709120,"databaseBytes":524288000,"databases":10,"rowsReadDaily":5000000,"rowsWrittenDaily":100000,"timeTravelDays":7},' +
  '"r2":{"classAOperationsMonthly":1000000,"classBOperationsMonthly":10000000,"storageBytesMonthly":10737418240},' +
  '"turn":{"egressBytesMonthly":1000000000000,"overageUsdPerGb":0.05},' +
  '"worker":{"cpuMsPerRequest":10,"cronTriggers":5,"memoryBytes":134217728,"requestsDaily":100000,"scripts":100,"simultaneousConnections":6,"startupMs":400,"subrequestsPerRequest":50,"workerBytes":3145728}},' +
  '"generatedAt":1700000500,"usage":{"activeSessions":1,"cloudflare":null,"databaseBytes":null,"onlineUsers":0,"totalUsers":1},' +
  `"users":[{"activeSessions":1,"createdAt":1700000000,"id":"${GOOD_ID}","lastSeenAt":0,"online":false,"role":"user","status":"suspended","username":"eve"}]}`;

describe('administration commands', () => {
  let double: ServiceDouble;
  let probe: Probe;
  let admin: DoubleUser;
  let member: DoubleUser;

  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
  });
  afterAll(async () => {
    await probe.close();
    await double.close();
  });

  it('checks the identifier before the signed-in flag and sends nothing while signed out', async () => {
    const badIds = [GOOD_ID.slice(1), `${GOOD_ID}x`, `${GOOD_ID.slice(1)}+`, `${GOOD_ID.slice(1)}/`, `${GOOD_ID.slice(1)}=`, ` ${GOOD_ID.slice(1)}`, `${GOOD_ID.slice(1)} `];
    const cases: Array<[string, Record<string, unknown>, string]> = [
      ...ACTIONS.flatMap(([cmd]) => badIds.map((userId): [string, Record<string, unknown>, string] => [cmd, { userId }, BAD_USER])),
      ...ACTIONS.map(([cmd]): [string, Record<string, unknown>, string] => [cmd, { userId: GOOD_ID }, AUTH_REQUIRED]),
      ['admin_ban_user', { userId: 7 }, 'invalid args `userId` for command `admin_ban_user`: invalid type: integer `7`, expected a string'],
      ['admin_dashboard', { forceRefresh: 'yes' }, 'invalid args `forceRefresh` for command `admin_dashboard`: invalid type: string "yes", expected a boolean'],
      ['admin_dashboard', {}, AUTH_REQUIRED],
      ['admin_cloudflare', { forceRefresh: true }, AUTH_REQUIRED],
    ];
    double.clearRequests();
    for (const [cmd, args, sentence] of cases) expect([cmd, args, await probe.call(cmd, args)]).toEqual([cmd, args, { error: sentence }]);
    expect(double.requests).toEqual([]);
  });

  it('sends each command as one exact request', async () => {
    member = await register(probe, double, 'harnwickmember');
    await probe.ok('auth_logout');
    admin = await register(probe, double, 'harnwickadmin');
    grantSuperadmin(double.state, 'harnwickadmin');
    const spare = double.state.createUser('harnwickspare', 'x'.repeat(43));
    const cases: Array<[string, Record<string, unknown>, string, string]> = [
      ['admin_ban_user', { userId: spare.id }, 'POST', `/api/admin/users/${spare.id}/ban`],
      ['admin_unban_user', { userId: spare.id }, 'POST', `/api/admin/users/${spare.id}/unban`],
      ['admin_reset_user_seed', { userId: spare.id }, 'POST', `/api/admin/users/${spare.id}/reset-seed`],
      ['admin_erase_user', { userId: spare.id }, 'POST', `/api/admin/users/${spare.id}/erase`],
      ['admin_dashboard', {}, 'GET', '/api/admin/dashboard'],
      ['admin_dashboard', { forceRefresh: null }, 'GET', '/api/admin/dashboard'],
      ['admin_dashboard', { forceRefresh: false }, 'GET', '/api/admin/dashboard'],
      ['admin_dashboard', { forceRefresh: true }, 'GET', '/api/admin/dashboard?fresh=1'],
      ['admin_cloudflare', {}, 'GET', '/api/admin/cloudflare'],
      ['admin_cloudflare', { forceRefresh: true }, 'GET', '/api/admin/cloudflare?fresh=1'],
    ];
    for (const [cmd, args, method, path] of cases) {
      const sent = await callAndRecord(probe, double, cmd, args, '/api/admin');
      expect(sent.answer.error).toBeUndefined();
      expectServiceRequest(double, admin, sent, method, path);
    }
    // An erased account stays, suspended, until its nodes confirm the deletion.
    expect(double.state.users.get(spare.id)?.banned).toBe(true);
    const board = await probe.ok<{ users: Array<{ id: string; status: string }> }>('admin_dashboard');
    expect(board.users.find((u) => u.id === spare.id)?.status).toBe('erasing');
    expect(completeErase(double.state, spare.id)).toBe(true);
    expect(double.state.users.has(spare.id)).toBe(false);
  });

  it('bans and unbans: a banned user loses its sessions and cannot sign in', async () => {
    expect(await probe.call('admin_ban_user', { userId: member.id })).toEqual({ ok: { ok: true, status: 'suspended' } });
    expect([...double.state.sessions.values()].filter((s) => s.userId === member.id)).toEqual([]);
    const board = await probe.ok<{ users: Array<{ username: string; status: string }>; usage: { totalUsers: number; activeSessions: number } }>('admin_dashboard');
    expect(board.usage.totalUsers).toBe(double.state.users.size);
    expect(board.usage.activeSessions).toBe(
      [...double.state.sessions.values()].filter((s) => s.expiresAt > Date.now() && double.state.users.has(s.userId)).length,
    );
    expect(board.users.find((u) => u.username === 'harnwickmember')?.status).toBe('suspended');

    expect(await probe.call('auth_login', { username: 'harnwickmember', password: PASSWORD })).toEqual({ error: 'This account is banned.' });
    await signIn(probe, double, 'harnwickadmin');
    expect(await probe.call('admin_unban_user', { userId: member.id })).toEqual({ ok: { ok: true, status: 'active' } });
    await signIn(probe, double, 'harnwickmember');
    // An ordinary user is refused by the service.
    expect(await probe.call('admin_dashboard')).toEqual({ error: 'Administrator access is required.' });
    await signIn(probe, double, 'harnwickadmin');
    const after = await probe.ok<{ users: Array<{ username: string; status: string; online: boolean }> }>('admin_dashboard');
    expect(after.users.find((u) => u.username === 'harnwickmember')).toMatchObject({ status: 'active', online: true });
  });

  it('writes the typed dashboard and usage replies and refuses malformed ones', async () => {
    double.script('GET', '/api/admin/dashboard', { status: 200, body: `\n ${SHUFFLED_DASHBOARD} \t` });
    await probe.call('admin_dashboard');
    expect(probe.lastText).toBe(`{"ok":${DASHBOARD_WRITTEN}}`);

    // The page receives the figures in the writer's number forms, not rewritten.
    const figures: Array<[string, string]> = [
      ['1e15', '1000000000000000.0'],
      ['0.00001', '0.00001'],
      ['2', '2.0'],
      ['1e-6', '1e-6'],
    ];
    for (const [sent, written] of figures) {
      double.script('GET', '/api/admin/dashboard', { status: 200, body: SHUFFLED_DASHBOARD.replace('"overageUsdPerGb":0.05', `"overageUsdPerGb":${sent}`) });
      await probe.call('admin_dashboard');
      expect(probe.lastText, sent).toBe(`{"ok":${DASHBOARD_WRITTEN.replace('"overageUsdPerGb":0.05', `"overageUsdPerGb":${written}`)}}`);
    }

    const usage = await probe.ok<Record<string, unknown>>('admin_cloudflare');
    expect(Object.keys(usage)).toEqual(['d1', 'periods', 'r2', 'sampledAt', 'turn', 'worker']);
    double.script('GET', '/api/admin/cloudflare', { status: 200, body: 'null' });
    expect(await probe.call('admin_cloudflare')).toEqual({ ok: null });

    const good = JSON.parse(SHUFFLED_DASHBOARD);
    const malformed: Array<[string, string]> = [
      ['admin_dashboard', ''],
      ['admin_dashboard', 'null'],
      ['admin_dashboard', SHUFFLED_DASHBOARD + SHUFFLED_DASHBOARD],
      ['admin_dashboard', `${SHUFFLED_DASHBOARD} x`],
      ['admin_dashboard', JSON.stringify({ ...good, generatedAt: '1700000500' })],
      ['admin_dashboard', JSON.stringify({ ...good, generatedAt: 1.5 })],
      ['admin_dashboard', JSON.stringify({ ...good, users: null })],
      ['admin_dashboard', SHUFFLED_DASHBOARD.replace('"generatedAt":1700000500', '"generatedAt":1700000500,"generatedAt":1700000500')],
      ['admin_dashboard', SHUFFLED_DASHBOARD.replace('"onlineUsers":0', '"onlineUsers":-1')],
      ['admin_dashboard', SHUFFLED_DASHBOARD.replace('"onlineUsers":0', '"onlineUsers":1e3')],
      ['admin_dashboard', SHUFFLED_DASHBOARD.replace('[1000000,10000000,10737418240]', '[1000000,10000000]')],
      ['admin_cloudflare', '{}'],
      ['admin_cloudflare', 'nul'],
      ['admin_cloudflare', '[1,2,3,4,5]'],
    ];
    for (const [cmd, body] of malformed) {
      double.script('GET', cmd === 'admin_dashboard' ? '/api/admin/dashboard' : '/api/admin/cloudflare', { status: 200, body });
      expect([cmd, body, await probe.call(cmd)]).toEqual([cmd, body, { error: INVALID_RESPONSE }]);
    }
  });

  it('reads failures and passes action replies through sorted', async () => {
    const path = `/api/admin/users/${GOOD_ID}/ban`;
    const cases: Array<[string, Record<string, unknown>, string, string, object, { ok?: unknown; error?: string }]> = [
      ['admin_ban_user', { userId: GOOD_ID }, 'POST', path, { status: 200, body: '{"b":1,"a":{"d":2,"c":3}}' }, { ok: { a: { c: 3, d: 2 }, b: 1 } }],
      ['admin_ban_user', { userId: GOOD_ID }, 'POST', path, { status: 200, body: 'null' }, { ok: null }],
      ['admin_ban_user', { userId: GOOD_ID }, 'POST', path, { status: 200, body: '' }, { error: INVALID_RESPONSE }],
      ['admin_ban_user', { userId: GOOD_ID }, 'POST', path, { status: 403, body: '{"error":"Not allowed here."}' }, { error: 'Not allowed here.' }],
      ['admin_ban_user', { userId: GOOD_ID }, 'POST', path, { status: 403, body: 'forbidden' }, { error: REJECTED }],
      ['admin_ban_user', { userId: GOOD_ID }, 'POST', path, { status: 200, close: true }, { error: AUTH_UNREACHABLE }],
      ['admin_dashboard', {}, 'GET', '/api/admin/dashboard', { status: 200, close: true }, { error: AUTH_UNREACHABLE }],
      ['admin_dashboard', {}, 'GET', '/api/admin/dashboard', { status: 503, body: '{"error":"x"}' }, { error: UNAVAILABLE }],
      ['admin_cloudflare', {}, 'GET', '/api/admin/cloudflare', { status: 404, body: '{"error":"No usage yet."}' }, { error: 'No usage yet.' }],
      ['admin_cloudflare', {}, 'GET', '/api/admin/cloudflare', { status: 401, body: '{}' }, { error: AUTH_REQUIRED }],
    ];
    for (const [cmd, args, method, p, reply, expected] of cases) {
      const closes = (reply as { close?: boolean }).close === true;
      // A request just before makes sure the closed connection is a reused one, the case
      // in which a resend could come from; the request must reach the service only once.
      if (closes) await probe.ok('admin_cloudflare');
      double.clearRequests();
      double.script(method, p, reply as never);
      expect([cmd, reply, await probe.call(cmd, args)]).toEqual([cmd, reply, expected]);
      if (closes) expect(requestsFor(double, method, p), cmd).toHaveLength(1);
    }
    // The 401 signed the probe out.
    double.clearRequests();
    expect(await probe.call('admin_dashboard')).toEqual({ error: AUTH_REQUIRED });
    expect(double.requests).toEqual([]);
  });
});
