// The page's one feed: its gateway over the node gateway and the like API, and the state of
// the Strell area sharing the page's node list.
import type { DovrinGateway } from '../dovrin/DovrinGateway.ts';
import type { NodeRegistry } from '../dovrin/NodeRegistry.ts';
import type { StorageSpace } from '../dovrin/records.ts';
import { FeedGateway } from './FeedGateway.ts';
import { FeedState, type FeedStateGateway, type FeedStateNodeApi } from './FeedState.ts';
import { create_like_api, type LikeApi } from './LikeApi.ts';
import { createProfileApi } from './profile/ProfileApi.ts';
import type { ProfileDirectory } from './authors/authorProfileReader.ts';

export interface FeedWiring {
  dovrinGateway: DovrinGateway;
  registry: NodeRegistry;
  likeApi?: LikeApi;
  profileDirectory?: ProfileDirectory;
  desktop?: boolean;
  onStorageChanged?: (nodeId: string, space: StorageSpace) => void;
}

export function create_feed_state(wiring: FeedWiring): FeedState {
  const gateway = new FeedGateway(wiring.dovrinGateway, wiring.likeApi ?? create_like_api(wiring.desktop), {
    publicStorage: wiring.dovrinGateway,
    profileDirectory: wiring.profileDirectory ?? createProfileApi(wiring.desktop),
  });
  return new FeedState(gateway, wiring.dovrinGateway, {
    registry: wiring.registry,
    onStorageChanged: wiring.onStorageChanged,
  });
}

export const FEED_UNAVAILABLE = 'The Strell feed is unavailable.';

const unavailable = () => Promise.reject(new Error(FEED_UNAVAILABLE));

/** A feed with no road out, for controllers built without gateways (tests, previews). */
export function inert_feed_state(): FeedState {
  const gateway: FeedStateGateway = {
    listFeedPage: unavailable,
    listAuthorFeedPage: unavailable,
    listFeedStates: () => Promise.resolve([]),
    loadMedia: unavailable,
    resetSession: () => undefined,
  };
  const nodes: FeedStateNodeApi = { strellBootstrap: unavailable, resetSession: () => undefined };
  return new FeedState(gateway, nodes, { cacheStorage: null, selectionStorage: null });
}
