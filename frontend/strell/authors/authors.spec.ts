import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NodeRequestError } from '../../dovrin/nodeRequest.ts';
import { FakeLikeApi } from '../../testing/feedFakes.ts';
import { FeedGateway, type FeedConnection } from '../FeedGateway.ts';
import { FeedState, type FeedStateGateway } from '../FeedState.ts';
import { documentText, type ProfileDocument } from '../profile/profileDocument.ts';
import { AUTHOR_MEDIA_KEPT, AuthorProfileCache } from './AuthorProfileCache.ts';
import { feedUsername, type AuthorProfile } from './authorProfile.ts';

const settle = () => new Promise<void>((r) => setTimeout(r, 0));

function profile(username: string, change: Partial<AuthorProfile> = {}): AuthorProfile {
  return {
    accentColor: null,
    avatarHash: null,
    avatarUrl: null,
    bannerHash: null,
    bannerUrl: null,
    description: '',
    headline: '',
    location: '',
    nickname: username.toUpperCase(),
    pronouns: '',
    status: '',
    username,
    website: '',
    mediaExpiresAt: null,
    ...change,
  };
}

/** A directory-and-nodes source whose batches the test answers one by one. */
function gatedSource(known: (name: string) => AuthorProfile | null = (n) => profile(n)) {
  const batches: string[][] = [];
  const gates: Array<() => void> = [];
  let open = true;
  const source = {
    loadAuthorProfiles: vi.fn(async (names: readonly string[]) => {
      batches.push([...names]);
      if (!open) await new Promise<void>((r) => gates.push(r));
      return names.map(known).filter((p): p is AuthorProfile => p !== null);
    }),
  };
  return {
    source,
    batches,
    hold: () => (open = false),
    release: async () => {
      gates.shift()?.();
      await settle();
    },
  };
}

