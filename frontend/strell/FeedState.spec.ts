import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NodeRegistry } from '../dovrin/NodeRegistry.ts';
import type { NodeRecord } from '../dovrin/records.ts';
import { FakeLikeApi, FakeNode, fakeNetwork, noAccess, rawPost, type FakeConnection } from '../testing/feedFakes.ts';
import { MemoryStorage } from '../testing/memoryStorage.ts';
import { FeedCache } from './FeedCache.ts';
import { FeedGateway } from './FeedGateway.ts';
import { FeedState, FIRST_PAGE } from './FeedState.ts';
import { feed_post_key } from './feedPosts.ts';

const CACHE_KEY = 'quorlen.strell-feed.v1.u1';

function series(prefix: string, count: number, newest: number, step = 10) {
  return Array.from({ length: count }, (_, i) => rawPost(`${prefix}${i}`, newest - i * step));
}

interface HarnessOptions {
  nodes?: FakeNode[];
  storage?: MemoryStorage;
  owner?: string | null;
  registry?: NodeRegistry;
  nodeRecords?: NodeRecord[];
}

function harness(options: HarnessOptions = {}) {
  const nodes = options.nodes ?? [new FakeNode('a').add('private', ...series('a', 5, 1000)), new FakeNode('b').add('public', ...series('b', 5, 995))];
  const net = fakeNetwork(...nodes);
  const likes = new FakeLikeApi();
  const gateway = new FeedGateway<FakeConnection>(noAccess, likes, { openConnection: net.open });
  const boot = { nodes: options.nodeRecords ?? [], nodeIds: nodes.map((n) => n.id), publicStorage: { usedBytes: 1, reservedBytes: 0, limitBytes: 9, nodeCandidates: [] } };
  const nodeApi = { boots: 0, bootFailure: null as unknown, strellBootstrap: async () => {
    nodeApi.boots += 1;
    if (nodeApi.bootFailure) throw nodeApi.bootFailure;
    return structuredClone(boot);
  }, resetSession: vi.fn() };
  const storage = options.storage ?? new MemoryStorage();
  const writes = new Set<() => void>();
  const scheduleCacheWrite = (fn: () => void) => {
    writes.add(fn);
    return () => writes.delete(fn);
  };
  const state = new FeedState(gateway, nodeApi, {
    cacheOwnerId: options.owner === undefined ? 'u1' : options.owner,
    cacheStorage: storage,
    selectionStorage: storage,
    scheduleCacheWrite,
    registry: options.registry,
  });
  const runWrites = () => {
    for (const w of [...writes]) {
      writes.delete(w);
      w();
    }
  };
  const pageRequests = () => nodes.flatMap((n) => n.requests.filter((r) => r.includes('/strell/posts')));
  const ids = () => state.snapshot.posts.map((p) => p.id);
  return { state, nodes, likes, gateway, nodeApi, storage, boot, writes, runWrites, pageRequests, ids };
}

const settle = () => vi.runAllTimersAsync();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('entering and the first refresh', () => {
  it('shows the merged first page, the node figures and no error, and writes the cache', async () => {
    const h = harness();
    h.nodes[0]!.quirks.delayMs = 100;
    h.state.enter();
    await vi.advanceTimersByTimeAsync(50);
    expect(h.state.snapshot).toMatchObject({ isLoading: true, isRefreshing: true });
    h.nodes[0]!.quirks.delayMs = 0;
    await settle();
    expect(h.ids()).toEqual(['a0', 'b0', 'a1', 'b1', 'a2', 'b2', 'a3', 'b3', 'a4', 'b4']);
    expect(h.state.snapshot).toMatchObject({ isLoading: false, isRefreshing: false, hasMore: false, storageError: null });
    expect(h.state.snapshot.publicStorage).toMatchObject({ limitBytes: 9 });
    h.runWrites();
    const stored = JSON.parse(h.storage.getItem(CACHE_KEY)!);
    expect(stored.posts).toHaveLength(10);
    expect(stored.feedStates.map((s: { nodeId: string }) => s.nodeId)).toEqual(['a', 'b']);
  });

  it('shows the cached posts before any answer and pages on from the cache, skipping what it shows', async () => {
    const node = new FakeNode('a').add('private', ...series('p', 60, 10_000));
    const storage = new MemoryStorage();
    const cached = node.posts.private.slice(0, 30).map((p) => ({ ...p, nodeId: 'a', space: 'private', liked: p.id === 'p1', likeCount: 3 }));
    new FeedCache({ storage }).write('u1', { feedCursor: 'feed-9', feedNodeIds: ['a'], feedStates: [], hasMore: true, pageSize: 24, posts: cached as never });
    const h = harness({ nodes: [node], storage });
    h.nodeApi.bootFailure = new Error('Dovrin service is unavailable.');
    h.state.enter();
    await Promise.resolve();
    expect(h.ids()).toHaveLength(30);
    expect(h.state.snapshot.posts[1]).toMatchObject({ liked: true, likeCount: 3, likePending: false });
    await settle();
    expect(h.state.snapshot.storageError).toBe('Dovrin service is unavailable.');
    await h.state.loadMore();
    expect(h.ids().slice(30)).toEqual(series('p', 60, 10_000).slice(30, 54).map((p) => p.id).slice(0, h.ids().length - 30));
    expect(h.ids().length).toBeGreaterThan(30);
    expect(new Set(h.ids()).size).toBe(h.ids().length);
  });

  it('removes an invalid cache record and starts empty', async () => {
    const storage = new MemoryStorage({ [CACHE_KEY]: '{"version":2}' });
    const h = harness({ storage });
    h.state.enter();
    await settle();
    expect(storage.items.has(CACHE_KEY)).toBe(false);
    expect(h.ids()).toHaveLength(10);
  });

  it('joins a refresh that runs: one bootstrap for two refreshes started together', async () => {
    const h = harness();
    h.state.enter();
    const again = h.state.refreshNodes();
    await settle();
    await again;
    expect(h.nodeApi.boots).toBe(1);
  });
});

