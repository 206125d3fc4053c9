// The session commands when the Secret Service is missing, or stops answering after a good
// start: the sentence of the store, and a signed-in flag that never claims a session the
// store does not hold.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { startPrivateKeyring, type PrivateKeyring } from '../../../service-double/testing/keyring.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import { AUTH_REQUIRED, PASSWORD } from '../../../service-double/testing/service_road.ts';

const UNAVAILABLE_STORE = "The operating system's secure session storage is unavailable.";

describe('session commands without a working Secret Service', () => {
  let double: ServiceDouble;

  beforeAll(async () => {
    double = await startDouble();
  });
  afterAll(async () => {
    await double.close();
  });

  it('keeps the user signed out when the store is missing', async () => {
    const probe = new Probe(double, { env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/quorlen-bus' } });
    try {
      // The service accepts the registration, but the token cannot be kept: no session.
      expect(await probe.call('auth_register', { username: 'nostore', password: PASSWORD })).toEqual({ error: UNAVAILABLE_STORE });
      expect(double.state.userByName('nostore')).toBeDefined();
      double.clearRequests();
      expect(await probe.call('auth_presence')).toEqual({ error: AUTH_REQUIRED });
      expect(await probe.call('auth_login', { username: 'nostore', password: PASSWORD })).toEqual({ error: UNAVAILABLE_STORE });
      expect(double.requestsTo('/api/auth/desktop/login')).toHaveLength(1);
      expect(await probe.call('auth_presence')).toEqual({ error: AUTH_REQUIRED });
      // Signing out cannot load the session to end it and says so; no request is sent.
      expect(await probe.call('auth_logout')).toEqual({ error: UNAVAILABLE_STORE });
      expect(await probe.call('auth_me')).toEqual({ error: UNAVAILABLE_STORE });
      expect(double.requestsTo('/api/auth/logout')).toEqual([]);
      expect(double.requestsTo('/api/auth/presence')).toEqual([]);
    } finally {
      await probe.close();
    }
  });

  describe('with a store that stops after a good start', () => {
    let keyring: PrivateKeyring;
    let probe: Probe;

    beforeAll(async () => {
      keyring = await startPrivateKeyring();
      probe = new Probe(double, { env: { DBUS_SESSION_BUS_ADDRESS: keyring.env.DBUS_SESSION_BUS_ADDRESS! } });
      await probe.ok('auth_register', { username: 'keyholder', password: PASSWORD });
      expect(await probe.call('auth_presence')).toEqual({ ok: null });
    });
    afterAll(async () => {
      await probe.close();
      await keyring.close();
    });

    it('ends the session on a 401 even when the stored one cannot be deleted', async () => {
      // The token is loaded and sent; the store goes away while the service answers 401.
      double.clearRequests();
      double.script('GET', '/api/auth/sessions', { status: 401, body: '{"error":"expired"}', delayMs: 1_000 });
      const pending = probe.call('auth_sessions');
      while (double.requestsTo('/api/auth/sessions').length === 0) await new Promise((r) => setTimeout(r, 20));
      await keyring.stopKeyring();
      expect(await pending).toEqual({ error: UNAVAILABLE_STORE });
      // The flag was cleared all the same: nothing is sent any more.
      double.clearRequests();
      expect(await probe.call('auth_presence')).toEqual({ error: AUTH_REQUIRED });
      expect(double.requests).toEqual([]);
    });
  });
});
