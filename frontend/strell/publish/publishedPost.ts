// A freshly published post as the feed shows it (its media from the local files), and the
// public figures moved by what it costs.
import type { PublicStorageFigures } from '../../dovrin/records.ts';
import { new_feed_post, type FeedAttachment, type FeedPost } from '../feedPosts.ts';
import { checked_dimensions } from '../posts.ts';
import type { PostFile, PublishedPost } from './createPost.ts';
import { DEFAULT_HEIGHT, DEFAULT_WIDTH } from './draftFiles.ts';

export function published_feed_post(published: PublishedPost, files: readonly PostFile[], createUrl: (blob: Blob) => string): FeedPost {
  const { attachments, ...rest } = published;
  const post = new_feed_post({ ...rest, attachments: [] });
  post.attachments = attachments.map(({ blob, ...a }, index) => {
    const out: FeedAttachment = { ...a, loadState: 'idle' };
    try {
      out.url = createUrl(blob);
      out.objectUrl = true;
      out.loadState = 'ready';
    } catch {
      // Shown from the node instead, like any other post's media.
    }
    if (a.kind !== 'audio' && !checked_dimensions(a.width, a.height)) {
      const local = files.find((f) => f.id === a.id) ?? files[index];
      const dims = checked_dimensions(local?.width, local?.height);
      out.width = dims?.width ?? DEFAULT_WIDTH;
      out.height = dims?.height ?? DEFAULT_HEIGHT;
    }
    return out;
  });
  return post;
}

export function figures_after_publish(figures: PublicStorageFigures | null, nodeId: string, size: number): PublicStorageFigures | null {
  if (!figures) return figures;
  const candidates = Array.isArray(figures.nodeCandidates) ? figures.nodeCandidates : [];
  return {
    ...figures,
    usedBytes: (Number.isFinite(figures.usedBytes) ? figures.usedBytes : 0) + size,
    nodeCandidates: candidates.map((c) => (c.nodeId === nodeId ? { ...c, availableBytes: Math.max(0, c.availableBytes - size) } : c)),
  };
}
