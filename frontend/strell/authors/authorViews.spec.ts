import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FeedPost, FeedSnapshot } from '../feedPosts.ts';
import type { FeedState } from '../FeedState.ts';
import { AuthorBadgeState, badgeLabel, initialOf, POPOVER_CLOSE_MS } from './authorBadge.svelte.ts';
import { AuthorPageState, PROFILE_UNAVAILABLE, type GlobalFeed } from './authorPage.svelte.ts';
import type { AuthorProfile } from './authorProfile.ts';
import { ProfilePostStack, postCountText } from './profilePostStack.svelte.ts';

const settle = () => new Promise<void>((r) => setTimeout(r, 0));

const profile = (username: string, change: Partial<AuthorProfile> = {}): AuthorProfile => ({
  accentColor: null,
  avatarHash: null,
  avatarUrl: null,
  bannerHash: null,
  bannerUrl: null,
  description: '',
  headline: '',
  location: '',
  nickname: '',
  pronouns: '',
  status: '',
  username,
  website: '',
  mediaExpiresAt: null,
  ...change,
});

const post = (id: string, author = 'ana', nodeId = 'n1'): FeedPost =>
  ({ id, author, nodeId, space: 'public', body: id, createdAt: 1, attachments: [], liked: false, likeCount: 0, likePending: false }) as FeedPost;

afterEach(() => vi.useRealTimers());

describe('the author badge', () => {
  it.each([
    { author: 'ana', nickname: '', opens: true, label: "Open ana's public profile", initial: 'A' },
    { author: 'ana', nickname: ' ádám ', opens: false, label: "Show  ádám 's public profile", initial: 'Á' },
    { author: 'ana', nickname: '   ', opens: false, label: "Show ana's public profile", initial: 'A' },
    { author: '  ', nickname: '', opens: false, label: "Show   's public profile", initial: '?' },
  ])('$author / "$nickname" reads "$label" with "$initial"', async ({ author, nickname, opens, label, initial }) => {
    const badge = new AuthorBadgeState();
    badge.sync(author, true, { loadAuthorProfile: async (n) => profile(n, { nickname }) });
    await settle();
    expect(badgeLabel(badge.name, opens)).toBe(label);
    expect(badge.initial).toBe(initial);
  });

  it('asks once while active, not while inactive, and ignores the answer for an earlier author', async () => {
    const answers: Array<(p: AuthorProfile | null) => void> = [];
    const loadAuthorProfile = vi.fn(() => new Promise<AuthorProfile | null>((r) => answers.push(r)));
    const badge = new AuthorBadgeState();
    badge.sync('ana', false, { loadAuthorProfile });
    expect(loadAuthorProfile).not.toHaveBeenCalled();
    badge.sync('ana', true, { loadAuthorProfile });
    badge.sync('ana', true, { loadAuthorProfile });
    badge.sync('ben', true, { loadAuthorProfile });
    expect(loadAuthorProfile.mock.calls).toEqual([['ana'], ['ben']]);
    answers[0]!(profile('ana', { nickname: 'Ana' }));
    await settle();
    expect([badge.loaded, badge.profile]).toEqual([false, null]);
    answers[1]!(null);
    await settle();
    expect([badge.loaded, badge.name]).toEqual([true, 'ben']);
  });

  it('a feed state without profile reading counts as loaded with no profile', () => {
    const badge = new AuthorBadgeState();
    badge.sync('ana', true, {});
    expect([badge.loaded, badge.profile]).toEqual([true, null]);
  });

  it('closes the popover 120 ms after leaving, unless the pointer comes back', () => {
    vi.useFakeTimers();
    const badge = new AuthorBadgeState();
    badge.show();
    badge.hideSoon();
    vi.advanceTimersByTime(POPOVER_CLOSE_MS - 1);
    badge.show();
    vi.advanceTimersByTime(POPOVER_CLOSE_MS);
    expect(badge.open).toBe(true);
    badge.hideSoon();
    vi.advanceTimersByTime(POPOVER_CLOSE_MS);
    expect(badge.open).toBe(false);
  });

  it('an image that fails gets one fresh address, then the initial', async () => {
    let n = 0;
    const reader = {
      loadAuthorProfile: async (name: string) => profile(name, { avatarUrl: 'https://n/a?t=0' }),
      reloadAuthorMedia: vi.fn(async (name: string) => profile(name, { avatarUrl: `https://n/a?t=${++n}` })),
    };
    const badge = new AuthorBadgeState();
    badge.sync('ana', true, reader);
    await settle();
    badge.imageFailed('https://n/a?t=0', reader);
    await settle();
    expect(badge.image(badge.profile?.avatarUrl)).toBe('https://n/a?t=1');
    badge.imageFailed('https://n/a?t=1', reader);
    await settle();
    expect(badge.image(badge.profile?.avatarUrl)).toBeNull();
    expect(reader.reloadAuthorMedia).toHaveBeenCalledTimes(1);
  });

  it('initials keep a whole character', () => {
    expect([initialOf('😀 smile'), initialOf(''), initialOf(' ß')]).toEqual(['😀', '?', 'SS']);
  });
});

