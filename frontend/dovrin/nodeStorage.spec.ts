import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  clear_node_storage,
  clear_private_storage,
  delete_storage_item,
  is_node_usage,
  list_storage_items,
  read_node_usage,
} from './nodeStorage.ts';
import { accessRecord, route, stubNodeFetch, type NodeOutcome, type SentRequest } from '../testing/nodeFakes.ts';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const LAN = 'http://10.0.0.1:7000';
const RELAY = 'https://relay.example';
const twoRoutes = accessRecord([route('relay', 'relay.example', 443, RELAY), route('lan', '10.0.0.1', 7000)], {
  node: { id: 'n-7', deviceName: 'Attic' },
});

const usage = (priv: [number, number], pub: [number, number], used = priv[1] + pub[1]) => ({
  usedBytes: used,
  spaces: { private: { quotaBytes: priv[0], usedBytes: priv[1] }, public: { quotaBytes: pub[0], usedBytes: pub[1] } },
});

const item = (change: Record<string, unknown> = {}) => ({
  id: 'i1',
  storageKey: 'k/1',
  kind: 'file',
  name: 'photo.png',
  owner: 'erin',
  sizeBytes: 12,
  createdAt: 1_700_000_000_000,
  completed: true,
  deletable: true,
  mimeType: 'image/png',
  preview: null,
  ...change,
});

const json = (value: unknown): NodeOutcome => new Response(JSON.stringify(value), { status: 200 });

describe('usage shapes', () => {
  it.each([
    { name: '10 + 5 used with 16 in total', value: usage([100, 10], [100, 5], 16), valid: false },
    { name: 'all zeros', value: usage([0, 0], [0, 0]), valid: true },
    { name: 'a space over its quota', value: usage([10, 30], [10, 0]), valid: true },
    { name: 'more used than both quotas', value: usage([1, 5], [1, 5]), valid: true },
    { name: 'a negative figure', value: usage([10, -1], [10, 1], 0), valid: false },
    { name: 'a fraction', value: usage([10.5, 1], [10, 1]), valid: false },
    { name: 'beyond the safe integers', value: usage([2 ** 53, 1], [10, 1]), valid: false },
    { name: 'a text figure', value: { ...usage([10, 1], [10, 1]), usedBytes: '2' }, valid: false },
    { name: 'no public space', value: { usedBytes: 0, spaces: { private: { quotaBytes: 1, usedBytes: 0 } } }, valid: false },
    { name: 'null', value: null, valid: false },
  ])('$name → $valid', ({ value, valid }) => {
    expect(is_node_usage(value)).toBe(valid);
  });

  it('refuses a wrong shape without trying another route', async () => {
    const sent = stubNodeFetch(() => json(usage([100, 10], [100, 5], 16)));
    await expect(read_node_usage(twoRoutes)).rejects.toThrow('Dovrin returned invalid storage usage.');
    expect(sent).toHaveLength(1);
  });
});

describe('item lists', () => {
  it.each([
    { name: 'a missing completed', items: [item(), item({ completed: undefined })] },
    { name: 'an unknown kind', items: [item({ kind: 'voice-note' })] },
    { name: 'a text size', items: [item({ sizeBytes: '12' })] },
    { name: 'an endless size', items: [{ ...item(), sizeBytes: null }] },
    { name: 'a numeric owner', items: [item({ owner: 5 })] },
  ])('refuses the whole list for $name', async ({ items }) => {
    stubNodeFetch(() => json({ items }));
    await expect(list_storage_items(twoRoutes, 'private')).rejects.toThrow('Dovrin returned invalid storage items.');
  });

  it('sets node and space from the record and nulls what is no text', async () => {
    const sent = stubNodeFetch(() => json({ items: [item({ mimeType: 42, preview: { a: 1 }, nodeId: 'forged', space: 'private', extra: 1 })] }));
    expect(await list_storage_items(twoRoutes, 'public')).toEqual([
      { ...item({ extra: 1 }), mimeType: null, preview: null, nodeId: 'n-7', nodeName: 'Attic', space: 'public' },
    ]);
    expect(sent[0]).toMatchObject({ origin: LAN, path: '/v1/storage/items/public', cache: 'no-store' });
    expect(sent[0]!.headers.get('authorization')).toBe(`Bearer ${'T'.repeat(43)}`);
  });

  it.each([
    { reply: { ok: true }, outcome: 'deleted' },
    { reply: { ok: 'true' }, outcome: 'Dovrin returned an invalid deletion result.' },
    { reply: {}, outcome: 'Dovrin returned an invalid deletion result.' },
  ])('a deletion answered $reply → $outcome', async ({ reply, outcome }) => {
    const sent = stubNodeFetch(() => json(reply));
    const result = await delete_storage_item(twoRoutes, 'private', 'strell-post', 'a/b?c').then(() => 'deleted', (e: Error) => e.message);
    expect(result).toBe(outcome);
    expect(sent[0]).toMatchObject({ method: 'DELETE', path: '/v1/storage/items/private/strell-post/a%2Fb%3Fc' });
  });
});