describe('the author-profile cache', () => {
  let now = 1_000_000;
  const clock = () => now;
  beforeEach(() => {
    now = 1_000_000;
  });

  it('answers ten badges of one author with one lookup and the same profile', async () => {
    const { source, batches } = gatedSource();
    const cache = new AuthorProfileCache(source, clock);
    const answers = await Promise.all(Array.from({ length: 10 }, (_, i) => cache.load(i % 2 ? 'Ana_B' : ' ana_b ')));
    expect(batches).toEqual([['ana_b']]);
    expect(new Set(answers).size).toBe(1);
    expect(answers[0]?.username).toBe('ana_b');
  });

  it('sends 120 authors as 50, 50 and 20, one batch after another', async () => {
    const gated = gatedSource();
    gated.hold();
    const cache = new AuthorProfileCache(gated.source, clock);
    const names = Array.from({ length: 120 }, (_, i) => `author${i}`);
    const all = Promise.all(names.map((n) => cache.load(n)));
    await settle();
    expect(gated.batches.map((b) => b.length)).toEqual([50]);
    await gated.release();
    expect(gated.batches.map((b) => b.length)).toEqual([50, 50]);
    await gated.release();
    await gated.release();
    expect(gated.batches.map((b) => b.length)).toEqual([50, 50, 20]);
    expect(gated.batches.flat()).toEqual(names);
    expect((await all).every((p, i) => p?.username === names[i])).toBe(true);
  });

  it('keeps "no profile" for 120 s, like a found one', async () => {
    const { source, batches } = gatedSource(() => null);
    const cache = new AuthorProfileCache(source, clock);
    expect(await cache.load('nobody')).toBeNull();
    now += 119_999;
    expect(await cache.load('nobody')).toBeNull();
    expect(batches).toHaveLength(1);
    now += 1;
    await cache.load('nobody');
    expect(batches).toHaveLength(2);
  });

  it.each([
    { name: 'ab', why: 'two characters break the feed rule' },
    { name: 'ana_', why: 'ends in "_"' },
    { name: 'a', why: 'one character passes the feed rule but the lookup refuses it' },
    { name: '7', why: 'one digit, likewise' },
    { name: 'a'.repeat(33), why: 'too long' },
    { name: 'an-a', why: 'a hyphen' },
  ])('"$name" has no profile and costs no request ($why)', async ({ name }) => {
    const { source, batches } = gatedSource();
    const cache = new AuthorProfileCache(source, clock);
    const [odd, fine] = await Promise.all([cache.load(name), cache.load('ana')]);
    expect(odd).toBeNull();
    expect(fine?.username).toBe('ana');
    expect(batches).toEqual([['ana']]);
  });

  it('a failed batch answers every name with no profile and keeps that answer', async () => {
    const source = { loadAuthorProfiles: vi.fn().mockRejectedValueOnce(new Error('The public profile lookup is invalid.')) };
    const cache = new AuthorProfileCache(source, clock);
    expect(await Promise.all([cache.load('ana'), cache.load('ben')])).toEqual([null, null]);
    expect(await cache.load('ana')).toBeNull();
    expect(source.loadAuthorProfiles).toHaveBeenCalledTimes(1);
  });

  it('leaving answers waiting callers with none and stores nothing of the running batch', async () => {
    const gated = gatedSource();
    gated.hold();
    const cache = new AuthorProfileCache(gated.source, clock);
    const waiting = cache.load('ana');
    await settle();
    cache.leave();
    expect(await waiting).toBeNull();
    await gated.release();
    const again = cache.load('ana');
    await settle();
    expect(gated.batches).toEqual([['ana'], ['ana']]);
    await gated.release();
    expect((await again)?.username).toBe('ana');
  });

  it('forgets one name, or everything, on request', async () => {
    const { source, batches } = gatedSource();
    const cache = new AuthorProfileCache(source, clock);
    await Promise.all([cache.load('ana'), cache.load('ben')]);
    cache.clear('ANA');
    await Promise.all([cache.load('ana'), cache.load('ben')]);
    cache.clear();
    await cache.load('ben');
    expect(batches).toEqual([['ana', 'ben'], ['ana'], ['ben']]);
  });

  describe('image addresses', () => {
    const withAvatar = (url: string, mediaExpiresAt: number | null = null) => (n: string) =>
      profile(n, { avatarHash: `node:${n}`, avatarUrl: url, mediaExpiresAt });

    async function reload(cache: AuthorProfileCache, name = 'ana') {
      cache.clear(name);
      return (await cache.load(name))?.avatarUrl;
    }

    it('keeps the first address for 30 minutes on the same origin, not on another', async () => {
      let url = 'https://n1.example/v1/a?access_token=T1';
      const cache = new AuthorProfileCache({ loadAuthorProfiles: async (names) => names.map((n) => withAvatar(url)(n)) }, clock);
      expect(await reload(cache)).toBe(url);
      url = 'https://n1.example/v1/a?access_token=T2';
      now += 1_799_999;
      expect(await reload(cache)).toBe('https://n1.example/v1/a?access_token=T1');
      url = 'https://relay.example/v1/a?access_token=T3';
      expect(await reload(cache)).toBe(url);
    });

    it('never keeps an address past its ticket less 30 s', async () => {
      let url = 'https://n1.example/a?access_token=T1';
      const ticketEnd = now + 300_000;
      const cache = new AuthorProfileCache({ loadAuthorProfiles: async (names) => names.map((n) => withAvatar(url, ticketEnd)(n)) }, clock);
      await reload(cache);
      url = 'https://n1.example/a?access_token=T2';
      now += 269_999;
      expect(await reload(cache)).toBe('https://n1.example/a?access_token=T1');
      now += 1;
      expect(await reload(cache)).toBe(url);
    });

    it('an image that failed to load gets a fresh address once', async () => {
      let ticket = 1;
      const source = { loadAuthorProfiles: vi.fn(async (names: readonly string[]) => names.map((n) => withAvatar(`https://n1.example/a?access_token=T${ticket++}`)(n))) };
      const cache = new AuthorProfileCache(source, clock);
      const first = (await cache.load('ana'))!.avatarUrl!;
      const [a, b] = await Promise.all([cache.reloadMedia('ana', first), cache.reloadMedia('ana', first)]);
      expect(a?.avatarUrl).toBe('https://n1.example/a?access_token=T2');
      expect(b).toBe(a);
      // A late error of an address already replaced reads nothing again.
      expect((await cache.reloadMedia('ana', first))?.avatarUrl).toBe(a?.avatarUrl);
      expect(source.loadAuthorProfiles).toHaveBeenCalledTimes(2);
    });

    it(`keeps ${AUTHOR_MEDIA_KEPT} addresses, dropping the one used least recently`, async () => {
    let round = 'r1';
    const source = { loadAuthorProfiles: async (names: readonly string[]) => names.map((n) => profile(n, { avatarHash: `k:${n}`, avatarUrl: `https://n.example/${n}?t=${round}` })) };
    const cache = new AuthorProfileCache(source, clock);
    const names = Array.from({ length: AUTHOR_MEDIA_KEPT }, (_, i) => `author${i}`);
    await Promise.all(names.map((n) => cache.load(n)));
    cache.clear('author0');
    await cache.load('author0');
    await cache.load('newcomer');
    round = 'r2';
    for (const n of ['author0', 'author1', 'author3']) cache.clear(n);
    const [a0, a1, a3] = await Promise.all(['author0', 'author1', 'author3'].map((n) => cache.load(n)));
    expect([a0?.avatarUrl, a1?.avatarUrl, a3?.avatarUrl]).toEqual([
      'https://n.example/author0?t=r1',
      'https://n.example/author1?t=r2',
      'https://n.example/author3?t=r1',
    ]);
    });
  });
});

