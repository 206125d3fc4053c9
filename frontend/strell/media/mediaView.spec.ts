import { describe, expect, it, vi } from 'vitest';
import type { StrellAttachment } from '../posts.ts';
import { MediaViewState, type MediaFeed } from './mediaView.svelte.ts';

const image: StrellAttachment = { id: 'img', kind: 'image', mimeType: 'image/png', name: '<b>cat</b>.png', size: 10 };
const video: StrellAttachment = { id: 'vid', kind: 'video', mimeType: 'video/webm', name: 'clip.webm', size: 10, width: 640, height: 360 };

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function fakeFeed(answers: Array<string | null> = ['u1', 'u2', 'u3']) {
  const next = () => Promise.resolve(answers.shift() ?? null);
  const feed = {
    loadMedia: vi.fn(next),
    retryMedia: vi.fn(next),
    loadMediaForPost: vi.fn(next),
    retryMediaForPost: vi.fn(next),
    markMediaUnavailable: vi.fn(),
    getMediaDimensions: vi.fn(() => null),
    setMediaDimensions: vi.fn(),
  } satisfies MediaFeed;
  return feed;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('a post medium', () => {
  it('loads only when asked, joins a second ask and measures an image without dimensions', async () => {
    const feed = fakeFeed();
    const measure = vi.fn(async () => ({ width: 300, height: 200 }));
    const view = new MediaViewState(feed, { attachment: image, postId: 'p', postIdentity: 'public:n:p' }, measure);
    expect(view.phase).toBe('idle');
    const first = view.load();
    const second = view.load();
    expect(second).toBe(first);
    expect(view.phase).toBe('loading');
    await first;
    expect(feed.loadMedia).toHaveBeenCalledTimes(1);
    expect(feed.loadMedia).toHaveBeenCalledWith('p', 'img', 'public:n:p');
    expect(view.url).toBe('u1');
    expect(view.phase).toBe('ready');
    expect(feed.setMediaDimensions).toHaveBeenCalledWith('p', 'img', 300, 200, 'public:n:p');
    await view.load();
    expect(feed.loadMedia).toHaveBeenCalledTimes(1);
  });

  it('decodes a picture with declared dimensions before showing it, without recording them', async () => {
    const feed = fakeFeed();
    const decoded = deferred<{ width: number; height: number } | null>();
    const view = new MediaViewState(feed, { attachment: { ...image, width: 40, height: 30 }, postId: 'p' }, () => decoded.promise);
    const load = view.load();
    await flush();
    expect(view.phase).toBe('loading');
    decoded.resolve({ width: 40, height: 30 });
    await load;
    expect(view.phase).toBe('ready');
    expect(feed.setMediaDimensions).not.toHaveBeenCalled();
  });

  it('retries a failing medium once by itself, then gives it up until the user retries', async () => {
    const feed = fakeFeed(['u1', 'u2', 'u3']);
    const view = new MediaViewState(feed, { attachment: video, postId: 'p', postIdentity: 'k' }, async () => null);
    await view.load();
    view.failed();
    await flush();
    expect(feed.retryMedia).toHaveBeenCalledTimes(1);
    expect(view.url).toBe('u2');
    view.failed();
    expect(view.phase).toBe('error');
    expect(view.url).toBeNull();
    expect(feed.markMediaUnavailable).toHaveBeenCalledWith('p', 'vid', 'k');
    await view.retryByUser();
    expect(view.url).toBe('u3');
    expect(view.phase).toBe('ready');
  });

  it('shows the error when no address comes, and "retrying" while the retry runs', async () => {
    const feed = fakeFeed([null]);
    const view = new MediaViewState(feed, { attachment: video, postId: 'p' });
    await view.load();
    expect(view.phase).toBe('error');
    const pending = deferred<string | null>();
    feed.retryMedia.mockReturnValueOnce(pending.promise);
    const retry = view.retryByUser();
    expect(view.retrying).toBe(true);
    void view.retryByUser();
    expect(feed.retryMedia).toHaveBeenCalledTimes(1);
    pending.resolve('fresh');
    await retry;
    expect([view.retrying, view.url, view.phase]).toEqual([false, 'fresh', 'ready']);
  });

  it('drops answers meant for a medium that was replaced', async () => {
    const feed = fakeFeed();
    const pending = deferred<string | null>();
    feed.loadMedia.mockReturnValueOnce(pending.promise);
    const view = new MediaViewState(feed, { attachment: video, postId: 'p' });
    const old = view.load();
    view.update({ attachment: { ...video, id: 'other' }, postId: 'p' });
    pending.resolve('stale');
    await old;
    expect(view.url).toBeNull();
    expect(view.phase).toBe('idle');
  });

  it('takes a ready address from the attachment and asks the quoted post owner for its media', async () => {
    const feed = fakeFeed();
    const view = new MediaViewState(feed, { attachment: { ...video, loadState: 'ready', url: 'blob:x' }, postId: 'p' });
    expect([view.url, view.phase]).toEqual(['blob:x', 'ready']);
    const owner = { id: 'q', nodeId: 'n', space: 'private' as const };
    const quoted = new MediaViewState(feed, { attachment: video, postId: 'q', mediaOwner: owner });
    await quoted.load();
    expect(feed.loadMediaForPost).toHaveBeenCalledWith(owner, video);
    quoted.failed();
    await flush();
    quoted.failed();
    expect(feed.retryMediaForPost).toHaveBeenCalledTimes(1);
    expect(feed.markMediaUnavailable).toHaveBeenCalledWith('q', 'vid', 'private:n:q');
  });

  it('keeps an audio load running until its metadata arrived or the audio failed', async () => {
    const song: StrellAttachment = { id: 'au', kind: 'audio', mimeType: 'audio/ogg', name: 'a.ogg', size: 1 };
    for (const end of ['settled', 'failed'] as const) {
      const view = new MediaViewState(fakeFeed(), { attachment: song, postId: 'p' });
      let done = false;
      const load = view.load().then(() => (done = true));
      await flush();
      expect([view.phase, done]).toEqual(['ready', false]);
      view[end]();
      await load;
      expect(done).toBe(true);
    }
  });

  it('records only finite dimensions above 0', () => {
    const feed = fakeFeed();
    const view = new MediaViewState(feed, { attachment: image, postId: 'p' });
    for (const [w, h] of [[0, 10], [10, -1], [Number.NaN, 5], [Number.POSITIVE_INFINITY, 5]]) view.record(w!, h!);
    expect(feed.setMediaDimensions).not.toHaveBeenCalled();
    expect(view.dimensions()).toBeNull();
  });
});
