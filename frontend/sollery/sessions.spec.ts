import { describe, expect, it, vi } from 'vitest';
import type { AuthState } from '../auth/AuthState.ts';
import type { AuthSnapshot, DeviceSession } from '../auth/types.ts';
import { AccountActions } from './AccountActions.svelte.ts';
import {
  CURRENT_SESSION_NOT_TERMINATED,
  SESSION_NOT_TERMINATED,
  SESSIONS_NOT_LOADED,
  SessionList,
  type SessionListDeps,
} from './sessionList.svelte.ts';

const here = { id: 's1', current: true, clientKind: 'browser', deviceName: 'Browser', createdAt: 10, lastActiveAt: 20 };
const laptop = { id: 's2', current: false, clientKind: 'desktop', deviceName: null, createdAt: 11, lastActiveAt: 21 };

function deps(overrides: Partial<SessionListDeps['gateway']> = {}, auth: AuthSnapshot = { phase: 'anonymous', user: null, error: null }) {
  return {
    gateway: { listSessions: vi.fn(async () => [here, laptop] as DeviceSession[]), terminateSession: vi.fn(async () => undefined), ...overrides },
    logout: vi.fn(async () => undefined),
    auth: () => auth,
  };
}

describe('session list', () => {
  it('joins a second load to the running one and reads the entries', async () => {
    const d = deps();
    const list = new SessionList(d);
    await Promise.all([list.load(), list.load()]);
    expect(d.gateway.listSessions).toHaveBeenCalledTimes(1);
    expect(list.sessions.map((s) => [s.id, s.deviceName, s.clientKind])).toEqual([
      ['s1', 'Browser', 'browser'],
      ['s2', null, 'desktop'],
    ]);
    expect(list.loading).toBe(false);
  });

  it.each([
    { name: 'a desktop sentence (plain text)', failure: 'Authentication is required.', text: SESSIONS_NOT_LOADED },
    { name: 'an error object', failure: new Error('Sessions are resting.'), text: 'Sessions are resting.' },
  ])('a failed load with $name empties the list and shows "$text"', async ({ failure, text }) => {
    let fail = false;
    const list = new SessionList(deps({ listSessions: async () => { if (fail) throw failure; return [here]; } }));
    await list.load();
    fail = true;
    await list.load();
    expect([list.sessions, list.error]).toEqual([[], text]);
  });

  it('drops a list that arrives after sign-out', async () => {
    let answer!: (list: DeviceSession[]) => void;
    const list = new SessionList(deps({ listSessions: () => new Promise((resolve) => (answer = resolve)) }));
    const pending = list.load();
    list.reset();
    answer([here]);
    await pending;
    expect([list.sessions, list.loading]).toEqual([[], false]);
  });

  it('ends another device through the service and removes its entry', async () => {
    const d = deps();
    const list = new SessionList(d);
    await list.load();
    await list.terminate('s2', false);
    expect(d.gateway.terminateSession).toHaveBeenCalledWith('s2');
    expect(list.sessions.map((s) => s.id)).toEqual(['s1']);
    expect(d.logout).not.toHaveBeenCalled();
  });

  it.each([
    { failure: 'The session could not be found.', text: SESSION_NOT_TERMINATED },
    { failure: new Error('Session not found.'), text: 'Session not found.' },
  ])('a failed termination keeps the entry and shows "$text"', async ({ failure, text }) => {
    const list = new SessionList(deps({ terminateSession: () => Promise.reject(failure) }));
    await list.load();
    await list.terminate('s2', false);
    expect([list.sessions.length, list.error, list.terminatingId]).toEqual([2, text, null]);
  });

  it.each([
    { auth: { phase: 'anonymous', user: null, error: null }, error: null },
    { auth: { phase: 'authenticated', user: null, error: 'The sign-out was rejected.' }, error: 'The sign-out was rejected.' },
    { auth: { phase: 'authenticated', user: null, error: null }, error: CURRENT_SESSION_NOT_TERMINATED },
  ] as { auth: AuthSnapshot; error: string | null }[])('this device signs out instead of terminating ($auth.phase)', async ({ auth, error }) => {
    const d = deps({}, auth);
    const list = new SessionList(d);
    await list.load();
    await list.terminate('s1', true);
    expect(d.logout).toHaveBeenCalledTimes(1);
    expect(d.gateway.terminateSession).not.toHaveBeenCalled();
    expect(list.error).toBe(error);
  });

  it('Terminate on this device while its Log out runs waits for that sign-out and shows no failure', async () => {
    let signedOut = false;
    let finish!: () => void;
    const auth = {
      logout: vi.fn(() => new Promise<void>((resolve) => (finish = resolve)).then(() => void (signedOut = true))),
    } as unknown as AuthState;
    const account = new AccountActions(auth);
    const list = new SessionList({
      ...deps(),
      logout: () => account.logout(),
      auth: () => ({ phase: signedOut ? 'anonymous' : 'authenticated', user: null, error: null }),
    });
    await list.load();
    const logout = account.logout();
    await Promise.resolve();
    const terminate = list.terminate('s1', true);
    expect(list.error).toBeNull();
    finish();
    await Promise.all([logout, terminate]);
    expect(auth.logout).toHaveBeenCalledTimes(1);
    expect(list.error).toBeNull();
  });

  it('ends one session at a time', async () => {
    let release!: () => void;
    const d = deps({ terminateSession: vi.fn(() => new Promise<void>((resolve) => (release = resolve))) });
    const list = new SessionList(d);
    await list.load();
    const first = list.terminate('s2', false);
    await list.terminate('s1', true);
    expect(d.logout).not.toHaveBeenCalled();
    release();
    await first;
  });
});
