import { describe, expect, it, vi } from 'vitest';
import { FeedState } from '../../strell/FeedState.ts';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { AppController } from './appController.ts';

function feedWithSpies() {
  const gateway = {
    listFeedPage: vi.fn(async () => ({ cursor: null, hasMore: false, posts: [] })),
    listAuthorFeedPage: vi.fn(),
    listFeedStates: vi.fn(async () => []),
    loadMedia: vi.fn(),
    resetSession: vi.fn(),
  };
  const nodes = { strellBootstrap: vi.fn(async () => ({ nodes: [], nodeIds: ['n1'] })), resetSession: vi.fn() };
  const feed = new FeedState(gateway, nodes, { cacheStorage: new MemoryStorage(), selectionStorage: null });
  return { feed, gateway, nodes };
}

describe('the app controller and its feed', () => {
  it('enters the feed only after the controller was started', () => {
    const { feed, nodes } = feedWithSpies();
    const app = new AppController({ feed });
    app.startStrell();
    expect(app.feedActive).toBe(false);
    app.start();
    app.startStrell();
    expect(app.feedActive).toBe(true);
    expect(nodes.strellBootstrap).not.toHaveBeenCalled();
    app.shutdown();
  });

  it('passes the signed-in user as the cache owner, and on stop leaves the feed and resets its sessions', async () => {
    const { feed, gateway, nodes } = feedWithSpies();
    const app = new AppController({ feed });
    app.configureCacheOwner(' u1 ');
    expect(app.feedOwner).toBe('u1');
    app.start();
    app.startStrell();
    await vi.waitFor(() => expect(gateway.listFeedPage).toHaveBeenCalled());
    gateway.resetSession.mockClear();
    nodes.resetSession.mockClear();
    app.stop();
    expect(app.feedActive).toBe(false);
    expect(gateway.resetSession).toHaveBeenCalledTimes(1);
    expect(nodes.resetSession).toHaveBeenCalledTimes(1);
    app.configureCacheOwner(null);
    expect(app.feedOwner).toBeNull();
    app.shutdown();
  });
});
