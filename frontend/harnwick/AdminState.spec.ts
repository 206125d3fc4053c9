import { describe, expect, it, vi } from 'vitest';
import { SectionDirector, StateKey } from '../lib/state/index.ts';
import { AdminController } from './AdminController.ts';
import { AdminState, TELEMETRY_UNAVAILABLE, UNKNOWN_MODERATION, type AdminSnapshot } from './AdminState.ts';
import { adminUser, dashboard, usage } from './testing.ts';
import type { AdminApi, AdminDashboard, CloudflareUsage, ModerationKind } from './types.ts';

interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Every call waits until the test answers it; calls are kept in order. */
class FakeAdminApi implements AdminApi {
  dashboards: { force: boolean; reply: Deferred<AdminDashboard> }[] = [];
  usages: { force: boolean; reply: Deferred<CloudflareUsage | null> }[] = [];
  actions: { kind: string; userId: string; reply: Deferred<unknown> }[] = [];

  dashboard(force = false) {
    const reply = deferred<AdminDashboard>();
    this.dashboards.push({ force, reply });
    return reply.promise;
  }
  cloudflare(force = false) {
    const reply = deferred<CloudflareUsage | null>();
    this.usages.push({ force, reply });
    return reply.promise;
  }
  #act(kind: string, userId: string) {
    const reply = deferred<unknown>();
    this.actions.push({ kind, userId, reply });
    return reply.promise;
  }
  banUser = (id: string) => this.#act('ban', id);
  unbanUser = (id: string) => this.#act('unban', id);
  eraseUser = (id: string) => this.#act('erase', id);
  resetUserSeed = (id: string) => this.#act('reset-seed', id);
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function hosted() {
  const api = new FakeAdminApi();
  const director = new SectionDirector();
  const manager = director.register<AdminSnapshot>(new StateKey('harnwick'));
  const state = new AdminState(api);
  const heard: (AdminSnapshot | null)[] = [];
  manager.subscribe((s) => heard.push(s));
  return { api, manager, state, heard };
}

describe('AdminState loads', () => {
  it('loads both unforced on the first visit and nothing on a later one', async () => {
    const { api, manager, state } = hosted();
    manager.change(state);
    expect(state.snapshot).toMatchObject({ phase: 'loading', dashboardLoading: true, cloudflarePhase: 'loading' });
    expect([api.dashboards[0].force, api.usages[0].force]).toEqual([false, false]);
    api.dashboards[0].reply.resolve(dashboard());
    api.usages[0].reply.resolve(usage());
    await flush();
    expect(state.snapshot).toMatchObject({ phase: 'ready', dashboardLoading: false, cloudflarePhase: 'ready', error: null });
    manager.change(null);
    manager.change(state);
    expect(api.dashboards).toHaveLength(1);
    expect(api.usages).toHaveLength(1);
  });

  it('joins a second refresh to the running load, and a forced one does not replace an unforced one', async () => {
    const { api, manager, state } = hosted();
    manager.change(state);
    const first = state.refreshDashboard(true);
    const second = state.refresh(true);
    expect(api.dashboards.map((d) => d.force)).toEqual([false]);
    expect(api.usages.map((d) => d.force)).toEqual([false]);
    api.dashboards[0].reply.resolve(dashboard());
    await Promise.all([first, second]);
    expect(state.snapshot.dashboard).not.toBeNull();
    const later = state.refreshDashboard();
    expect(api.dashboards.map((d) => d.force)).toEqual([false, true]);
    api.dashboards[1].reply.resolve(dashboard());
    await later;
  });

  it('drops the first reply when the area was left during the first load and entered again', async () => {
    const { api, manager, state } = hosted();
    manager.change(state);
    manager.change(null);
    expect(state.snapshot).toMatchObject({ phase: 'idle', dashboardLoading: false, cloudflarePhase: 'idle' });
    manager.change(state);
    expect(api.dashboards).toHaveLength(2);
    const old = dashboard([adminUser({ username: 'old' })]);
    api.dashboards[0].reply.resolve(old);
    api.usages[0].reply.resolve(null);
    await flush();
    expect(state.snapshot).toMatchObject({ phase: 'loading', dashboard: null, cloudflarePhase: 'loading', cloudflareError: null });
    const fresh = dashboard([adminUser({ username: 'fresh' })]);
    api.dashboards[1].reply.resolve(fresh);
    await flush();
    expect(state.snapshot.dashboard).toBe(fresh);
  });

  it.each([
    { failure: 'Authentication is required.', text: 'Authentication is required.' },
    { failure: new Error('Administrator access is required.'), text: 'Administrator access is required.' },
    { failure: '  ', text: 'The administration service is unavailable.' },
    { failure: new Error(''), text: 'The administration service is unavailable.' },
    { failure: { status: 500 }, text: 'The administration service is unavailable.' },
  ])('a dashboard failure $failure reads "$text" and keeps the earlier dashboard', async ({ failure, text }) => {
    const { api, manager, state } = hosted();
    manager.change(state);
    api.dashboards[0].reply.reject(failure);
    await flush();
    expect(state.snapshot).toMatchObject({ phase: 'ready', error: text, dashboard: null, dashboardLoading: false });
    const shown = dashboard();
    const retry = state.refreshDashboard();
    expect(state.snapshot.error).toBeNull();
    api.dashboards[1].reply.resolve(shown);
    await retry;
    const again = state.refreshDashboard();
    expect(state.snapshot.phase).toBe('ready');
    api.dashboards[2].reply.reject(failure);
    await again;
    expect(state.snapshot).toMatchObject({ dashboard: shown, error: text });
  });

  it('turns a null usage reply into the notice text and a failed load after a good one into an error only', async () => {
    const { api, manager, state } = hosted();
    manager.change(state);
    api.usages[0].reply.resolve(null);
    await flush();
    expect(state.snapshot).toMatchObject({ cloudflare: null, cloudflareError: TELEMETRY_UNAVAILABLE, cloudflarePhase: 'error' });
    const good = usage({ worker: { requestsToday: 5 } });
    const second = state.refreshCloudflare();
    api.usages[1].reply.resolve(good);
    await second;
    expect(state.snapshot).toMatchObject({ cloudflare: good, cloudflareError: null, cloudflarePhase: 'ready' });
    const third = state.refreshCloudflare();
    api.usages[2].reply.reject('The authentication service could not be reached.');
    await third;
    expect(state.snapshot).toMatchObject({
      cloudflare: good,
      cloudflareError: 'The authentication service could not be reached.',
      cloudflarePhase: 'error',
    });
  });

  it('never rejects from a refresh', async () => {
    const { api, manager, state } = hosted();
    manager.change(state);
    const pending = state.refresh();
    api.dashboards[0].reply.reject(new Error('down'));
    api.usages[0].reply.reject(new Error('down'));
    await expect(pending).resolves.toBeUndefined();
  });
});

