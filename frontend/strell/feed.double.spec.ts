// The feed's gateways against the double's real node servers and service routes, in Node.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { resolve } from 'node:path';
import { startServiceDouble, type ServiceDouble } from '../../service-double/src/server.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { strellPosts } from '../../service-double/src/routes/strell-posts.ts';
import { fetch_json, type RequestOptions } from '../lib/transport/browser.ts';
import { BrowserDovrinGateway } from '../dovrin/DovrinGateway.ts';
import { NodeRegistry } from '../dovrin/NodeRegistry.ts';
import { FeedGateway } from './FeedGateway.ts';
import { FeedState } from './FeedState.ts';
import { BrowserLikeApi } from './LikeApi.ts';
import { post_key } from './posts.ts';

process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');

let double: ServiceDouble;
let token: string;
const ids = { up: '', down: '', half: '', mine: '' };

/** The page's browser transport, pointed at the double with the session as a bearer token. */
const send = <T = unknown>(path: string, init: RequestOptions, fallback: string, timeoutMs?: number): Promise<T> =>
  fetch_json<T>(double.url + path, { ...init, headers: { ...(init.headers ?? {}), authorization: `Bearer ${token}` } }, fallback, timeoutMs);

function gateways() {
  const dovrin = new BrowserDovrinGateway(send);
  const likes = new BrowserLikeApi(send);
  const feed = new FeedGateway(dovrin, likes);
  return { dovrin, likes, feed };
}

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
  const user = double.state.createUser('reader', 'p'.repeat(43));
  token = double.state.createSession(user, 'test').token;
  const other = double.state.createUser('writer', 'q'.repeat(43));
  const nodes = nodeState(double.state);
  const hosts = nodeHosts(double.state);
  const posts = strellPosts(double.state);
  for (const name of ['up', 'down', 'half'] as const) {
    const node = nodes.add(other, { deviceName: name });
    ids[name] = node.id;
    await hosts.start(node.id, ['lan']);
    strellState(double.state).feedNodeIds.push(node.id);
  }
  const mine = nodes.add(user, { deviceName: 'mine' });
  ids.mine = mine.id;
  await hosts.start(mine.id, ['lan']);
  for (let i = 0; i < 20; i += 1) {
    posts.add(ids.up, i % 2 ? 'public' : 'private', { id: `up-${String(i).padStart(2, '0')}`, createdAt: 1_000_000 - i * 1000 });
    posts.add(ids.half, i % 2 ? 'public' : 'private', { id: `half-${String(i).padStart(2, '0')}`, createdAt: 1_000_000 - i * 1000 - 500 });
    posts.add(ids.down, 'private', { id: `down-${i}`, createdAt: 2_000_000 });
  }
  posts.quirks.set(ids.half, { publicMissing: true });
  hosts.fault({ method: 'GET', path: '*', nodeId: ids.down, close: true, times: Number.MAX_SAFE_INTEGER });
});

afterAll(() => double.close());

