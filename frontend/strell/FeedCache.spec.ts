import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage.ts';
import { CACHE_BUDGET_BYTES, FeedCache, next_post_count, shrink_to_budget, type CachedPost, type FeedCacheContent } from './FeedCache.ts';

const KEY = 'quorlen.strell-feed.v1.user-1';

function post(id: string, createdAt: number, change: Partial<CachedPost> = {}): CachedPost {
  return { id, nodeId: 'n1', space: 'public', author: 'ana', body: 'hi', createdAt, attachments: [], liked: false, likeCount: 0, ...change };
}

function content(posts: CachedPost[], change: Partial<FeedCacheContent> = {}): FeedCacheContent {
  return { feedCursor: 'feed-3', feedNodeIds: ['n1'], feedStates: [], hasMore: true, pageSize: 24, posts, ...change };
}

function record(change: Record<string, unknown> = {}): string {
  return JSON.stringify({ version: 1, savedAt: 5, feedCursor: null, feedNodeIds: ['n1'], feedStates: [], hasMore: false, pageSize: 24, posts: [post('p', 1)], ...change });
}

const image = { id: 'f1', kind: 'image', mimeType: 'image/png', name: 'a.png', size: 3 };

describe('reading a record', () => {
  it.each([
    ['version 2', record({ version: 2 })],
    ['no numeric savedAt', record({ savedAt: 'yesterday' })],
    ['a negative savedAt', record({ savedAt: -1 })],
    ['posts that are no list', record({ posts: {} })],
    ['feed states that are no list', record({ feedStates: null })],
    ['text that is no JSON', '{"version":1,'],
  ])('removes a record with %s', (_name, text) => {
    const storage = new MemoryStorage({ [KEY]: text });
    expect(new FeedCache({ storage }).read('user-1')).toBeNull();
    expect(storage.items.has(KEY)).toBe(false);
  });

  it.each([
    ['space "Public"', { space: 'Public' }, false],
    ['an id of 201 characters', { id: 'x'.repeat(201) }, false],
    ['a missing body', { body: undefined }, false],
    ['no attachments list', { attachments: undefined }, false],
    ['liked as the text "true"', { liked: 'true' }, true],
  ])('drops or keeps a post with %s and restores the others', (_name, change, kept) => {
    const storage = new MemoryStorage({ [KEY]: record({ posts: [post('ok', 2), { ...post('odd', 1), ...change }] }) });
    const read = new FeedCache({ storage }).read('user-1')!;
    expect(read.posts.map((p) => p.id)).toEqual(kept ? ['ok', 'odd'] : ['ok']);
    if (kept) expect(read.posts[1]!.liked).toBe(false);
  });

  it.each([
    ['a quote without attachments is dropped, the post kept', { quote: { id: 'q', nodeId: 'n', space: 'public', author: 'b', body: '', createdAt: 1 } }, (p: CachedPost) => p.quote === undefined],
    ['an attachment with a MIME type of 201 characters is dropped', { attachments: [{ ...image, mimeType: 'x'.repeat(201) }] }, (p: CachedPost) => p.attachments.length === 0],
    ['dimensions are kept only as a pair within range', { attachments: [{ ...image, width: 10.4, height: 100_001 }, { ...image, id: 'f2', width: 10.4, height: 20.6 }] }, (p: CachedPost) => p.attachments[0]!.width === undefined && p.attachments[1]!.width === 10 && p.attachments[1]!.height === 21],
    ['a name over 240 characters is cut', { attachments: [{ ...image, name: 'n'.repeat(300) }] }, (p: CachedPost) => p.attachments[0]!.name.length === 240],
    ['a like count that is no count reads 0', { likeCount: 1.5 }, (p: CachedPost) => p.likeCount === 0],
  ])('%s', (_name, change, check) => {
    const storage = new MemoryStorage({ [KEY]: record({ posts: [{ ...post('p', 1), ...change }] }) });
    const read = new FeedCache({ storage }).read('user-1')!;
    expect(read.posts).toHaveLength(1);
    expect(check(read.posts[0]!)).toBe(true);
  });

  it('reads feed states field by field and keeps page size and flags in range', () => {
    const states = [
      { nodeId: 'a', spaces: { private: { postCount: 2.7, stateHash: 'x' }, public: { postCount: -4, stateHash: 3 } } },
      { nodeId: 'b', spaces: { private: {} } },
      { nodeId: '', spaces: { private: {}, public: {} } },
    ];
    const storage = new MemoryStorage({ [KEY]: record({ feedStates: states, pageSize: 80, hasMore: 'yes', feedNodeIds: ['a', 7, ''] }) });
    const read = new FeedCache({ storage }).read('user-1')!;
    expect(read.feedStates).toEqual([{ nodeId: 'a', spaces: { private: { postCount: 2, stateHash: 'x' }, public: { postCount: 0, stateHash: null } } }]);
    expect(read).toMatchObject({ pageSize: 50, hasMore: false, feedNodeIds: ['a'] });
  });

  it('gives nothing without an owner or a storage, and when the storage fails', () => {
    const failing = { getItem: () => { throw new Error('denied'); } } as unknown as Storage;
    expect(new FeedCache({ storage: new MemoryStorage({ [KEY]: record() }) }).read('  ')).toBeNull();
    expect(new FeedCache({ storage: null }).read('user-1')).toBeNull();
    expect(new FeedCache({ storage: failing }).read('user-1')).toBeNull();
  });
});

