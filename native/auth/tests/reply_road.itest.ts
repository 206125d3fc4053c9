// How the service roads treat a connection that closes: a request is never sent a second
// time, and a reply whose head arrived but whose body broke off is read by the road's own
// rules (an unreadable body), not taken for a service that could not be reached.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import {
  AUTH_UNREACHABLE,
  INVALID_RESPONSE,
  PASSWORD,
  REJECTED,
  SERVICE_UNREACHABLE,
  UNAVAILABLE,
  expectCutReplies,
  expectTransportFailure,
  register,
  requestsFor,
} from '../../../service-double/testing/service_road.ts';

const CARD = 'abcdef01';

describe('service roads on a broken connection', () => {
  let double: ServiceDouble;
  let probe: Probe;

  beforeAll(async () => {
    double = await startDouble();
    probe = new Probe(double);
    await register(probe, double, 'roadie');
  });
  afterAll(async () => {
    await probe.close();
    await double.close();
  });

  // One command per road: a body-less GET, a body-less POST and DELETE, a JSON body.
  const roads: Array<[string, Record<string, unknown>, string, string, string]> = [
    ['auth_sessions', {}, 'GET', '/api/auth/sessions', AUTH_UNREACHABLE],
    ['auth_issue_seed', {}, 'POST', '/api/auth/account/seed', AUTH_UNREACHABLE],
    ['tamsel_delete_card', { cardId: CARD }, 'DELETE', `/api/tamsel/cards/${CARD}`, AUTH_UNREACHABLE],
    ['tamsel_grade', { cardId: CARD, action: 'forgot' }, 'POST', '/api/tamsel/train/grade', SERVICE_UNREACHABLE],
    ['auth_change_password', { username: 'roadie', currentPassword: PASSWORD, newPassword: PASSWORD }, 'PATCH', '/api/auth/account/password', SERVICE_UNREACHABLE],
  ];

  it('sends a request once when its pooled connection closes unanswered', async () => {
    for (const [cmd, args, method, path, sentence] of roads) {
      // The request before leaves a pooled connection behind, the one that then closes.
      await probe.ok('auth_me');
      await expectTransportFailure(probe, double, method, path, cmd, args, sentence);
    }
    // The recovery phrase was never issued by a second copy of the request.
    expect(await probe.call('auth_issue_seed')).toEqual({ ok: expect.any(String) });
  });

  it('sends a body-less POST and DELETE with a zero Content-Length and no body', async () => {
    for (const [cmd, args, method, path] of roads.slice(1, 3)) {
      double.clearRequests();
      double.script(method, path, { status: 200, body: '{"ok":true,"seedPhrase":"x","progress":{}}' });
      await probe.call(cmd, args);
      const [request] = requestsFor(double, method, path);
      expect(request!.headers['content-length'], cmd).toBe('0');
      expect(request!.headers['content-type'], cmd).toBeUndefined();
      expect(request!.body.length, cmd).toBe(0);
    }
  });

  it('reads a reply cut short after its head as an unreadable body', async () => {
    const full = '{"error":"Card not found."}';
    for (const [cmd, args, method, path] of roads) {
      await expectCutReplies(probe, double, method, path, cmd, args, [
        [200, '{"ok":true}', { error: INVALID_RESPONSE }],
        [404, full, { error: REJECTED }],
        [503, full, { error: UNAVAILABLE }],
      ]);
    }
    // The typed reader of an acknowledgement.
    await expectCutReplies(probe, double, 'POST', '/api/auth/presence', 'auth_presence', {}, [
      [200, '{"ok":true}', { error: INVALID_RESPONSE }],
      [409, full, { error: REJECTED }],
    ]);
  });

  it('reads a cut sign-in reply by the same rules and keeps the user signed in', async () => {
    await expectCutReplies(probe, double, 'POST', '/api/auth/desktop/login', 'auth_login', { username: 'roadie', password: PASSWORD }, [
      [200, '{"sessionToken":"', { error: INVALID_RESPONSE }],
      [401, '{"error":"Wrong password."}', { error: REJECTED }],
    ]);
    expect(await probe.call('auth_presence')).toEqual({ ok: null });
  });
});