describe('refreshing with posts shown', () => {
  async function shown(nodes?: FakeNode[]) {
    const h = harness({ nodes });
    h.state.enter();
    await settle();
    h.pageRequests().length = 0;
    for (const n of h.nodes) n.requests.length = 0;
    return h;
  }

  it('sends no page request when not forced and no feed state changed, and keeps every object', async () => {
    const h = await shown();
    const before = h.state.snapshot.posts;
    await h.state.refreshNodes();
    await settle();
    expect(h.pageRequests()).toEqual([]);
    expect(h.state.snapshot.posts).toBe(before);
  });

  it('refetches a changed node and keeps unchanged posts as the same objects', async () => {
    const h = await shown();
    const a0 = h.state.snapshot.posts.find((p) => p.id === 'a0');
    h.nodes[1]!.add('public', rawPost('new', 5000));
    await h.state.refreshNodes();
    await settle();
    expect(h.ids()[0]).toBe('new');
    expect(h.state.snapshot.posts.find((p) => p.id === 'a0')).toBe(a0);
  });

  it('a post deleted on a node disappears once the refetch reaches back to the node’s oldest shown post', async () => {
    const a = new FakeNode('a').add('private', ...series('a', 40, 100_000, 10));
    const b = new FakeNode('b').add('public', ...series('b', 60, 100_005, 10));
    const h = harness({ nodes: [a, b] });
    h.state.enter();
    await settle();
    await h.state.loadMore();
    const victim = h.state.snapshot.posts.filter((p) => p.nodeId === 'a').at(-1)!;
    a.remove('private', victim.id);
    await h.state.refreshNodes();
    await settle();
    expect(h.ids()).not.toContain(victim.id);
    expect(h.ids().length).toBeGreaterThanOrEqual(47);
  });

  it('a post deleted on a node stays while the refetch cannot reach back to it', async () => {
    const a = new FakeNode('a').add('private', ...series('a', 40, 100_000, 10));
    const b = new FakeNode('b').add('public', ...series('b', 60, 100_005, 10));
    const h = harness({ nodes: [a, b] });
    h.state.enter();
    await settle();
    await h.state.loadMore();
    const victim = h.state.snapshot.posts.filter((p) => p.nodeId === 'a').at(-1)!;
    a.remove('private', victim.id);
    // A node set whose paging stalls: the next page brings nothing under the same cursor.
    const real = h.gateway.listFeedPage.bind(h.gateway);
    vi.spyOn(h.gateway, 'listFeedPage').mockImplementation(async (ids, cursor, size) =>
      cursor === null ? real(ids, cursor, size) : { cursor, hasMore: true, posts: [] },
    );
    await h.state.refreshNodes();
    await settle();
    expect(h.ids()).toContain(victim.id);
  });

  it.each([
    ['a node whose feed state cannot be read', (h: ReturnType<typeof harness>) => (h.nodes[0]!.quirks.stateFails = true)],
    ['a node that left the list', (h: ReturnType<typeof harness>) => (h.boot.nodeIds = ['b'])],
    ['a forced refresh', () => undefined, true],
  ])('refetches for %s', async (_name, change, force = false) => {
    const h = await shown();
    change(h);
    await h.state.refreshNodes(force);
    await settle();
    expect(h.pageRequests().length).toBeGreaterThan(0);
  });

  it('keeps the shown posts and shows the sentence when the bootstrap fails', async () => {
    const h = await shown();
    h.nodeApi.bootFailure = 'Authentication is required.';
    await h.state.refreshNodes(true);
    expect(h.ids()).toHaveLength(10);
    expect(h.state.snapshot).toMatchObject({ storageError: 'Authentication is required.', isRefreshing: false });
  });

  it('shows that no node could be reached', async () => {
    const a = new FakeNode('a');
    a.quirks.down = true;
    const h = harness({ nodes: [a] });
    h.state.enter();
    await settle();
    expect(h.state.snapshot.storageError).toBe('No Strell Dovrin could be reached from this network.');
  });
});