describe('writing a record', () => {
  it('writes once for the same content, again after a like change, and never fails the caller', () => {
    const storage = new MemoryStorage();
    let writes = 0;
    const counting = Object.assign(storage, { setItem: (k: string, v: string) => { writes += 1; MemoryStorage.prototype.setItem.call(storage, k, v); } });
    let now = 10;
    const cache = new FeedCache({ storage: counting, now: () => now++ });
    cache.write('user-1', content([post('a', 2), post('b', 1)]));
    cache.write('user-1', content([post('a', 2), post('b', 1)]));
    expect(writes).toBe(1);
    cache.write('user-1', content([post('a', 2, { liked: true, likeCount: 1 }), post('b', 1)]));
    expect(writes).toBe(2);
    storage.failWrites = true;
    expect(() => cache.write('user-1', content([]))).not.toThrow();
  });

  it('writes nothing after reading the same record', () => {
    const storage = new MemoryStorage();
    new FeedCache({ storage }).write('user-1', content([post('a', 1)]));
    const text = storage.items.get(KEY);
    const cache = new FeedCache({ storage, now: () => 999 });
    cache.read('user-1');
    cache.write('user-1', content([post('a', 1)]));
    expect(storage.items.get(KEY)).toBe(text);
  });

  it('sorts newest first, keeps maxPosts, and stores neither pending flags nor addresses', () => {
    const storage = new MemoryStorage();
    const odd = { ...post('c', 3), likePending: true, attachments: [{ ...image, loadState: 'ready', url: 'blob:x', objectUrl: true }] };
    new FeedCache({ storage, maxPosts: 2, now: () => 1_765_000_000_123 }).write('user-1', content([post('a', 1), post('b', 2), odd as CachedPost]));
    const stored = JSON.parse(storage.items.get(KEY)!);
    expect(stored.posts.map((p: CachedPost) => p.id)).toEqual(['c', 'b']);
    expect(stored.posts[0]).not.toHaveProperty('likePending');
    expect(stored.posts[0].attachments[0]).toEqual(image);
    expect(stored).toMatchObject({ version: 1, savedAt: 1_765_000_000_123, feedCursor: 'feed-3', hasMore: true });
  });

  it('keeps two users apart under their encoded identifiers', () => {
    const storage = new MemoryStorage();
    const cache = new FeedCache({ storage });
    cache.write(' a/b ', content([post('x', 1)]));
    cache.write('c d', content([post('y', 1)]));
    expect([...storage.items.keys()].sort()).toEqual(['quorlen.strell-feed.v1.a%2Fb', 'quorlen.strell-feed.v1.c%20d']);
    expect(cache.read('c d')!.posts[0]!.id).toBe('y');
  });

  it('writes what it reads back: a MIME type of 201 to 240 characters is never written', () => {
    const storage = new MemoryStorage();
    const cache = new FeedCache({ storage });
    const long = { ...image, mimeType: 'm'.repeat(220) };
    cache.write('user-1', content([post('a', 1, { attachments: [long, image] as CachedPost['attachments'] })]));
    const written = JSON.parse(storage.items.get(KEY)!);
    expect(written.posts[0].attachments).toEqual([image]);
    expect(cache.read('user-1')!.posts[0]!.attachments).toEqual([image]);
  });
});

describe('the budget', () => {
  const big = (n: number, size: number) => Array.from({ length: n }, (_, i) => post(`p${i}`, 10_000 - i, { body: 'b'.repeat(size) }));
  const sizeOf = (c: FeedCacheContent) => JSON.stringify({ version: 1, savedAt: 0, ...c }).length * 2;

  it.each([
    // Posts of ~10 KB text (20 KB counted): 300 is over budget, 225 still over, 169 fits.
    ['300 large posts', 300, 4_900, 169],
    ['300 posts at the limit of the body', 300, 5_000, 169],
    ['a few posts each over budget end as none', 3, 5_000, 0],
  ])('%s', (_name, n, bodySize, expected) => {
    const budget = expected === 0 ? 10_000 : CACHE_BUDGET_BYTES;
    const shrunk = shrink_to_budget(content(big(n, bodySize)), budget);
    expect(shrunk.posts).toHaveLength(expected);
    expect(sizeOf(shrunk)).toBeLessThanOrEqual(budget);
  });

  it('steps 300 → 225, 169, 127, … down to one, then none', () => {
    const sequence = [300];
    while (sequence.at(-1)! > 0) sequence.push(next_post_count(sequence.at(-1)!));
    expect(sequence.slice(0, 4)).toEqual([300, 225, 169, 127]);
    expect(sequence.slice(-5)).toEqual([4, 3, 2, 1, 0]);
    expect(sequence.every((n, i) => i === 0 || n < sequence[i - 1]!)).toBe(true);
  });

  it.each([2, 3, 4])('ends for %i oversized posts', (n) => {
    const shrunk = shrink_to_budget(content(big(n, 5_000)), 1_000);
    expect(shrunk.posts).toEqual([]);
  });

  it('stores the shrunk record under the real budget', () => {
    const storage = new MemoryStorage();
    new FeedCache({ storage }).write('user-1', content(big(300, 5_000)));
    const text = storage.items.get(KEY)!;
    expect(text.length * 2).toBeLessThanOrEqual(CACHE_BUDGET_BYTES);
    expect(JSON.parse(text).posts).toHaveLength(169);
  });
});