const DOC: ProfileDocument = {
  accentColor: 'ocean',
  description: 'Writes about rivers.',
  headline: '',
  location: 'Delta',
  nickname: 'Ana',
  pronouns: '',
  status: 'Out rowing',
  website: 'https://ana.example/',
  avatar: { fileId: 'doc-avatar', mimeType: 'image/png', size: 10 },
  banner: null,
  updatedAt: 1,
  version: 1,
};

/** A node holding public files; each read is recorded, and a read can be made to fail. */
class ProfileNode {
  readonly files = new Map<string, string>();
  readonly reads: string[] = [];
  running = 0;
  most = 0;
  failures: unknown[] = [];
  constructor(readonly id: string) {}
}

class ProfileConnection implements FeedConnection {
  access = { expiresAt: 2_000_000 };
  constructor(readonly node: ProfileNode) {}
  async json<T>(): Promise<T> {
    throw new Error('no feed here');
  }
  async validate() {}
  isReusable() {
    return true;
  }
  async streamUrl(path: string) {
    return `https://${this.node.id}.example${path}?access_token=T`;
  }
  async blob(path: string, mimeType: string) {
    const node = this.node;
    node.reads.push(path);
    node.running += 1;
    node.most = Math.max(node.most, node.running);
    await settle();
    node.running -= 1;
    const failure = node.failures.shift();
    if (failure) throw failure;
    const text = node.files.get(decodeURIComponent(path.split('/').pop()!));
    if (text === undefined) throw new NodeRequestError(404, 'File not found.');
    return new Blob([text], { type: mimeType });
  }
}

function readerOver(entries: unknown[], ...nodes: ProfileNode[]) {
  const lookups: string[][] = [];
  const directory = {
    lookup: async (names: readonly string[]) => {
      lookups.push([...names]);
      return entries;
    },
  };
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const gateway = new FeedGateway<ProfileConnection>({ accessNode: () => Promise.reject(new Error('unused')) }, new FakeLikeApi(), {
    openConnection: async (id) => new ProfileConnection(byId.get(id)!),
    profileDirectory: directory,
  });
  return { gateway, lookups };
}

const entry = (username: string, nodeId: string, fileId: string, extra: Record<string, unknown> = {}) => ({ username, nodeId, profileFileId: fileId, ...extra });

