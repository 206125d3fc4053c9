import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetch_json, type RequestOptions } from '../lib/transport/browser.ts';
import { AccessCache, SingleFlight } from './caches.ts';
import { BrowserDovrinGateway, DesktopDovrinGateway, type DovrinGateway } from './DovrinGateway.ts';
import { accessRecord, route } from '../testing/nodeFakes.ts';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** A deferred answer a test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const hourTicket = () => accessRecord([route('lan', '10.0.0.1', 7000)]);

describe('SingleFlight', () => {
  it('shares one load until it settles, and forgets failures', async () => {
    const flights = new SingleFlight();
    const first = deferred<string>();
    const load = vi.fn(() => first.promise);
    const a = flights.get('nodes', load);
    const b = flights.get('nodes', load);
    first.resolve('list');
    expect(await Promise.all([a, b])).toEqual(['list', 'list']);
    await expect(flights.get('nodes', async () => Promise.reject(new Error('down')))).rejects.toThrow('down');
    await expect(flights.get('nodes', async () => 'again')).resolves.toBe('again');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('turns a load that throws at once into a failure', async () => {
    await expect(new SingleFlight().get('k', () => { throw new Error('sync'); })).rejects.toThrow('sync');
  });

  it('leaves a newer entry alone when a load from before a clear settles', async () => {
    const flights = new SingleFlight();
    const old = deferred<string>();
    const oldCall = flights.get('k', () => old.promise);
    flights.clear();
    const fresh = deferred<string>();
    const freshCall = flights.get('k', () => fresh.promise);
    old.resolve('old');
    await oldCall;
    expect(flights.get('k', async () => 'third')).toBe(freshCall);
    fresh.resolve('fresh');
    expect(await freshCall).toBe('fresh');
  });
});

describe('AccessCache', () => {
  it.each([
    { name: 'reused within 15 s', expiresIn: 3600, later: 15_000 - 1, loads: 1 },
    { name: 'reloaded after 16 s', expiresIn: 3600, later: 16_000, loads: 2 },
    { name: 'a ticket with 20 s left answered but not stored', expiresIn: 20, later: 0, loads: 2 },
    { name: 'a ticket with 40 s left kept for 10 s', expiresIn: 40, later: 9_000, loads: 1 },
  ])('$name', async ({ expiresIn, later, loads }) => {
    vi.useFakeTimers();
    const cache = new AccessCache();
    const load = vi.fn(async () => accessRecord([], { expiresAt: Math.floor(Date.now() / 1000) + expiresIn }));
    await cache.get('n', load);
    vi.advanceTimersByTime(later);
    await cache.get('n', load);
    expect(load).toHaveBeenCalledTimes(loads);
  });

  it('runs a forced load beside a normal one and stores the forced record', async () => {
    const cache = new AccessCache();
    const normal = deferred<ReturnType<typeof hourTicket>>();
    const forced = deferred<ReturnType<typeof hourTicket>>();
    const forcedRecord = { ...hourTicket(), ticket: 'F'.repeat(43) };
    const load = vi.fn().mockReturnValueOnce(normal.promise).mockReturnValueOnce(forced.promise);
    const ordinary = cache.get('n', load);
    const refreshed = cache.get('n', load, true);
    expect(load).toHaveBeenCalledTimes(2);
    normal.resolve(hourTicket());
    await ordinary;
    forced.resolve(forcedRecord);
    expect(await refreshed).toBe(forcedRecord);
    expect(await cache.get('n', load)).toBe(forcedRecord);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it.each([
    { name: 'an invalidation', interrupt: (c: AccessCache) => c.invalidate('n') },
    { name: 'a clear', interrupt: (c: AccessCache) => c.clear() },
  ])('a load overlapping $name is answered but not stored', async ({ interrupt }) => {
    const cache = new AccessCache();
    const pending = deferred<ReturnType<typeof hourTicket>>();
    const record = hourTicket();
    const load = vi.fn().mockReturnValueOnce(pending.promise).mockResolvedValue(hourTicket());
    const call = cache.get('n', load);
    interrupt(cache);
    pending.resolve(record);
    expect(await call).toBe(record);
    expect(await cache.get('n', load)).not.toBe(record);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('never caches a failure', async () => {
    const cache = new AccessCache();
    const load = vi.fn().mockRejectedValueOnce(new Error('down')).mockResolvedValue(hourTicket());
    await expect(cache.get('n', load)).rejects.toThrow('down');
    await cache.get('n', load);
    await cache.get('n', load);
    expect(load).toHaveBeenCalledTimes(2);
  });
});

function desktopGateway(answer: (name: string, args?: Record<string, unknown>) => unknown = () => null) {
  const invoke = vi.fn(async (name: string, args?: Record<string, unknown>) => answer(name, args));
  return { invoke, gateway: new DesktopDovrinGateway(invoke as never) };
}

function browserGateway(answer: (url: string, init: RequestOptions) => unknown = () => ({})) {
  const calls: Array<{ url: string; init: RequestOptions; fallback: string; timeout?: number }> = [];
  const fetcher = vi.fn(async (url: string, init: RequestOptions, fallback: string, timeout?: number) => {
    calls.push({ url, init, fallback, timeout });
    return answer(url, init);
  });
  return { calls, gateway: new BrowserDovrinGateway(fetcher as never) };
}

const POLICY = { allowDownloads: true, allowUploads: false, chargingOnly: false, ownerOnly: false, wifiOnly: true };
const QUOTAS = { privateQuotaBytes: 600, publicQuotaBytes: 400 };

type Operation = (g: DovrinGateway) => Promise<unknown>;

describe('DesktopDovrinGateway', () => {
  it.each<{ op: Operation; command: string; args?: Record<string, unknown> }>([
    { op: (g) => g.listNodes(), command: 'dovrin_list' },
    { op: (g) => g.deleteNode('n-1'), command: 'dovrin_delete', args: { nodeId: 'n-1' } },
    { op: (g) => g.renameNode('n-1', ' Attic '), command: 'dovrin_rename', args: { name: ' Attic ', nodeId: 'n-1' } },
    { op: (g) => g.updatePolicy('n-1', POLICY), command: 'dovrin_update_policy', args: { nodeId: 'n-1', policy: POLICY } },
    { op: (g) => g.updateSpaces('n-1', QUOTAS), command: 'dovrin_update_spaces', args: { nodeId: 'n-1', spaces: QUOTAS } },
    { op: (g) => g.accessNode('n-1'), command: 'dovrin_access', args: { nodeId: 'n-1' } },
    { op: (g) => g.listFeedNodeIds(), command: 'strell_node_ids' },
    { op: (g) => g.strellBootstrap(), command: 'strell_bootstrap' },
    { op: (g) => g.publicStorage(), command: 'strell_public_storage' },
    { op: (g) => g.reservePublicStorage('n-1', 99), command: 'strell_public_reserve', args: { bytes: 99, nodeId: 'n-1' } },
    { op: (g) => g.renewPublicStorage('r-1'), command: 'strell_public_renew', args: { reservationId: 'r-1' } },
    { op: (g) => g.commitPublicStorage('r-1', 'p-1'), command: 'strell_public_commit', args: { postId: 'p-1', reservationId: 'r-1' } },
    { op: (g) => g.cancelPublicStorage('r-1'), command: 'strell_public_cancel', args: { reservationId: 'r-1' } },
    { op: (g) => g.releasePublicPost('n-1', 'p-1'), command: 'strell_public_release', args: { nodeId: 'n-1', postId: 'p-1' } },
  ])('$command', async ({ op, command, args }) => {
    const { invoke, gateway } = desktopGateway((name) => (name === 'dovrin_access' ? hourTicket() : name.endsWith('list') || name === 'strell_node_ids' ? [] : 'x'));
    await op(gateway);
    expect(invoke.mock.calls).toEqual([args === undefined ? [command] : [command, args]]);
  });

  it('shares a list load between callers until it answers', async () => {
    const answer = deferred<unknown>();
    const { invoke, gateway } = desktopGateway(() => answer.promise);
    const a = gateway.listNodes();
    const b = gateway.listNodes();
    answer.resolve([{ id: 'n-1' }]);
    expect(await a).toEqual(await b);
    await gateway.listNodes().catch(() => undefined);
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('passes a command sentence on unchanged and keeps the cached access', async () => {
    const { invoke, gateway } = desktopGateway((name) => {
      if (name === 'dovrin_delete') throw 'Dovrin removal was rejected.';
      return hourTicket();
    });
    await gateway.accessNode('n-1');
    await expect(gateway.deleteNode('n-1')).rejects.toBe('Dovrin removal was rejected.');
    await gateway.accessNode('n-1');
    expect(invoke.mock.calls.filter(([name]) => name === 'dovrin_access')).toHaveLength(1);
  });

  it.each<{ name: string; op: Operation }>([
    { name: 'rename', op: (g) => g.renameNode('n-1', 'New') },
    { name: 'delete', op: (g) => g.deleteNode('n-1') },
    { name: 'policy', op: (g) => g.updatePolicy('n-1', POLICY) },
    { name: 'spaces', op: (g) => g.updateSpaces('n-1', QUOTAS) },
  ])('a successful $name makes the next access load anew', async ({ op }) => {
    const { invoke, gateway } = desktopGateway((name) => (name === 'dovrin_access' ? hourTicket() : 'ok'));
    await gateway.accessNode('n-1');
    await op(gateway);
    await gateway.accessNode('n-1');
    expect(invoke.mock.calls.filter(([name]) => name === 'dovrin_access')).toHaveLength(2);
  });

  it('resetSession drops a list under way for the next user', async () => {
    const first = deferred<unknown>();
    const { invoke, gateway } = desktopGateway(() => (invoke.mock.calls.length === 1 ? first.promise : ['next user']));
    const old = gateway.listNodes();
    gateway.resetSession();
    expect(await gateway.listNodes()).toEqual(['next user']);
    first.resolve(['old user']);
    expect(await old).toEqual(['old user']);
  });

  it('refuses an access record without ticket text or candidate list', async () => {
    const { gateway } = desktopGateway(() => ({ ticket: 'x', candidates: null }));
    await expect(gateway.accessNode('n-1')).rejects.toThrow('Dovrin access returned no usable routes.');
  });
});

describe('BrowserDovrinGateway', () => {
  const NO_STORE: RequestOptions = { method: 'GET', cache: 'no-store' };
  it.each<{ op: Operation; url: string; init: RequestOptions; timeout?: number; reply?: unknown }>([
    { op: (g) => g.listNodes(), url: '/api/nodes', init: NO_STORE, timeout: 5000, reply: { nodes: [] } },
    { op: (g) => g.accessNode('a/b?c'), url: '/api/nodes/a%2Fb%3Fc/access', init: { method: 'POST' }, timeout: 5000, reply: hourTicket() },
    { op: (g) => g.deleteNode('a/b?c'), url: '/api/nodes/a%2Fb%3Fc', init: { method: 'DELETE' } },
    { op: (g) => g.renameNode('n-1', 'Attic'), url: '/api/nodes/n-1/name', init: { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: '{"name":"Attic"}' }, reply: { deviceName: 'Attic' } },
    { op: (g) => g.updatePolicy('n-1', POLICY), url: '/api/nodes/n-1', init: { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: JSON.stringify(POLICY) }, reply: { policy: POLICY } },
    { op: (g) => g.updateSpaces('n-1', QUOTAS), url: '/api/nodes/n-1/spaces', init: { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: '{"privateQuotaBytes":600,"publicQuotaBytes":400}' }, reply: { spaces: {} } },
    { op: (g) => g.listFeedNodeIds(), url: '/api/strell/nodes', init: NO_STORE, reply: { nodeIds: [] } },
    { op: (g) => g.strellBootstrap(), url: '/api/strell/bootstrap', init: NO_STORE },
    { op: (g) => g.publicStorage(), url: '/api/strell/public-storage', init: NO_STORE },
    { op: (g) => g.reservePublicStorage('n-1', 99), url: '/api/strell/public-storage/reservations', init: { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{"bytes":99,"nodeId":"n-1"}' } },
    { op: (g) => g.renewPublicStorage('r/1'), url: '/api/strell/public-storage/reservations/r%2F1', init: { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: '{"renew":true}' } },
    { op: (g) => g.commitPublicStorage('r-1', 'p-1'), url: '/api/strell/public-storage/reservations/r-1', init: { method: 'PATCH', headers: { 'content-type': 'application/json' }, body: '{"postId":"p-1"}' } },
    { op: (g) => g.cancelPublicStorage('r-1'), url: '/api/strell/public-storage/reservations/r-1', init: { method: 'DELETE' } },
    { op: (g) => g.releasePublicPost('n/1', 'p-1'), url: '/api/strell/public-storage/posts/n%2F1/p-1', init: { method: 'DELETE' } },
  ])('$init.method $url', async ({ op, url, init, timeout, reply }) => {
    const { calls, gateway } = browserGateway(() => reply ?? {});
    await op(gateway);
    expect(calls).toEqual([{ url, init, fallback: 'Dovrin service is unavailable.', timeout }]);
  });

  it.each<{ name: string; op: Operation; reply: unknown }>([
    { name: 'a list without nodes', op: (g) => g.listNodes(), reply: null },
    { name: 'a rename without deviceName', op: (g) => g.renameNode('n-1', 'x'), reply: { ok: true } },
    { name: 'a policy reply without policy', op: (g) => g.updatePolicy('n-1', POLICY), reply: { policy: null } },
    { name: 'a spaces reply without spaces', op: (g) => g.updateSpaces('n-1', QUOTAS), reply: [] },
    { name: 'feed node ids without nodeIds', op: (g) => g.listFeedNodeIds(), reply: { nodeIds: 'a,b' } },
  ])('$name fails with the service sentence', async ({ op, reply }) => {
    const { gateway } = browserGateway(() => reply);
    await expect(op(gateway)).rejects.toThrow('Dovrin service is unavailable.');
  });

  it('invalidates a renamed node before answering', async () => {
    const { calls, gateway } = browserGateway((url) => (url.endsWith('/access') ? hourTicket() : { deviceName: 'New' }));
    await gateway.accessNode('n-1');
    expect(await gateway.renameNode('n-1', 'New')).toBe('New');
    await gateway.accessNode('n-1');
    expect(calls.filter((c) => c.url.endsWith('/access'))).toHaveLength(2);
  });

  describe('through fetch_json', () => {
    function withFetch(reply: () => Promise<Response>) {
      vi.stubGlobal('fetch', vi.fn(reply));
      return new BrowserDovrinGateway(fetch_json);
    }

    it.each([
      { reply: async () => new Response('oops', { status: 500 }), text: 'Dovrin service is unavailable.' },
      { reply: async () => new Response('{"error":"Dovrin name is too long."}', { status: 400 }), text: 'Dovrin name is too long.' },
      { reply: async () => new Response('<html>', { status: 200 }), text: 'Dovrin service is unavailable.' },
    ])('a rename answered $text', async ({ reply, text }) => {
      await expect(withFetch(reply).renameNode('n-1', 'x')).rejects.toThrow(text);
    });

    it('gives up on the node list after 5000 ms', async () => {
      vi.useFakeTimers();
      const gateway = withFetch(() => new Promise(() => {}));
      const outcome = gateway.listNodes().catch((e: Error) => e.message);
      await vi.advanceTimersByTimeAsync(5000);
      expect(await outcome).toBe('Request timed out after 5000 ms.');
    });
  });
});