describe('AdminState moderation', () => {
  async function ready() {
    const setup = hosted();
    setup.manager.change(setup.state);
    setup.api.dashboards[0].reply.resolve(dashboard([adminUser({ id: 'u1' })]));
    setup.api.usages[0].reply.resolve(usage());
    await flush();
    return setup;
  }

  it.each([
    { kind: 'ban', called: 'ban' },
    { kind: 'unban', called: 'unban' },
    { kind: 'erase', called: 'erase' },
    { kind: 'reset-seed', called: 'reset-seed' },
  ] as const)('"$kind" calls its action, then waits for a forced dashboard', async ({ kind, called }) => {
    const { api, state } = await ready();
    let settled = false;
    const done = state.moderateUser('u1', kind).then((reply) => {
      settled = true;
      return reply;
    });
    expect(api.actions.map((a) => [a.kind, a.userId])).toEqual([[called, 'u1']]);
    api.actions[0].reply.resolve({ ok: true });
    await flush();
    expect(api.dashboards.map((d) => d.force)).toEqual([false, true]);
    expect(settled).toBe(false);
    api.dashboards[1].reply.resolve(dashboard([adminUser({ id: 'u1', status: 'suspended' })]));
    await expect(done).resolves.toEqual({ ok: true });
  });

  it('waits for a load sent after the action, not one that was already running', async () => {
    const { api, state } = await ready();
    const done = state.moderateUser('u1', 'ban');
    void state.refreshDashboard();
    api.actions[0].reply.resolve({ ok: true });
    await flush();
    // The running load began before the ban took effect: its reply is stale.
    api.dashboards[1].reply.resolve(dashboard([adminUser({ id: 'u1', status: 'active' })]));
    await flush();
    expect(api.dashboards).toHaveLength(3);
    expect(api.dashboards[2].force).toBe(true);
    let settled = false;
    void done.then(() => (settled = true));
    await flush();
    expect(settled).toBe(false);
    api.dashboards[2].reply.resolve(dashboard([adminUser({ id: 'u1', status: 'suspended' })]));
    await done;
    expect(state.snapshot.dashboard?.users[0].status).toBe('suspended');
  });

  it('passes a failed action on and starts no reload', async () => {
    const { api, state } = await ready();
    const done = state.moderateUser('u1', 'erase');
    api.actions[0].reply.reject('You cannot erase your own account.');
    await expect(done).rejects.toBe('You cannot erase your own account.');
    expect(api.dashboards).toHaveLength(1);
  });

  it('refuses an unknown kind and sends nothing', async () => {
    const { api, state } = await ready();
    await expect(state.moderateUser('u1', 'delete' as ModerationKind)).rejects.toThrow(UNKNOWN_MODERATION);
    expect(api.actions).toHaveLength(0);
    expect(api.dashboards).toHaveLength(1);
  });
});

describe('AdminController', () => {
  it('keeps the last figures for its listeners when stopped', async () => {
    const api = new FakeAdminApi();
    const controller = new AdminController(api);
    const heard = vi.fn();
    controller.subscribe(heard);
    expect(heard).not.toHaveBeenCalled();
    controller.start();
    api.dashboards[0].reply.resolve(dashboard());
    await flush();
    const last = heard.mock.calls.at(-1)![0] as AdminSnapshot;
    expect(last.dashboard).not.toBeNull();
    controller.stop();
    expect(heard.mock.calls.at(-1)![0]).toBe(last);
    controller.shutdown();
  });
});