describe('the feed against the double’s nodes', () => {
  it('merges three nodes with one down and one without a public posts path, and pages with the cursor', async () => {
    const { feed } = gateways();
    const seen: string[] = [];
    let cursor: string | null = null;
    let pages = 0;
    do {
      const page = await feed.listFeedPage([ids.up, ids.down, ids.half], cursor, 7);
      seen.push(...page.posts.map((p) => p.id));
      const times = page.posts.map((p) => p.createdAt);
      expect([...times].sort((a, b) => b - a)).toEqual(times);
      cursor = page.cursor;
      pages += 1;
    } while (cursor !== null && pages < 20);
    const expected = [
      ...Array.from({ length: 20 }, (_, i) => `up-${String(i).padStart(2, '0')}`),
      ...Array.from({ length: 10 }, (_, i) => `half-${String(i * 2).padStart(2, '0')}`),
    ];
    expect([...seen].sort()).toEqual(expected.sort());
    expect(pages).toBe(5);
  });

  it('reads feed states, whose hashes move with every add and delete', async () => {
    const { feed } = gateways();
    const [before, down] = await feed.listFeedStates([ids.up, ids.down]);
    expect(before!.spaces.private.postCount).toBe(10);
    expect(before!.spaces.private.stateHash).toMatch(/^[0-9a-f]{32}$/);
    expect(down!.spaces).toEqual({ private: { postCount: 0, stateHash: null }, public: { postCount: 0, stateHash: null } });
    strellPosts(double.state).add(ids.up, 'private', { id: 'extra', createdAt: 5 });
    const [added] = await feed.listFeedStates([ids.up]);
    expect(added!.spaces.private.postCount).toBe(11);
    expect(added!.spaces.private.stateHash).not.toBe(before!.spaces.private.stateHash);
    await feed.withNode(ids.up, (c) => c.json('/v1/strell/posts/extra', { method: 'DELETE' }));
    const [after] = await feed.listFeedStates([ids.up]);
    expect(after!.spaces.private).toEqual(before!.spaces.private);
    expect(after!.spaces.public).toEqual(before!.spaces.public);
  });

  it('loads one bootstrap for two refreshes started together, and takes the user’s nodes from it', async () => {
    const { dovrin, feed } = gateways();
    const registry = new NodeRegistry();
    const state = new FeedState(feed, dovrin, { cacheStorage: null, selectionStorage: null, registry });
    double.clearRequests();
    state.enter();
    await Promise.all([state.refreshNodes(), state.refreshNodes()]);
    expect(double.requestsTo('/api/strell/bootstrap')).toHaveLength(1);
    expect(registry.nodes.map((n) => n.id)).toEqual([ids.mine]);
    expect(state.snapshot.posts.length).toBe(24);
    expect(state.snapshot.storageError).toBeNull();
    state.dispose();
  });

  it('asks like states for 130 posts in a batch of 100 and a deferred one of 30, and sends a like', async () => {
    const { dovrin, feed } = gateways();
    const posts = strellPosts(double.state);
    // Like commands take UUIDs only.
    for (let i = 0; i < 130; i += 1) posts.add(ids.mine, 'public', { id: `0190f2a8-0000-7000-8000-${String(i).padStart(12, '0')}`, createdAt: 9_000_000 - i });
    strellState(double.state).feedNodeIds.push(ids.mine);
    const state = new FeedState(feed, dovrin, { cacheStorage: null, selectionStorage: null });
    state.enter();
    await state.refreshNodes();
    while (state.snapshot.hasMore) await state.loadMore();
    // The older pages' deferred queries end before the count starts: no new one for a while,
    // and time for the last answer to come back.
    const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
    for (let seen = -1; seen !== double.requestsTo('/api/strell/likes/query').length; ) {
      seen = double.requestsTo('/api/strell/likes/query').length;
      await sleep(600);
    }
    await sleep(600);
    double.clearRequests();
    const shown = state.snapshot.posts.filter((p) => p.nodeId === ids.mine);
    expect(shown).toHaveLength(130);
    state.queueLikeStates(shown, { force: true });
    const queries = () => double.requestsTo('/api/strell/likes/query').map((r) => JSON.parse(r.body.toString()).posts.length);
    await vi.waitFor(() => expect(queries()).toHaveLength(2), { timeout: 5_000 });
    expect(queries()).toEqual([100, 30]);

    const target = shown[0]!;
    expect(await state.toggleLike(target.id, post_key(target))).toBe(true);
    expect(state.snapshot.posts.find((p) => p.id === target.id)).toMatchObject({ liked: true, likeCount: 1, likePending: false });
    strellState(double.state).confirmOtherLikes = 5;
    double.clearRequests();
    expect(await state.toggleLike(target.id, post_key(target))).toBe(true);
    expect(double.requestsTo('/api/strell/likes').filter((r) => r.method === 'PUT')).toHaveLength(2);
    expect(state.snapshot.posts.find((p) => p.id === target.id)).toMatchObject({ liked: true, likeCount: 1 });
    strellState(double.state).confirmOtherLikes = 0;
    state.dispose();
  });

  it('uploads, downloads and deletes a profile file on a validated connection, without a second try', async () => {
    const { feed } = gateways();
    const hosts = nodeHosts(double.state);
    const bytes = new Uint8Array(3000).map((_, i) => i % 251);
    const file = { blob: new Blob([bytes]), name: 'avatar.png', mimeType: 'image/png', size: bytes.length };
    const id = await feed.uploadFile(ids.mine, 'private', file);
    const stored = hosts.hosts.get(ids.mine)!.items.private.get(id)!;
    expect(stored).toMatchObject({ name: 'avatar.png', mimeType: 'image/png', completed: true });
    const back = await feed.downloadFile(ids.mine, 'private', id, 'image/webp');
    expect(back.type).toBe('image/webp');
    expect(new Uint8Array(await back.arrayBuffer())).toEqual(bytes);
    hosts.requests.length = 0;
    await feed.deleteFile(ids.mine, 'private', id);
    const deletion = hosts.requestsTo(ids.mine, '/files/').find((r) => r.method === 'DELETE')!;
    expect(deletion.headers['tus-resumable']).toBe('1.0.0');
    expect(hosts.hosts.get(ids.mine)!.items.private.has(id)).toBe(false);
    // A refusal is not sent again, and reads as the node's own sentence.
    hosts.requests.length = 0;
    await expect(feed.uploadFile(ids.mine, 'public', file)).rejects.toThrow(
      'The selected Dovrin could not be reached. A public storage reservation is required.',
    );
    expect(hosts.requestsTo(ids.mine, '/v1/spaces/public/files').filter((r) => r.method === 'POST')).toHaveLength(1);
    await expect(feed.downloadFile(ids.mine, 'private', id, 'image/png')).rejects.toThrow('The selected Dovrin could not be reached. File not found.');
  });

  it('serves byte ranges of a stored file for seeking, through the stream address', async () => {
    const { feed } = gateways();
    const key = strellPosts(double.state).addFile(ids.up, 'public', Buffer.from('0123456789'), 'video/mp4');
    const { streamUrl } = await feed.loadMedia(ids.up, 'public', { id: key });
    expect(streamUrl).toContain('access_token=');
    const response = await fetch(streamUrl, { headers: { range: 'bytes=2-5' } });
    expect(response.status).toBe(206);
    expect(response.headers.get('content-range')).toBe('bytes 2-5/10');
    expect(response.headers.get('content-type')).toBe('video/mp4');
    expect(await response.text()).toBe('2345');
  });
});