describe('a forced refresh during a refresh', () => {
  it('runs once more after a node clearing dropped the running result', async () => {
    const a = new FakeNode('a').add('private', ...series('a', 3, 1000));
    const b = new FakeNode('b').add('public', ...series('b', 3, 990));
    const h = harness({ nodes: [a, b] });
    h.state.enter();
    await settle();
    b.quirks.delayMs = 1000;
    const running = h.state.refreshNodes(true);
    await vi.advanceTimersByTimeAsync(10);
    // The storage move: a's posts went to b, the frame clears both and forces a refresh.
    b.add('public', ...a.posts.private.map((p) => ({ ...p, id: `m-${p.id}` })));
    a.posts.private = [];
    a.bump('private');
    h.state.clearNodeContent('a');
    h.state.clearNodeContent('b');
    const forced = h.state.refreshNodes(true);
    await settle();
    await Promise.all([running, forced]);
    expect(h.ids().filter((id) => id.startsWith('a'))).toEqual([]);
    expect(h.ids().filter((id) => id.startsWith('m-'))).toHaveLength(3);
    expect(h.nodeApi.boots).toBe(3);
    expect(h.state.snapshot.isRefreshing).toBe(false);
  });

  it('Refresh pressed while a refresh runs joins it and starts nothing new', async () => {
    const h = harness();
    h.nodes[0]!.quirks.delayMs = 500;
    h.state.enter();
    await vi.advanceTimersByTimeAsync(10);
    const pressed = [h.state.refreshFeed(), h.state.refreshFeed()];
    await settle();
    await Promise.all(pressed);
    expect(h.nodeApi.boots).toBe(1);
    // Pressed again once it is done, it runs.
    const again = h.state.refreshFeed();
    await settle();
    await again;
    expect(h.nodeApi.boots).toBe(2);
  });

  it('adds nothing when the running refresh was itself forced and delivered', async () => {
    const h = harness();
    h.state.enter();
    await settle();
    const first = h.state.refreshNodes(true);
    const second = h.state.refreshNodes(true);
    await settle();
    await Promise.all([first, second]);
    expect(h.nodeApi.boots).toBe(2);
  });
});