describe('reading authors from their nodes', () => {
  it('uses the entry image fields before the document, with keyed stream addresses', async () => {
    const node = new ProfileNode('n1');
    node.files.set('doc 1', documentText(DOC));
    const { gateway } = readerOver([entry('ana', 'n1', 'doc 1', { bannerFileId: 'b/9', bannerMimeType: null })], node);
    const [ana] = await gateway.loadAuthorProfiles(['ana']);
    expect(node.reads).toEqual(['/v1/spaces/public/content/doc%201']);
    expect(ana).toMatchObject({
      username: 'ana',
      nickname: 'Ana',
      accentColor: 'ocean',
      avatarHash: 'n1:doc-avatar',
      avatarUrl: 'https://n1.example/v1/spaces/public/content/doc-avatar?access_token=T&v=n1%3Adoc-avatar',
      bannerHash: 'n1:b/9',
      bannerUrl: 'https://n1.example/v1/spaces/public/content/b%2F9?access_token=T&v=n1%3Ab%2F9',
      mediaExpiresAt: 2_000_000_000,
      website: 'https://ana.example/',
    });
  });

  it.each([
    { name: 'a document of 32,768 bytes', text: documentText(DOC).replace('{', '{' + ' '.repeat(32_768 - documentText(DOC).length)), found: true },
    { name: 'a document of 32,769 bytes', text: documentText(DOC).replace('{', '{' + ' '.repeat(32_769 - documentText(DOC).length)), found: false },
    { name: 'version 2', text: documentText(DOC).replace('"version":1', '"version":2'), found: false },
    { name: 'no JSON', text: '<html>', found: false },
    { name: 'a 65-character nickname', text: documentText({ ...DOC, nickname: 'n'.repeat(65) }), found: false },
  ])('$name → found: $found', async ({ text, found }) => {
    const node = new ProfileNode('n1');
    node.files.set('doc', text);
    const { gateway } = readerOver([entry('ana', 'n1', 'doc')], node);
    expect(await gateway.loadAuthorProfiles(['ana'])).toHaveLength(found ? 1 : 0);
  });

  it('reads at most six nodes at once and answers in entry order, skipping failures', async () => {
    const node = new ProfileNode('n1');
    const names = Array.from({ length: 14 }, (_, i) => `author${i}`);
    for (const n of names) if (n !== 'author3') node.files.set(n, documentText({ ...DOC, nickname: n }));
    const entries = [...names.map((n) => entry(n, 'n1', n)), { username: 'broken' }];
    const { gateway } = readerOver(entries, node);
    const found = await gateway.loadAuthorProfiles(names);
    expect(node.most).toBe(6);
    expect(found.map((p) => p.nickname)).toEqual(names.filter((n) => n !== 'author3'));
  });

  it('tries a fresh connection after a server error, not after a missing file', async () => {
    const node = new ProfileNode('n1');
    node.files.set('doc', documentText(DOC));
    node.failures = [new NodeRequestError(503, 'busy')];
    const { gateway } = readerOver([entry('ana', 'n1', 'doc'), entry('ben', 'n1', 'gone')], node);
    expect((await gateway.loadAuthorProfiles(['ana', 'ben'])).map((p) => p.username)).toEqual(['ana']);
    expect(node.reads.filter((r) => r.endsWith('/doc'))).toHaveLength(2);
    expect(node.reads.filter((r) => r.endsWith('/gone'))).toHaveLength(1);
  });

  it('asks nothing without a directory or without names', async () => {
    const { gateway, lookups } = readerOver([]);
    expect(await gateway.loadAuthorProfiles([])).toEqual([]);
    expect(lookups).toEqual([]);
    const bare = new FeedGateway({ accessNode: () => Promise.reject(new Error('unused')) }, new FakeLikeApi());
    expect(await bare.loadAuthorProfiles(['ana'])).toEqual([]);
  });
});

