import { afterEach, describe, expect, it, vi } from 'vitest';
import { NodeRequestError } from '../dovrin/nodeRequest.ts';
import { FakeLikeApi, FakeNode, fakeNetwork, noAccess, rawPost, type FakeConnection } from '../testing/feedFakes.ts';
import {
  FeedGateway,
  INVALID_POST_PAGE,
  KEEP_ONLINE,
  MAX_SESSIONS,
  NO_REACHABLE_NODE,
  SESSION_IDLE_MS,
  UNREACHABLE_PREFIX,
} from './FeedGateway.ts';
import { EMPTY_PAGES_IN_A_ROW } from './FeedSession.ts';
import { post_key } from './posts.ts';

function gatewayOver(...nodes: FakeNode[]) {
  const net = fakeNetwork(...nodes);
  let now = 1_000_000;
  const clock = { advance: (ms: number) => (now += ms) };
  const gateway = new FeedGateway<FakeConnection>(noAccess, new FakeLikeApi(), { openConnection: net.open, now: () => now });
  return { gateway, net, clock };
}

const keys = (posts: Array<{ space: string; nodeId: string; id: string }>) => posts.map(post_key);

afterEach(() => {
  vi.useRealTimers();
});

describe('the merge over nodes and spaces', () => {
  it('orders by createdAt, then the larger id, then private before public and nodes in the given order', async () => {
    const a = new FakeNode('a')
      .add('private', rawPost('p1', 300), rawPost('p5', 100))
      .add('public', rawPost('p1', 300), rawPost('p9', 200));
    const b = new FakeNode('b').add('private', rawPost('p1', 300), rawPost('p7', 200)).add('public', rawPost('p2', 300));
    const { gateway } = gatewayOver(a, b);
    const page = await gateway.listFeedPage(['a', 'b'], null, 50);
    expect(keys(page.posts)).toEqual([
      'public:b:p2',
      'private:a:p1',
      'public:a:p1',
      'private:b:p1',
      'public:a:p9',
      'private:b:p7',
      'private:a:p5',
    ]);
    expect(page).toMatchObject({ cursor: null, hasMore: false });
  });

  it('pages through a session with its cursor, asking only sources whose buffers ran empty', async () => {
    const a = new FakeNode('a').add('private', ...Array.from({ length: 6 }, (_, i) => rawPost(`a${i}`, 1000 - i * 2)));
    const b = new FakeNode('b').add('public', ...Array.from({ length: 6 }, (_, i) => rawPost(`b${i}`, 999 - i * 2)));
    const { gateway } = gatewayOver(a, b);
    const first = await gateway.listFeedPage(['a', 'b'], null, 4);
    expect(first.posts.map((p) => p.id)).toEqual(['a0', 'b0', 'a1', 'b1']);
    expect(first.cursor).toBe('feed-1');
    const before = { a: a.requests.length, b: b.requests.length };
    const second = await gateway.listFeedPage(['a', 'b'], first.cursor, 4);
    expect(second.posts.map((p) => p.id)).toEqual(['a2', 'b2', 'a3', 'b3']);
    // Only a's buffer ran empty (before b3 was chosen, since a's next post could be newer).
    expect(a.requests.slice(before.a)).toEqual(['/v1/strell/posts?limit=4&cursor=o4']);
    expect(b.requests.length).toBe(before.b);
    const third = await gateway.listFeedPage(['a', 'b'], second.cursor, 4);
    expect(third.posts.map((p) => p.id)).toEqual(['a4', 'b4', 'a5', 'b5']);
    expect(third.hasMore).toBe(false);
    expect(third.cursor).toBeNull();
    expect(gateway.feedSessions.size).toBe(0);
  });

  it('holds the page size to 1..50 and sends limit, cursor and author in that order', async () => {
    const a = new FakeNode('a').add('private', ...Array.from({ length: 60 }, (_, i) => rawPost(`x${i}`, 1000 - i)));
    const { gateway } = gatewayOver(a);
    expect((await gateway.listFeedPage(['a'], null, 500)).posts).toHaveLength(50);
    expect((await gateway.listFeedPage(['a'], null, 0)).posts).toHaveLength(1);
    a.requests.length = 0;
    const first = await gateway.listAuthorFeedPage('  Ana ', ['a'], null, 3);
    expect(a.requests[0]).toBe('/v1/strell/posts?limit=3&author=ana');
    const next = await gateway.listAuthorFeedPage('ana', ['a'], first.cursor, 3);
    expect(next.posts.map((p) => p.id)).toEqual(['x3', 'x4', 'x5']);
    expect(a.requests.at(-1)).toBe('/v1/strell/posts?limit=3&cursor=o3&author=ana');
  });

  it.each([
    ['an empty author', '   '],
    ['no nodes', 'ana'],
  ])('answers %s with an empty page and contacts nothing', async (_name, author) => {
    const a = new FakeNode('a').add('private', rawPost('p', 1));
    const { gateway, net } = gatewayOver(a);
    const ids = author === 'ana' ? [] : ['a'];
    expect(await gateway.listAuthorFeedPage(author, ids, null, 10)).toEqual({ cursor: null, hasMore: false, posts: [] });
    expect(net.opened).toEqual([]);
  });

  it('keeps only the author asked for and compares names trimmed and lower-cased', async () => {
    const a = new FakeNode('a').add('private', rawPost('1', 3, { author: 'ana' }), rawPost('2', 2, { author: 'bo' }));
    const { gateway } = gatewayOver(a);
    // The fake node filters exactly, so a node that ignores the filter is what this catches.
    a.posts.private.push({ ...rawPost('3', 1), author: ' ANA ' });
    const page = await gateway.listAuthorFeedPage('ANA ', ['a'], null, 10);
    expect(page.posts.map((p) => p.id)).toEqual(['1']);
  });
});

