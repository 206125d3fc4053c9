import { describe, expect, it, vi } from 'vitest';
import { BrowserLikeApi, DesktopLikeApi, LIKES_UNAVAILABLE, LIKE_TIMEOUT_MS, type CommandInvoker, type JsonSender, type LikeTarget } from './LikeApi.ts';

const invoker = (reply: unknown) => vi.fn(async () => reply) as unknown as CommandInvoker & ReturnType<typeof vi.fn>;
const sender = (reply: unknown) => vi.fn(async () => reply) as unknown as JsonSender & ReturnType<typeof vi.fn>;

const N = '0190f2a8-1b2c-7d3e-8f40-00000000000a';
const P = '0190f2a8-1b2c-7d3e-8f40-0000000000b1';
const target: LikeTarget = { id: P, nodeId: N, space: 'public' };

describe('the like API', () => {
  it('sends nothing for an empty list or for posts whose identifiers are no UUIDs', async () => {
    const invoke = invoker(null);
    const send = sender(null);
    const odd: LikeTarget = { id: 'post-7', nodeId: N, space: 'public' };
    expect(await new DesktopLikeApi(invoke).listLikeStates([])).toEqual([]);
    expect(await new BrowserLikeApi(send).listLikeStates([odd])).toEqual([]);
    expect(invoke).not.toHaveBeenCalled();
    expect(send).not.toHaveBeenCalled();
  });

  it('asks through the command and reads the reply into like states', async () => {
    const invoke = invoker({ likes: [{ postId: P, liked: true, likeCount: 3, nodeId: N, space: 'public' }, 'junk', { postId: P, likeCount: -1 }] });
    const states = await new DesktopLikeApi(invoke).listLikeStates([target, { id: 'x', nodeId: N, space: 'private' }]);
    expect(invoke).toHaveBeenCalledWith('strell_like_states', { posts: [{ nodeId: N, postId: P, space: 'public' }] });
    expect(states).toEqual([
      { id: P, liked: true, likeCount: 3, nodeId: N, space: 'public' },
      { id: P, liked: false, likeCount: 0, nodeId: '', space: '' },
    ]);
  });

  it('changes a like with its body in the command’s key order, on both roads', async () => {
    const invoke = invoker({ postId: P, liked: false, likeCount: 2, nodeId: N, space: 'public' });
    expect(await new DesktopLikeApi(invoke).setLike(target, false)).toEqual({ liked: false, likeCount: 2 });
    expect(invoke).toHaveBeenCalledWith('strell_set_like', { liked: false, nodeId: N, postId: P, space: 'public' });
    const send = sender({ likeCount: 'many' });
    expect(await new BrowserLikeApi(send).setLike(target, true)).toEqual({ liked: null, likeCount: 0 });
    expect(send).toHaveBeenCalledWith(
      '/api/strell/likes',
      { method: 'PUT', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ liked: true, nodeId: N, postId: P, space: 'public' }) },
      LIKES_UNAVAILABLE,
      LIKE_TIMEOUT_MS,
    );
  });

  it('posts the query in browser mode with the fallback sentence and the 8 s limit', async () => {
    const send = sender({ likes: [] });
    await new BrowserLikeApi(send).listLikeStates([target]);
    expect(send).toHaveBeenCalledWith('/api/strell/likes/query', expect.objectContaining({ method: 'POST' }), LIKES_UNAVAILABLE, 8_000);
  });
});
