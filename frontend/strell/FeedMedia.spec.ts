import { describe, expect, it } from 'vitest';
import type { StorageSpace } from '../dovrin/records.ts';
import { FeedContext, type FeedStateGateway } from './feedContext.ts';
import { FeedMedia } from './FeedMedia.ts';
import { initial_snapshot, new_feed_post, type FeedPost, type FeedSnapshot } from './feedPosts.ts';
import type { StrellAttachment } from './posts.ts';

const image: StrellAttachment = { id: 'f1', kind: 'image', mimeType: 'image/png', name: 'a.png', size: 3 };

function shown(id: string): FeedPost {
  return new_feed_post({ id, nodeId: 'a', space: 'public', author: 'ana', body: '', createdAt: 1, attachments: [image] });
}

/** Media addresses over a feed showing `posts`; each load waits until the test answers it. */
function media(posts: FeedPost[]) {
  let snapshot: FeedSnapshot = { ...initial_snapshot('public'), posts };
  const asked: { nodeId: string; answer: (url: string) => void }[] = [];
  const gateway = {
    loadMedia: (nodeId: string, _space: StorageSpace, _attachment: StrellAttachment) =>
      new Promise<{ streamUrl: string }>((resolve) => asked.push({ nodeId, answer: (streamUrl) => resolve({ streamUrl }) })),
  } as unknown as FeedStateGateway;
  const feed = new FeedContext(gateway, { strellBootstrap: async () => ({}), resetSession: () => undefined }, {}, 'u1', () => snapshot, (next) => {
    snapshot = next;
  });
  return { media: new FeedMedia(feed), asked };
}

describe('media addresses when a post leaves or the feed is reset', () => {
  it('a post that leaves takes its address, its load under way and its measured size with it', async () => {
    const post = shown('p');
    const { media: m, asked } = media([post]);
    const first = m.load('p', 'f1');
    asked[0]!.answer('u-1');
    expect(await first).toBe('u-1');
    m.setDimensions('p', 'f1', 40, 30);
    expect(m.dimensions('p', 'f1')).toEqual({ width: 40, height: 30 });

    m.forget(post);
    expect(m.dimensions('p', 'f1')).toBeNull();
    const pending = m.load('p', 'f1');
    expect(asked).toHaveLength(2);
    m.forget(post);
    void m.load('p', 'f1');
    expect(asked).toHaveLength(3);
    asked[1]!.answer('u-2');
    expect(await pending).toBe('u-2');
  });

  it('after a reset nothing known is reused, and an address that arrives after it is dropped', async () => {
    const { media: m, asked } = media([shown('p')]);
    const known = m.load('p', 'f1');
    asked[0]!.answer('u-1');
    await known;
    m.reset();
    void m.load('p', 'f1');
    expect(asked).toHaveLength(2);

    // A post opened outside the feed (an author page) is not in the snapshot to check against.
    const outside = m.loadForPost({ id: 'q', nodeId: 'b', space: 'public' }, image);
    m.reset();
    asked[2]!.answer('u-old');
    expect(await outside).toBeNull();
  });
});
