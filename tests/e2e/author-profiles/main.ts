// A test-only page: the real feed state over the browser gateways with the author badges on
// its posts and the public profile page they open. Built by its own Vite entry; it never ships.
import { mount } from 'svelte';
import '../../../frontend/ui/app.css';
import { BrowserDovrinGateway } from '../../../frontend/dovrin/DovrinGateway.ts';
import { NodeRegistry } from '../../../frontend/dovrin/NodeRegistry.ts';
import { create_feed_state } from '../../../frontend/strell/createFeed.ts';
import { BrowserLikeApi } from '../../../frontend/strell/LikeApi.ts';
import Harness from './Harness.svelte';

const feed = create_feed_state({ dovrinGateway: new BrowserDovrinGateway(), registry: new NodeRegistry(), likeApi: new BrowserLikeApi() });

const harness = {
  feed,
  /** Enters the feed as the frame does for the Strell area, and waits for its first page. */
  async start(owner: string, viewer: string): Promise<number> {
    mount(Harness, { target: document.getElementById('harness')!, props: { feed, viewer } });
    feed.configureCacheOwner(owner);
    feed.enter();
    await feed.refreshNodes();
    return feed.snapshot.posts.length;
  },
};

declare global {
  interface Window {
    harness: typeof harness;
  }
}

window.harness = harness;
document.getElementById('ready')?.setAttribute('data-ready', 'true');