describe('loading older posts', () => {
  async function paged(delayMs: number, startSize?: number) {
    const a = new FakeNode('a').add('private', ...series('p', 400, 100_000, 1));
    const h = harness({ nodes: [a] });
    h.state.enter();
    await settle();
    if (startSize !== undefined) {
      // Walk the size to the start value with fast or slow pages.
      a.quirks.delayMs = startSize > FIRST_PAGE ? 0 : 3000;
      while (h.state.pageSize !== startSize) {
        const p = h.state.loadMore();
        await settle();
        await p;
      }
    }
    a.quirks.delayMs = delayMs;
    const p = h.state.loadMore();
    await settle();
    await p;
    return h;
  }

  it.each([
    [599, 24, 32],
    [600, 24, 24],
    [2500, 24, 24],
    [2501, 24, 16],
    [0, 48, 50],
    [0, 50, 50],
    [3000, 16, 12],
    [3000, 12, 12],
  ])('a page taking %i ms moves the size from %i to %i', async (ms, from, to) => {
    const h = await paged(ms, from === FIRST_PAGE ? undefined : from);
    expect(h.state.pageSize).toBe(to);
  });

  it('appends without re-sorting, keeps the cursor and queues like states deferred', async () => {
    const h = harness({ nodes: [new FakeNode('a').add('private', ...series('p', 40, 1000, 1))] });
    h.state.enter();
    await settle();
    h.likes.queries.length = 0;
    const before = h.state.snapshot.posts;
    await h.state.loadMore();
    expect(h.state.snapshot.posts.slice(0, before.length)).toEqual(before);
    expect(h.ids()).toHaveLength(40);
    expect(h.state.snapshot.hasMore).toBe(false);
    expect(h.likes.queries).toEqual([]);
    await vi.advanceTimersByTimeAsync(179);
    expect(h.likes.queries).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.likes.queries[0]).toHaveLength(16);
  });

  it('clears the loading flag at once when its result is dropped', async () => {
    const a = new FakeNode('a').add('private', ...series('p', 60, 1000, 1));
    const h = harness({ nodes: [a] });
    h.state.enter();
    await settle();
    a.quirks.delayMs = 500;
    const more = h.state.loadMore();
    expect(h.state.snapshot.isLoadingMore).toBe(true);
    h.state.clearNodeContent('nobody');
    await settle();
    await more;
    expect(h.state.snapshot.isLoadingMore).toBe(false);
    expect(h.ids()).toHaveLength(24);
    a.quirks.delayMs = 0;
    await h.state.loadMore();
    expect(h.ids()).toHaveLength(48);
  });

  it('shows the sentence of a failing page and keeps the posts', async () => {
    const a = new FakeNode('a').add('private', ...series('p', 60, 1000, 1));
    const h = harness({ nodes: [a] });
    h.state.enter();
    await settle();
    h.gateway.resetSession();
    a.quirks.down = true;
    await h.state.loadMore();
    expect(h.state.snapshot).toMatchObject({ isLoadingMore: false, storageError: 'No Strell Dovrin could be reached from this network.' });
    expect(h.ids()).toHaveLength(24);
  });
});

describe('like states', () => {
  it('asks for the newest 100 of 130 shown posts after a refresh, and not again while fresh unless forced', async () => {
    const a = new FakeNode('a').add('private', ...series('p', 130, 100_000, 1));
    const h = harness({ nodes: [a] });
    h.state.enter();
    await settle();
    while (h.state.snapshot.hasMore) await h.state.loadMore();
    await settle();
    h.likes.queries.length = 0;
    h.nodes[0]!.bump('private');
    await h.state.refreshNodes();
    await settle();
    // The refetch keeps 130 posts; the newest 100 were queried less than 30 s ago.
    expect(h.ids()).toHaveLength(130);
    expect(h.likes.queries).toEqual([]);
    vi.advanceTimersByTime(10_000);
    await h.state.refreshNodes(true);
    await settle();
    expect(h.likes.queries.map((q) => q.length)).toEqual([100]);
    expect(h.likes.queries[0]![0]!.id).toBe('p0');
  });

  it('applies answers by post key, and never over a toggle made meanwhile', async () => {
    const h = harness();
    h.state.enter();
    await settle();
    let open!: () => void;
    h.likes.queryGate = new Promise((r) => (open = r));
    h.likes.known.set('private:a:a0', { liked: true, likeCount: 7 });
    h.likes.known.set('public:b:b0', { liked: true, likeCount: 4 });
    h.likes.known.set('private:x:a1', { liked: true, likeCount: 9 });
    h.state.queueLikeStates(h.state.snapshot.posts, { force: true });
    await Promise.resolve();
    h.likes.answer = () => new Promise(() => {});
    h.state.toggleLike('b0', 'public:b:b0');
    open();
    await settle();
    const post = (id: string) => h.state.snapshot.posts.find((p) => p.id === id)!;
    expect(post('a0')).toMatchObject({ liked: true, likeCount: 7 });
    expect(post('a1')).toMatchObject({ liked: false, likeCount: 0 });
    expect(post('b0')).toMatchObject({ liked: true, likeCount: 1, likePending: true });
  });

  it('ignores a failed query and asks again later', async () => {
    const h = harness();
    h.state.enter();
    h.likes.failQueries = true;
    await settle();
    h.likes.failQueries = false;
    h.likes.known.set('private:a:a0', { liked: true, likeCount: 2 });
    h.state.queueLikeStates(h.state.snapshot.posts);
    await settle();
    expect(h.state.snapshot.posts[0]).toMatchObject({ liked: true, likeCount: 2 });
  });
});

