// A test-only page: the real feed state over the browser gateways, reachable from the
// browser flow through window.feed. Built by its own Vite entry; it never ships.
import { BrowserDovrinGateway, DesktopDovrinGateway } from '../../../frontend/dovrin/DovrinGateway.ts';
import { NodeRegistry } from '../../../frontend/dovrin/NodeRegistry.ts';
import { create_feed_state } from '../../../frontend/strell/createFeed.ts';
import type { FeedState } from '../../../frontend/strell/FeedState.ts';
import { BrowserLikeApi, DesktopLikeApi } from '../../../frontend/strell/LikeApi.ts';
import { measureCache, measureMerge } from '../../../bench/strell-feed/measure.ts';

const feed = {
  state: null as FeedState | null,
  /** The page's feed as the frame builds it, with the user as its cache owner. */
  start(owner: string, desktop = false): FeedState {
    const state = create_feed_state({
      dovrinGateway: desktop ? new DesktopDovrinGateway() : new BrowserDovrinGateway(),
      registry: new NodeRegistry(),
      likeApi: desktop ? new DesktopLikeApi() : new BrowserLikeApi(),
    });
    state.configureCacheOwner(owner);
    feed.state = state;
    return state;
  },
  hasIdleCallbacks: typeof window.requestIdleCallback === 'function',
};

declare global {
  interface Window {
    feed: typeof feed;
  }
}

window.feed = feed;
document.getElementById('ready')?.setAttribute('data-ready', 'true');

// The benchmark's measurements, for bench/strell-feed/run.ts and the desktop's web view.
(window as unknown as { feedBench: unknown }).feedBench = { measureCache, measureMerge };