describe('author profiles in the feed state', () => {
  const gatewayWith = (loadAuthorProfiles?: FeedStateGateway['loadAuthorProfiles']): FeedStateGateway => ({
    listFeedPage: () => Promise.reject(new Error('unused')),
    listAuthorFeedPage: () => Promise.reject(new Error('unused')),
    listFeedStates: async () => [],
    loadMedia: () => Promise.reject(new Error('unused')),
    resetSession: () => undefined,
    loadAuthorProfiles,
  });
  const nodes = { strellBootstrap: () => Promise.reject(new Error('unused')), resetSession: () => undefined };
  const options = { cacheStorage: null, selectionStorage: null };

  afterEach(() => vi.useRealTimers());

  it('answers waiting badges with none when the area is left, and forgets everything on reset', async () => {
    let answer!: (p: AuthorProfile[]) => void;
    const load = vi.fn((names: readonly string[]) =>
      load.mock.calls.length === 1 ? new Promise<AuthorProfile[]>((r) => (answer = r)) : Promise.resolve(names.map((n) => profile(n))),
    );
    const state = new FeedState(gatewayWith(load), nodes, options);
    const waiting = state.loadAuthorProfile('ana');
    await settle();
    state.exit();
    expect(await waiting).toBeNull();
    answer([profile('ana')]);
    expect((await state.loadAuthorProfile('ana'))?.username).toBe('ana');
    expect(await state.loadAuthorProfile('ana')).not.toBeNull();
    state.clearCache();
    await state.loadAuthorProfile('ana');
    expect(load).toHaveBeenCalledTimes(3);
  });

  it("an author feed answers from the global feed's profiles and disposing it cancels none of them", async () => {
    let answer!: (p: AuthorProfile[]) => void;
    const load = vi.fn((names: readonly string[]) =>
      load.mock.calls.length === 1 ? Promise.resolve(names.map((n) => profile(n))) : new Promise<AuthorProfile[]>((r) => (answer = r)),
    );
    const global = new FeedState(gatewayWith(load), nodes, options);
    await global.loadAuthorProfile('ana');
    const author = global.createAuthorFeedState('ana', ['n1']);
    expect((await author.loadAuthorProfile('ana'))?.username).toBe('ana');
    const waiting = global.loadAuthorProfile('ben');
    await settle();
    author.dispose();
    answer([profile('ben')]);
    expect((await waiting)?.username).toBe('ben');
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('a feed without profile reading answers none', async () => {
    expect(await new FeedState(gatewayWith(), nodes, options).loadAuthorProfile('ana')).toBeNull();
  });
});

it('the feed rule trims and lower-cases', () => {
  expect([feedUsername('  Ana_B '), feedUsername('a'), feedUsername('ab'), feedUsername(3)]).toEqual(['ana_b', 'a', null, null]);
});

describe('a long feed of distinct authors', () => {
  it('1,000 authors met while scrolling cost 20 directory requests, one at a time, and at most 6 node reads at once', async () => {
    const node = new ProfileNode('n1');
    const names = Array.from({ length: 1000 }, (_, i) => `author_${i}`);
    for (const n of names) node.files.set(n, documentText({ ...DOC, nickname: n }));
    let running = 0;
    let most = 0;
    const asked: number[] = [];
    const gateway = new FeedGateway<ProfileConnection>({ accessNode: () => Promise.reject(new Error('unused')) }, new FakeLikeApi(), {
      openConnection: async () => new ProfileConnection(node),
      profileDirectory: {
        lookup: async (usernames) => {
          running += 1;
          most = Math.max(most, running);
          asked.push(usernames.length);
          await settle();
          running -= 1;
          return usernames.map((u) => entry(u, 'n1', u));
        },
      },
    });
    const state = new FeedState(gateway, { strellBootstrap: () => Promise.reject(new Error('unused')), resetSession: () => undefined }, { cacheStorage: null, selectionStorage: null });
    const loads: Array<Promise<AuthorProfile | null>> = [];
    // The list mounts the rows around the visible range (50 at least) a turn at a time, each
    // turn mounting some authors again.
    for (let first = 0; first < names.length; first += 50) {
      for (const n of names.slice(Math.max(0, first - 10), first + 50)) loads.push(state.loadAuthorProfile(n));
      await Promise.resolve();
    }
    const found = await Promise.all(loads);
    expect(found.every((p) => p !== null)).toBe(true);
    expect(asked.reduce((a, b) => a + b, 0)).toBe(1000);
    expect(asked.length).toBeLessThanOrEqual(20);
    expect([most, node.most]).toEqual([1, 6]);
  }, 30_000);
});