describe('session reuse', () => {
  const nodes = () => [
    new FakeNode('a').add('private', ...Array.from({ length: 5 }, (_, i) => rawPost(`a${i}`, 100 - i))),
    new FakeNode('b').add('public', ...Array.from({ length: 5 }, (_, i) => rawPost(`b${i}`, 50 - i))),
  ];

  it.each([
    { name: 'a matching cursor continues', ids: ['b', 'a'], cursor: 'feed-1', first: 'a2', session: 'feed-1' },
    { name: 'an unknown cursor restarts at the newest', ids: ['a', 'b'], cursor: 'feed-99', first: 'a0', session: 'feed-2' },
    { name: 'another node set restarts', ids: ['a'], cursor: 'feed-1', first: 'a0', session: 'feed-2' },
    { name: 'no cursor restarts', ids: ['a', 'b'], cursor: null, first: 'a0', session: 'feed-2' },
  ])('$name', async ({ ids, cursor, first, session }) => {
    const { gateway } = gatewayOver(...nodes());
    await gateway.listFeedPage(['a', 'b'], null, 2);
    const page = await gateway.listFeedPage(ids, cursor, 2);
    expect(page.posts[0]!.id).toBe(first);
    expect(page.cursor).toBe(session);
  });

  it('reads a node given twice once, and keeps author and global sessions apart', async () => {
    const { gateway, net } = gatewayOver(...nodes());
    const page = await gateway.listFeedPage(['a', 'a', 'b'], null, 2);
    expect(net.opened).toEqual(['a', 'b']);
    await gateway.listAuthorFeedPage('ana', ['a', 'b'], null, 2);
    expect([...gateway.feedSessions.keys()]).toEqual(['global:a,b', 'author:ana:a,b']);
    const again = await gateway.listFeedPage(['b', 'a'], page.cursor, 2);
    expect(again.posts[0]!.id).toBe('a2');
  });

  it('prunes idle sessions and keeps at most 24, the least recently used going first', async () => {
    const { gateway, clock } = gatewayOver(...nodes());
    const old = await gateway.listAuthorFeedPage('old', ['a'], null, 1);
    expect(old.cursor).toBeNull();
    for (let i = 0; i < MAX_SESSIONS + 3; i += 1) {
      clock.advance(1);
      await gateway.listAuthorFeedPage('ana', [i % 2 ? 'a' : 'b', ...(i > 1 ? ['x' + i] : [])], null, 1).catch(() => undefined);
    }
    expect(gateway.feedSessions.size).toBe(MAX_SESSIONS);
    expect(gateway.feedSessions.has('author:ana:b')).toBe(false);
    clock.advance(SESSION_IDLE_MS + 1);
    await gateway.listFeedPage(['a', 'b'], null, 1);
    expect([...gateway.feedSessions.keys()]).toEqual(['global:a,b']);
  });
});

