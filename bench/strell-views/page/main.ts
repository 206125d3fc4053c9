// A benchmark-only page: the timeline over a fake feed of n posts (?n=), no network. It never ships.
import { mount } from 'svelte';
import TimelineView from '../../../frontend/strell/timeline/TimelineView.svelte';
import { initial_snapshot, type FeedPost } from '../../../frontend/strell/feedPosts.ts';
import '../../../frontend/ui/app.css';

const count = Number(new URLSearchParams(location.search).get('n') ?? '200');
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const now = Date.now();
const posts: FeedPost[] = Array.from({ length: count }, (_, i) => ({
  id: `post-${i}`,
  author: i % 3 ? 'tobin' : 'Mira',
  body: Array.from({ length: 1 + (i % 4) }, (_, l) => `Line ${l + 1} of post ${i}, long enough to wrap on a narrow card now and then.`).join('\n'),
  createdAt: now - i * 60_000,
  attachments: i % 5 === 0 ? [{ id: `a${i}`, kind: 'image', mimeType: 'image/png', name: `p${i}.png`, size: 1, width: 800, height: 450, loadState: 'idle' }] : [],
  liked: false,
  likeCount: i % 7,
  likePending: false,
  nodeId: 'bench-node',
  space: i % 2 ? 'private' : 'public',
}));
const snapshot = { ...initial_snapshot('public'), posts, hasMore: false };
const media = () => new Promise<string | null>((resolve) => setTimeout(() => resolve(PIXEL), 20));
const feed = {
  refreshFeed: async () => undefined,
  loadMore: async () => undefined,
  isLikePending: () => false,
  toggleLike: () => false as const,
  loadMedia: media,
  retryMedia: media,
  loadMediaForPost: media,
  retryMediaForPost: media,
  markMediaUnavailable: () => undefined,
  getMediaDimensions: () => null,
  setMediaDimensions: () => undefined,
};
mount(TimelineView, { target: document.getElementById('app')!, props: { active: true, snapshot, feedState: feed } });
document.body.dataset.ready = 'true';