describe('like toggles', () => {
  async function withPosts() {
    const h = harness();
    h.state.enter();
    await settle();
    return h;
  }

  it('sends one request for three quick toggles and ends liked, moving the count at once', async () => {
    const h = await withPosts();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    h.likes.answer = async (_p, liked) => {
      await gate;
      return { liked, likeCount: liked ? 1 : 0 };
    };
    const first = h.state.toggleLike('a0');
    const counts = [h.state.snapshot.posts[0]!.likeCount];
    h.state.toggleLike('a0');
    counts.push(h.state.snapshot.posts[0]!.likeCount);
    h.state.toggleLike('a0');
    counts.push(h.state.snapshot.posts[0]!.likeCount);
    expect(counts).toEqual([1, 0, 1]);
    expect(h.state.isLikePending('a0')).toBe(true);
    release();
    expect(await first).toBe(true);
    expect(h.likes.changes.map((c) => c.liked)).toEqual([true]);
    expect(h.state.snapshot.posts[0]).toMatchObject({ liked: true, likeCount: 1, likePending: false });
    expect(h.state.isLikePending('a0')).toBe(false);
  });

  it('sends the newest wish after the first answer when it differs', async () => {
    const h = await withPosts();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    h.likes.answer = async (_p, liked) => {
      await gate;
      return { liked, likeCount: liked ? 1 : 0 };
    };
    const sender = h.state.toggleLike('a0');
    h.state.toggleLike('a0');
    release();
    await sender;
    expect(h.likes.changes.map((c) => c.liked)).toEqual([true, false]);
    expect(h.state.snapshot.posts[0]).toMatchObject({ liked: false, likeCount: 0 });
  });

  it.each([
    ['an error with a message', new Error('The Quorlen service could not be reached.'), 'The Quorlen service could not be reached.'],
    ['a plain text rejection', 'Authentication is required.', 'Authentication is required.'],
    ['an error with a blank message', new Error(' '), 'The selected Dovrin could not be reached.'],
    ['something else', 42, 'The selected Dovrin could not be reached.'],
  ])('reverts to the state it started from after %s', async (_name, failure, sentence) => {
    const h = await withPosts();
    h.likes.answer = () => Promise.reject(failure);
    expect(await h.state.toggleLike('a0')).toBe(false);
    expect(h.state.snapshot.posts[0]).toMatchObject({ liked: false, likeCount: 0, likePending: false });
    expect(h.state.snapshot.storageError).toBe(sentence);
  });

  it('stops after two answers confirming another state and shows it', async () => {
    const h = await withPosts();
    h.likes.answer = async () => ({ liked: false, likeCount: 5 });
    expect(await h.state.toggleLike('a0')).toBe(true);
    expect(h.likes.changes).toHaveLength(2);
    expect(h.state.snapshot.posts[0]).toMatchObject({ liked: false, likeCount: 5, likePending: false });
  });

  it('finds nothing to toggle for an unknown or ambiguous post', async () => {
    const a = new FakeNode('a').add('private', rawPost('same', 2)).add('public', rawPost('same', 1));
    const h = harness({ nodes: [a] });
    h.state.enter();
    await settle();
    expect(h.state.toggleLike('same')).toBe(false);
    expect(h.state.toggleLike('nope')).toBe(false);
    expect(h.state.toggleLike('same', 'public:a:same')).not.toBe(false);
  });
});