describe('sources that fail or misbehave', () => {
  it('merges what it can over three nodes with one down and one without a public posts path', async () => {
    const up = new FakeNode('up').add('private', rawPost('u1', 5)).add('public', rawPost('u2', 4));
    const down = new FakeNode('down').add('private', rawPost('d1', 9));
    down.quirks.down = true;
    const half = new FakeNode('half').add('private', rawPost('h1', 6)).add('public', rawPost('h2', 7));
    half.quirks.publicMissing = true;
    const { gateway } = gatewayOver(up, down, half);
    const page = await gateway.listFeedPage(['up', 'down', 'half'], null, 10);
    expect(keys(page.posts)).toEqual(['private:half:h1', 'private:up:u1', 'public:up:u2']);
    expect(page.hasMore).toBe(false);
  });

  it('fails the first page only when no node opens', async () => {
    const a = new FakeNode('a');
    a.quirks.down = true;
    const { gateway } = gatewayOver(a);
    await expect(gateway.listFeedPage(['a', 'gone'], null, 5)).rejects.toThrow(NO_REACHABLE_NODE);
  });

  it.each([
    ['an invalid page', { invalidPage: true }, 1],
    ['the same cursor twice', { sameCursor: true }, 2],
    ['empty pages under ever-new cursors', { emptyPagesForever: true }, EMPTY_PAGES_IN_A_ROW],
  ])('ends a source that sends %s', async (_name, quirks, requests) => {
    const bad = new FakeNode('bad').add('private', rawPost('b1', 10), rawPost('b2', 9));
    bad.quirks = quirks;
    const good = new FakeNode('good').add('private', ...Array.from({ length: 4 }, (_, i) => rawPost(`g${i}`, 8 - i)));
    const { gateway } = gatewayOver(bad, good);
    let cursor: string | null = null;
    const seen: string[] = [];
    for (let i = 0; i < 10; i += 1) {
      const page = await gateway.listFeedPage(['bad', 'good'], cursor, 1);
      seen.push(...page.posts.map((p) => p.id));
      cursor = page.cursor;
      if (!page.hasMore) break;
    }
    expect(seen.slice(-4)).toEqual(['g0', 'g1', 'g2', 'g3']);
    expect(bad.requests.filter((r) => r.startsWith('/v1/strell/posts')).length).toBeLessThanOrEqual(requests);
  });

  it('says what an invalid page is when it is the reply read', async () => {
    const a = new FakeNode('a');
    a.quirks.invalidPage = true;
    const { gateway } = gatewayOver(a);
    const conn = await gateway.connection('a');
    expect(await conn.json('/v1/strell/posts?limit=1')).toEqual({ items: [] });
    expect(INVALID_POST_PAGE).toBe('Dovrin returned an invalid Strell post page.');
  });
});

describe('posts a node sends are checked before they enter the feed', () => {
  const image = (id: string) => ({ id, kind: 'image', mimeType: 'image/png', name: `${id}.png`, size: 10 });
  const audio = (id: string) => ({ id, kind: 'audio', mimeType: 'audio/ogg', name: `${id}.ogg`, size: 10 });

  it.each([
    ['a body that is no text', { body: 42 }, null],
    ['a createdAt that is not finite', { createdAt: 'soon' }, null],
    ['attachments that are no list', { attachments: 'many' }, null],
    ['an id of 201 characters', { id: 'i'.repeat(201) }, null],
    ['an author of 300 characters', { author: 'a'.repeat(300) }, { author: 'a'.repeat(200) }],
    ['a body of 6,000 characters', { body: 'b'.repeat(6000) }, { body: 'b'.repeat(5000) }],
    ['a negative createdAt', { createdAt: -5 }, { createdAt: 0 }],
    ['a bad attachment among good ones', { attachments: [image('1'), { id: '2', kind: 'pdf' }, image('3')] }, { attachments: [image('1'), image('3')] }],
    [
      'thousands of attachments',
      { attachments: [...Array.from({ length: 2000 }, (_, i) => image(`m${i}`)), ...Array.from({ length: 9 }, (_, i) => audio(`s${i}`))] },
      { attachments: [...Array.from({ length: 4 }, (_, i) => image(`m${i}`)), ...Array.from({ length: 5 }, (_, i) => audio(`s${i}`))] },
    ],
    ['a MIME type of 201 characters', { attachments: [{ ...image('1'), mimeType: 'm'.repeat(201) }] }, { attachments: [] }],
    ['dimensions out of range', { attachments: [{ ...image('1'), width: 0, height: 10 }] }, { attachments: [image('1')] }],
    ['a quote that fails the rules', { quote: { id: 'q', body: 'x' } }, { without: 'quote' }],
    ['a node claiming another node and space', { nodeId: 'other', space: 'public' }, { nodeId: 'a', space: 'private' }],
    ['a like count that is not a count', { likeCount: -3 }, { without: 'likeCount' }],
  ])('%s', async (_name, change, expected) => {
    const a = new FakeNode('a');
    a.posts.private.push({ ...rawPost('p', 10), ...change } as never, rawPost('ok', 1));
    const { gateway } = gatewayOver(a);
    const page = await gateway.listFeedPage(['a'], null, 10);
    if (expected === null) {
      expect(page.posts.map((p) => p.id)).toEqual(['ok']);
    } else if ('without' in expected) {
      expect(page.posts[0]).not.toHaveProperty(expected.without as string);
    } else {
      expect(page.posts[0]).toMatchObject(expected);
      expect(page.posts).toHaveLength(2);
    }
  });
});