describe('posts opened inside a profile page', () => {
  it('walks into quoted posts and back, and falls back when a post leaves the feed', () => {
    const posts = [post('a'), post('b'), post('c')];
    const stack = new ProfilePostStack();
    stack.open(posts[0]!);
    expect(stack.backLabel).toBe('Back to profile');
    stack.openQuoted({ id: 'b', nodeId: 'n1', space: 'public' }, posts);
    stack.openQuoted({ id: 'b', nodeId: 'n1', space: 'public' }, posts);
    stack.openQuoted({ id: 'zz', nodeId: 'n1', space: 'public' }, posts);
    stack.openQuoted({ id: 'c', nodeId: 'n1', space: 'public' }, posts);
    expect([stack.keys.length, stack.backLabel]).toEqual([3, 'Back to quoted post']);
    stack.follow([posts[0]!, posts[2]!]);
    expect(stack.top).toBe('public:n1:c');
    stack.follow([posts[0]!]);
    expect(stack.keys).toEqual(['public:n1:a']);
    stack.follow([]);
    expect(stack.top).toBeNull();
  });

  it.each([
    [3, false, '3 posts'],
    [24, true, '24+ posts'],
  ])('%i posts, more: %s → "%s"', (count, more, text) => {
    expect(postCountText(count, more)).toBe(text);
  });
});

describe('opening an author page', () => {
  function globalFeed(posts: FeedPost[], load: GlobalFeed['loadAuthorProfile'] = async (n) => profile(n)) {
    const created: Array<{ name: string; nodeIds: string[]; feed: FakeAuthorFeed }> = [];
    const global = {
      snapshot: { posts } as unknown as FeedSnapshot,
      getFeedNodeIds: () => ['n1', 'n2'],
      loadAuthorProfile: vi.fn(load),
      createAuthorFeedState: (name: string, nodeIds: readonly string[], onSnapshot?: (s: FeedSnapshot) => void) => {
        const feed = new FakeAuthorFeed(onSnapshot);
        created.push({ name, nodeIds: [...nodeIds], feed });
        return feed as unknown as FeedState;
      },
    };
    return { global, created };
  }

  class FakeAuthorFeed {
    snapshot = { posts: [], isLoading: false, isRefreshing: false } as unknown as FeedSnapshot;
    entered = 0;
    disposed = 0;
    refreshed = 0;
    added: string[] = [];
    constructor(readonly onSnapshot?: (s: FeedSnapshot) => void) {}
    enter() {
      this.entered += 1;
    }
    dispose() {
      this.disposed += 1;
    }
    refreshFeed() {
      this.refreshed += 1;
      return Promise.resolve();
    }
    addAuthorFeedNodeIds(ids: string[]) {
      this.added.push(...ids);
      return true;
    }
  }

  it.each(['ab', 'ana_', 'a b', ''])('"%s" opens nothing', async (name) => {
    const { global } = globalFeed([]);
    const page = new AuthorPageState(global);
    expect(await page.open(name)).toBe(false);
    expect([page.isOpen, global.loadAuthorProfile.mock.calls.length]).toEqual([false, 0]);
  });

  it('opens the lower-case name over the feed nodes plus the nodes of the shown posts', async () => {
    const { global, created } = globalFeed([post('p1', 'Ana', 'n3'), post('p2', 'ben', 'n4'), post('p3', 'ana', 'n1')]);
    const page = new AuthorPageState(global);
    await page.open(' ANA ');
    expect(created.map((c) => [c.name, c.nodeIds])).toEqual([['ana', ['n1', 'n2', 'n3']]]);
    expect([page.username, page.loading, created[0]!.feed.entered]).toEqual(['ana', false, 1]);
    const next = { posts: [post('p9')], isLoading: false } as unknown as FeedSnapshot;
    created[0]!.feed.onSnapshot!(next);
    expect(page.snapshot).toBe(next);
    await page.open('ben');
    expect(created[0]!.feed.disposed).toBe(1);
    page.close();
    expect([created[1]!.feed.disposed, page.isOpen, page.feed]).toEqual([1, false, null]);
  });

  it.each([
    { failure: new Error('The profile directory is resting.'), text: 'The profile directory is resting.' },
    { failure: 'no object', text: PROFILE_UNAVAILABLE },
    { failure: new Error(''), text: PROFILE_UNAVAILABLE },
  ])('a failure reads "$text"', async ({ failure, text }) => {
    const { global } = globalFeed([], () => Promise.reject(failure));
    const page = new AuthorPageState(global);
    await page.open('ana');
    expect([page.error, page.loading]).toEqual([text, false]);
  });

  it('only the newest request writes its result', async () => {
    const answers: Array<(p: AuthorProfile | null) => void> = [];
    const { global, created } = globalFeed([], () => new Promise((r) => answers.push(r)));
    const page = new AuthorPageState(global);
    const first = page.open('ana');
    const second = page.open('ben');
    answers[1]!(profile('ben'));
    answers[0]!(profile('ana'));
    await Promise.all([first, second]);
    expect([page.username, page.profile?.username, created.map((c) => c.name)]).toEqual(['ben', 'ben', ['ben']]);
  });

  it('adds the node of a newer global post by the author once and refreshes', async () => {
    const { global, created } = globalFeed([]);
    const page = new AuthorPageState(global);
    await page.open('ana');
    const feed = created[0]!.feed;
    const globalPosts = [post('p2', 'ana', 'n7'), post('p1', 'ana', 'n1')];
    page.follow(globalPosts);
    page.follow(globalPosts);
    expect([feed.added, feed.refreshed]).toEqual([['n7'], 1]);
  });
});