describe('node content, owners and the storage target', () => {
  it('drops the posts of a node or of one of its spaces', async () => {
    const a = new FakeNode('a').add('private', rawPost('x', 3)).add('public', rawPost('y', 2));
    const h = harness({ nodes: [a, new FakeNode('b').add('private', rawPost('z', 1))] });
    h.state.enter();
    await settle();
    h.state.clearNodeContent('a', 'private');
    expect(h.ids()).toEqual(['y', 'z']);
    h.state.clearNodeContent('a');
    expect(h.ids()).toEqual(['z']);
    expect(h.writes.size).toBe(1);
  });

  it('shows another user’s own cached feed after a change of owner, never the last one’s', async () => {
    const storage = new MemoryStorage();
    const h = harness({ storage });
    h.state.enter();
    await settle();
    h.state.exit();
    expect(storage.items.has(CACHE_KEY)).toBe(true);
    new FeedCache({ storage }).write('u2', { feedCursor: null, feedNodeIds: ['a'], feedStates: [], hasMore: false, pageSize: 24, posts: [{ ...rawPost('theirs', 1), nodeId: 'a', space: 'private', liked: false, likeCount: 0 } as never] });
    h.state.configureCacheOwner('u2');
    expect(h.ids()).toEqual([]);
    expect(h.nodeApi.resetSession).toHaveBeenCalled();
    h.nodeApi.bootFailure = new Error('offline');
    h.state.enter();
    await Promise.resolve();
    expect(h.ids()).toEqual(['theirs']);
  });

  it('falls back to the public target, and stores it, once a loaded node list lacks the node', async () => {
    const storage = new MemoryStorage({ 'quorlen.strell-node.v1.u1': ' n-9 ' });
    const registry = new NodeRegistry();
    const h = harness({ storage, registry });
    expect(h.state.snapshot.selectedNodeId).toBe('n-9');
    registry.replace([]);
    h.state.enter();
    expect(h.state.snapshot.selectedNodeId).toBe('n-9');
    await settle();
    expect(h.state.snapshot.selectedNodeId).toBe('public');
    expect(storage.getItem('quorlen.strell-node.v1.u1')).toBe('public');
  });

  it('writes a scheduled cache write on exit and drops it on a reset', async () => {
    const h = harness();
    h.state.enter();
    await settle();
    h.storage.items.clear();
    h.state.exit();
    expect(h.storage.items.has(CACHE_KEY)).toBe(true);
    h.storage.items.clear();
    h.state.persistFeedCache();
    h.state.clearCache();
    h.runWrites();
    expect(h.storage.items.size).toBe(0);
    expect(h.ids()).toEqual([]);
  });
});

describe('media', () => {
  async function withImage() {
    const image = { id: 'f 1', kind: 'image', mimeType: 'image/png', name: 'a.png', size: 3 };
    const a = new FakeNode('a').add('public', rawPost('p', 1, { attachments: [image] }));
    const h = harness({ nodes: [a] });
    h.state.enter();
    await settle();
    return h;
  }

  it('resolves an address once per media key and again on retry', async () => {
    const h = await withImage();
    const spy = vi.spyOn(h.gateway, 'loadMedia');
    const [x, y] = await Promise.all([h.state.loadMedia('p', 'f 1'), h.state.loadMedia('p', 'f 1')]);
    expect(x).toBe('http://a.node/v1/spaces/public/content/f%201?access_token=T');
    expect(y).toBe(x);
    await h.state.loadMedia('p', 'f 1');
    expect(spy).toHaveBeenCalledTimes(1);
    await h.state.retryMedia('p', 'f 1');
    expect(spy).toHaveBeenCalledTimes(2);
    h.state.markMediaUnavailable('p', 'f 1');
    await h.state.loadMedia('p', 'f 1');
    expect(spy).toHaveBeenCalledTimes(3);
    expect(await h.state.loadMedia('p', 'nope')).toBeNull();
  });

  it('drops an address resolved across a reset', async () => {
    const h = await withImage();
    const pending = h.state.loadMedia('p', 'f 1');
    h.state.clearCache();
    expect(await pending).toBeNull();
  });

  it.each([
    [0, 10, null],
    [100_001, 10, null],
    [Number.NaN, 10, null],
    [10.4, 20.6, { width: 10, height: 21 }],
    [100_000, 1, { width: 100_000, height: 1 }],
  ])('takes dimensions %s × %s as %o', async (w, hgt, expected) => {
    const h = await withImage();
    h.state.setMediaDimensions('p', 'f 1', w, hgt);
    expect(h.state.getMediaDimensions('p', 'f 1')).toEqual(expected);
  });
});

describe('author feeds', () => {
  it('reads only the author’s posts, without bootstrap or cache, and refetches all nodes on every refresh', async () => {
    const a = new FakeNode('a').add('private', rawPost('1', 3, { author: 'bo' }), rawPost('2', 2));
    const h = harness({ nodes: [a] });
    const author = h.state.createAuthorFeedState(' Bo ', ['a', 'a', ' ']);
    author.enter();
    await settle();
    expect(author.snapshot.posts.map((p) => p.id)).toEqual(['1']);
    expect(h.nodeApi.boots).toBe(0);
    expect(author.getFeedNodeIds()).toEqual(['a']);
    a.requests.length = 0;
    await author.refreshNodes();
    expect(a.requests.some((r) => r.includes('author=bo'))).toBe(true);
    expect(author.addAuthorFeedNodeIds(['a', 'c'])).toBe(true);
    expect(author.addAuthorFeedNodeIds(['c'])).toBe(false);
    expect(h.storage.items.size).toBe(0);
    expect(author.snapshot.selectedNodeId).toBe('public');
    expect(feed_post_key(author.snapshot.posts[0]!)).toBe('private:a:1');
  });
});