describe('connections and withNode', () => {
  it('shares a pending opening, reuses a connection and leaves no entry after a failed opening', async () => {
    let fail = true;
    let opens = 0;
    const a = new FakeNode('a');
    const gateway = new FeedGateway<FakeConnection>(noAccess, new FakeLikeApi(), {
      openConnection: async () => {
        opens += 1;
        await Promise.resolve();
        if (fail) throw new Error('No route.');
        const { FakeConnection: Conn } = await import('../testing/feedFakes.ts');
        return new Conn(a);
      },
    });
    await expect(gateway.connection('a')).rejects.toThrow('No route.');
    expect(gateway.connections.size).toBe(0);
    fail = false;
    const [x, y] = await Promise.all([gateway.connection('a'), gateway.connection('a')]);
    expect(x).toBe(y);
    expect(opens).toBe(2);
    x.reusable = false;
    const z = await gateway.connection('a');
    expect(z).not.toBe(x);
    expect(opens).toBe(3);
  });

  const failures: Array<[string, unknown, number, string]> = [
    ['a network failure is tried twice', new TypeError('Failed to fetch'), 2, 'Failed to fetch'],
    ['a 401 is tried twice', new NodeRequestError(401, 'Dovrin access ticket expired.'), 2, 'Dovrin access ticket expired.'],
    ['a 500 is tried twice', new NodeRequestError(500, 'Dovrin request failed (500).'), 2, 'Dovrin request failed (500).'],
    ['a 404 is tried once', new NodeRequestError(404, 'Not found.'), 1, 'Not found.'],
    ['an error with a blank message', new Error('  '), 2, KEEP_ONLINE],
    ['a plain text rejection', 'Authentication is required.', 2, 'Authentication is required.'],
    ['a blank text rejection', ' ', 2, KEEP_ONLINE],
    ['something that is no error', { code: 7 }, 2, KEEP_ONLINE],
  ];

  it.each(failures)('%s, and reads as the selected node being unreachable', async (_name, failure, tries, tail) => {
    const { gateway } = gatewayOver(new FakeNode('a'));
    let calls = 0;
    const result = gateway.withNode('a', async () => {
      calls += 1;
      throw failure;
    });
    await expect(result).rejects.toThrow(UNREACHABLE_PREFIX + tail);
    expect(calls).toBe(tries);
    expect(gateway.connections.size).toBe(0);
  });

  it('validates first and tries once without retry', async () => {
    const { gateway } = gatewayOver(new FakeNode('a'));
    let calls = 0;
    await expect(
      gateway.withNode(
        'a',
        async () => {
          calls += 1;
          throw new TypeError('Failed to fetch');
        },
        false,
      ),
    ).rejects.toThrow(UNREACHABLE_PREFIX + 'Failed to fetch');
    expect(calls).toBe(1);
    const conn = await gateway.connection('a');
    await gateway.withNode('a', async () => 1, false);
    expect(conn.validations).toBe(1);
    await gateway.withNode('a', async () => 1);
    expect(conn.validations).toBe(1);
  });
});

describe('feed states, media and resets', () => {
  it('reads each node once, in input order, with zero states for nodes that fail', async () => {
    const a = new FakeNode('a').add('private', rawPost('1', 1), rawPost('2', 2));
    const b = new FakeNode('b');
    b.quirks.down = true;
    const { gateway } = gatewayOver(a, b);
    const states = await gateway.listFeedStates(['b', 'a', 'b']);
    expect(states).toEqual([
      { nodeId: 'b', spaces: { private: { postCount: 0, stateHash: null }, public: { postCount: 0, stateHash: null } } },
      { nodeId: 'a', spaces: { private: { postCount: 2, stateHash: a.stateHash.private }, public: { postCount: 0, stateHash: 'h0' } } },
    ]);
  });

  it('builds a stream address under the space content path with the id encoded', async () => {
    const { gateway } = gatewayOver(new FakeNode('a'));
    const url = await gateway.loadMedia('a', 'public', { id: 'a b/c' });
    expect(url.streamUrl).toBe('http://a.node/v1/spaces/public/content/a%20b%2Fc?access_token=T');
    expect((await gateway.loadMedia('a', 'private', { id: 'f' })).streamUrl).toContain('/v1/files/f?');
  });

  it('forgets sessions and connections on reset, but the session counter runs on for the page', async () => {
    const a = new FakeNode('a').add('private', rawPost('1', 2), rawPost('2', 1));
    const { gateway, net } = gatewayOver(a);
    const first = await gateway.listFeedPage(['a'], null, 1);
    gateway.resetSession();
    expect(gateway.connections.size + gateway.feedSessions.size).toBe(0);
    const again = await gateway.listFeedPage(['a'], first.cursor, 1);
    expect(again.posts[0]!.id).toBe('1');
    expect(again.cursor).toBe('feed-2');
    expect(net.opened).toEqual(['a', 'a']);
  });
});
