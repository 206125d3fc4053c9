import { afterEach, describe, expect, it, vi } from 'vitest';
import { checked_access, in_desktop_shell, route_origin, routes_from_access } from './access.ts';
import { map_pooled, map_pooled_settled } from './pooled.ts';
import { accessRecord, route } from '../testing/nodeFakes.ts';

afterEach(() => vi.unstubAllGlobals());

const lan = route('lan', '192.168.1.5', 7000);
const pub4 = route('public', '203.0.113.9', 7000);
const pub6 = route('public', '2001:db8::9', 7000);
const relay = route('relay', 'relay.example', 443, 'https://relay.example/');

describe('routes_from_access', () => {
  it.each([
    { name: 'lan first in a browser', desktop: false, given: [relay, pub4, lan], kinds: ['lan', 'public', 'relay'] },
    { name: 'lan first in the desktop', desktop: true, given: [relay, pub6, lan], kinds: ['lan', 'public', 'relay'] },
    { name: 'public before relay in a browser, even over IPv6', desktop: false, given: [relay, pub6], kinds: ['public', 'relay'] },
    { name: 'relay before an IPv6 public address in the desktop', desktop: true, given: [pub6, relay], kinds: ['relay', 'public'] },
    { name: 'public before relay in the desktop over IPv4', desktop: true, given: [relay, pub4], kinds: ['public', 'relay'] },
    { name: 'unknown kinds dropped', desktop: false, given: [route('mesh', 'x', 1), route('LAN', 'y', 2)], kinds: [] },
  ])('$name', ({ desktop, given, kinds }) => {
    expect(routes_from_access(accessRecord(given), desktop).map((r) => r.kind)).toEqual(kinds);
  });

  it('drops a candidate that differs only in kind and keeps the service order among equals', () => {
    const first = route('public', '10.0.0.1', 1);
    const routes = routes_from_access(
      accessRecord([first, route('relay', '10.0.0.1', 1), route('public', '10.0.0.2', 1), route('public', '10.0.0.1', 1, 'http://o')]),
      false,
    );
    expect(routes.map((r) => `${r.address}:${r.kind}:${r.origin ?? ''}`)).toEqual([
      '10.0.0.1:public:',
      '10.0.0.2:public:',
      '10.0.0.1:public:http://o',
    ]);
  });

  it('asks the desktop question of the bridge, not of the desktop flag', () => {
    vi.stubGlobal('window', { __QUORLEN_DESKTOP__: true });
    expect(in_desktop_shell()).toBe(false);
    vi.stubGlobal('window', { __QUORLEN__: {} });
    expect(in_desktop_shell()).toBe(true);
    expect(routes_from_access(accessRecord([pub6, relay])).map((r) => r.kind)).toEqual(['relay', 'public']);
  });
});

describe('route_origin', () => {
  it.each([
    { candidate: route('relay', 'h', 1, 'https://h/'), origin: 'https://h' },
    { candidate: route('relay', 'h', 1, 'https://h//'), origin: 'https://h/' },
    { candidate: route('lan', 'h', 1, ''), origin: 'http://h:1' },
    { candidate: route('public', '::1', 8080), origin: 'http://[::1]:8080' },
    { candidate: route('public', '203.0.113.9', 80), origin: 'http://203.0.113.9:80' },
    { candidate: route('lan', 'node.local', 7000), origin: 'http://node.local:7000' },
  ])('$candidate.address with origin "$candidate.origin" → $origin', ({ candidate, origin }) => {
    expect(route_origin(candidate)).toBe(origin);
  });
});

describe('checked_access', () => {
  it.each([null, 'text', { ticket: 5, candidates: [] }, { ticket: 't' }, { ticket: 't', candidates: {} }])(
    'refuses %j',
    (value) => {
      expect(() => checked_access(value)).toThrow('Dovrin access returned no usable routes.');
    },
  );
});

describe('map_pooled', () => {
  /** Runs ten tasks that each wait a different time; answers the most running at once. */
  async function runPool(limit: number) {
    let running = 0;
    let most = 0;
    const results = await map_pooled([5, 1, 4, 2, 3, 5, 1, 4, 2, 3], limit, async (delay, index) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((r) => setTimeout(r, delay));
      running -= 1;
      return index * 10;
    });
    return { results, most };
  }

  it.each([
    { limit: 0, width: 1 },
    { limit: -3, width: 1 },
    { limit: Number.NaN, width: 1 },
    { limit: Number.POSITIVE_INFINITY, width: 1 },
    { limit: 2.7, width: 2 },
    { limit: 4, width: 4 },
    { limit: 50, width: 10 },
  ])('limit $limit runs at most $width at once, results in input order', async ({ limit, width }) => {
    const { results, most } = await runPool(limit);
    expect(most).toBe(width);
    expect(results).toEqual([0, 10, 20, 30, 40, 50, 60, 70, 80, 90]);
  });

  it('answers an empty list without calling fn', async () => {
    const fn = vi.fn();
    expect(await map_pooled([], 3, fn)).toEqual([]);
    expect(fn).not.toHaveBeenCalled();
  });

  it('rejects at the first failure while the other workers finish the list', async () => {
    const seen: number[] = [];
    const outcome = map_pooled([0, 1, 2, 3, 4, 5], 2, async (item) => {
      seen.push(item);
      await new Promise((r) => setTimeout(r, item === 1 ? 1 : 5));
      if (item === 1) throw new Error('item 1 failed');
      return item;
    });
    await expect(outcome).rejects.toThrow('item 1 failed');
    expect(seen).toEqual([0, 1, 2]);
    await vi.waitFor(() => expect(seen).toEqual([0, 1, 2, 3, 4, 5]));
  });

  it('settles every item in input order', async () => {
    const outcomes = await map_pooled_settled([1, 2, 3], 2, async (item) => {
      if (item === 2) throw new Error('two');
      return item;
    });
    expect(outcomes).toEqual([
      { status: 'fulfilled', value: 1 },
      { status: 'rejected', reason: new Error('two') },
      { status: 'fulfilled', value: 3 },
    ]);
  });
});