describe('routes and time limits', () => {
  /** The lan route never answers; the relay answers after `relayMs`. */
  function lanSilent(relayMs: number, reply: unknown) {
    return stubNodeFetch(async (request: SentRequest) => {
      if (request.origin === LAN) return 'hang';
      await new Promise((r) => setTimeout(r, relayMs));
      return json(reply);
    });
  }

  it.each([
    { name: 'usage: 2 s on lan, the 2 s left on the relay', read: () => read_node_usage(twoRoutes), relayMs: 1_999, reply: usage([1, 0], [1, 0]), answered: true },
    { name: 'usage: the relay past the 4 s budget', read: () => read_node_usage(twoRoutes), relayMs: 2_001, reply: usage([1, 0], [1, 0]), answered: false },
    { name: 'items: 2 s on lan, up to 6 s on the relay', read: () => list_storage_items(twoRoutes, 'private'), relayMs: 5_999, reply: { items: [] }, answered: true },
    { name: 'items: the relay past 6 s', read: () => list_storage_items(twoRoutes, 'private'), relayMs: 6_001, reply: { items: [] }, answered: false },
  ])('$name', async ({ read, relayMs, reply, answered }) => {
    vi.useFakeTimers();
    const sent = lanSilent(relayMs, reply);
    const outcome = read().then(() => 'answered', (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(2_000 + relayMs + 10);
    const text = await outcome;
    if (answered) expect(text).toBe('answered');
    else expect(text).toMatch(/^Dovrin storage could not be reached\. /);
    expect(sent.map((r) => r.origin)).toEqual([LAN, RELAY]);
  });

  it.each([
    { name: 'usage without routes', act: () => read_node_usage(accessRecord([])), text: 'Dovrin storage could not be reached. Keep the host online and use the same network.' },
    { name: 'clear without routes', act: () => clear_node_storage(accessRecord([])), text: 'Dovrin storage could not be cleared. Keep the host online and use the same network.' },
  ])('$name', async ({ act, text }) => {
    await expect(act()).rejects.toThrow(text);
  });

  it.each([
    { name: 'a node error text on every route', replies: { [LAN]: { status: 503, error: 'Busy.' }, [RELAY]: { status: 500, error: 'Disk gone.' } }, text: 'Dovrin storage could not be reached. Disk gone.' },
    { name: 'a blank error on the last route', replies: { [LAN]: 'network', [RELAY]: { status: 500, error: '' } }, text: 'Dovrin storage could not be reached. Dovrin request failed (500).' },
    { name: 'a 502 page', replies: { [LAN]: 'network', [RELAY]: { status: 502, body: '<html>' } }, text: 'Dovrin storage could not be reached. Dovrin request failed (502).' },
  ] as Array<{ name: string; replies: Record<string, NodeOutcome>; text: string }>)('$name', async ({ replies, text }) => {
    stubNodeFetch((request) => replies[request.origin]!);
    await expect(list_storage_items(twoRoutes, 'private')).rejects.toThrow(text);
  });

  it('repeats a clear on the next route and checks its result', async () => {
    const sent = stubNodeFetch((request) =>
      request.origin === LAN ? 'network' : json({ deletedBytes: 5, deletedPosts: 1, deletedUploads: 0 }),
    );
    expect(await clear_private_storage(twoRoutes)).toEqual({ deletedBytes: 5, deletedPosts: 1, deletedUploads: 0 });
    expect(sent.map((r) => `${r.method} ${r.origin}${r.path}`)).toEqual([
      `DELETE ${LAN}/v1/spaces/private/storage`,
      `DELETE ${RELAY}/v1/spaces/private/storage`,
    ]);
  });

  it.each([
    { reply: { status: 403, error: 'Only the owner may clear this Dovrin.' } as NodeOutcome, text: 'Dovrin storage could not be cleared. Only the owner may clear this Dovrin.' },
    { reply: json({ deletedBytes: 5, deletedPosts: -1, deletedUploads: 0 }), text: 'Dovrin storage could not be cleared. Dovrin returned an invalid storage result.' },
  ])('a clear on the only route answered $reply.status fails with "$text"', async ({ reply, text }) => {
    stubNodeFetch(() => reply);
    await expect(clear_node_storage(accessRecord([route('lan', '10.0.0.1', 7000)]))).rejects.toThrow(text);
  });
});
