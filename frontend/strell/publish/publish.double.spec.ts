// Publishing against the double's real node servers and public storage routes, in Node.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import { startServiceDouble, type ServiceDouble } from '../../../service-double/src/server.ts';
import { nodeState } from '../../../service-double/src/routes/nodes.ts';
import { nodeHosts } from '../../../service-double/src/routes/nodeHosts.ts';
import { strellState } from '../../../service-double/src/routes/strell.ts';
import { strellPosts } from '../../../service-double/src/routes/strell-posts.ts';
import { strellPublishing } from '../../../service-double/src/routes/strell-publishing.ts';
import { fetch_json, type RequestOptions } from '../../lib/transport/browser.ts';
import { BrowserDovrinGateway } from '../../dovrin/DovrinGateway.ts';
import { FeedGateway } from '../FeedGateway.ts';
import { BrowserLikeApi } from '../LikeApi.ts';
import type { PostFile } from './createPost.ts';

process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve('build/certs');

let double: ServiceDouble;
const tokens = { me: '', other: '' };
const ids = { down: '', first: '', second: '', mine: '' };

function feedAs(who: keyof typeof tokens) {
  const send = <T = unknown>(path: string, init: RequestOptions, fallback: string, timeoutMs?: number): Promise<T> =>
    fetch_json<T>(double.url + path, { ...init, headers: { ...(init.headers ?? {}), authorization: `Bearer ${tokens[who]}` } }, fallback, timeoutMs);
  const dovrin = new BrowserDovrinGateway(send);
  return { dovrin, feed: new FeedGateway(dovrin, new BrowserLikeApi(send), { publicStorage: dovrin }) };
}

const image = (size: number): PostFile => ({ blob: new Blob([new Uint8Array(size).fill(7)]), id: 'l1', kind: 'image', mimeType: 'image/png', name: 'shot.png', size, width: 4, height: 3 });

beforeAll(async () => {
  double = await startServiceDouble({ port: 0, certDir });
  const me = double.state.createUser('poster', 'p'.repeat(43));
  const other = double.state.createUser('pool', 'q'.repeat(43));
  tokens.me = double.state.createSession(me, 'test').token;
  tokens.other = double.state.createSession(other, 'test').token;
  const nodes = nodeState(double.state);
  const hosts = nodeHosts(double.state);
  for (const name of ['down', 'first', 'second'] as const) {
    const node = nodes.add(other, { deviceName: name });
    ids[name] = node.id;
    await hosts.start(node.id, ['lan']);
  }
  const mine = nodes.add(me, { deviceName: 'mine' });
  ids.mine = mine.id;
  await hosts.start(mine.id, ['lan']);
  hosts.fault({ method: 'GET', path: '*', nodeId: ids.down, close: true, times: Number.MAX_SAFE_INTEGER });
});

beforeEach(() => {
  const s = strellState(double.state);
  s.publicNodes = [ids.down, ids.first, ids.second].map((nodeId) => ({ nodeId, availableBytes: 1 << 20 }));
  s.refuse = { reserve: 0, renew: 0, commit: 0 };
  strellPublishing(double.state).quirks.clear();
  nodeHosts(double.state).requests.length = 0;
});

afterAll(() => double.close());

describe('publishing against the double', () => {
  it('passes a node that is down, posts under a reservation, commits, and the figures count the post', async () => {
    const { feed, dovrin } = feedAs('me');
    const s = strellState(double.state);
    const before = await dovrin.publicStorage();
    const post = await feed.publishPost('public', 'hello pool', [image(3000)]);
    expect(post).toMatchObject({ nodeId: ids.first, space: 'public', body: 'hello pool', author: 'poster' });
    expect([...s.reservations.values()].filter((r) => r.userId !== '')).toHaveLength(0);
    const hosts = nodeHosts(double.state);
    expect(hosts.requestsTo(ids.down).filter((r) => r.method !== 'GET')).toEqual([]);
    const uploads = hosts.requestsTo(ids.first, '/v1/spaces/public/').filter((r) => r.method === 'POST' || r.method === 'PATCH');
    expect(uploads.length).toBe(3);
    expect(new Set(uploads.map((r) => r.headers['x-tessavine-public-reservation'])).size).toBe(1);
    const after = await dovrin.publicStorage();
    expect(after.usedBytes - before.usedBytes).toBe(3000 + 10);
    expect(strellPosts(double.state).posts(ids.first, 'public').map((p) => p.id)).toContain(post.id);
  });

  it('after a refused commit leaves nothing on the first node and publishes on the next one', async () => {
    const { feed } = feedAs('me');
    strellState(double.state).refuse.commit = 1;
    const host = nodeHosts(double.state).hosts.get(ids.first)!;
    const stored = () => host.items.public.size;
    const count = stored();
    const post = await feed.publishPost('public', 'second try', [image(100)]);
    expect(post.nodeId).toBe(ids.second);
    expect(stored()).toBe(count);
  });

  it('refuses a reply naming a file never uploaded and leaves no copy behind', async () => {
    const { feed } = feedAs('me');
    strellPublishing(double.state).quirks.set(ids.mine, { unknownMedia: true });
    await expect(feed.publishPost(ids.mine, 'private one', [image(10)])).rejects.toThrow('The selected Dovrin could not be reached. Dovrin returned unknown post media.');
    expect(nodeHosts(double.state).hosts.get(ids.mine)!.items.private.size).toBe(0);
  });

  it('refuses uploads and posts without the user’s own reservation, and deletion by someone else', async () => {
    const { feed } = feedAs('me');
    const post = await feed.publishPost('public', 'mine', []);
    const stranger = feedAs('other').feed;
    await expect(stranger.deletePost(post.nodeId, post.id, 'public')).rejects.toThrow('Only the author can delete this post.');
    await feed.deletePost(post.nodeId, post.id, 'public');
    expect(strellState(double.state).committed.has(`${post.nodeId}/${post.id}`)).toBe(false);
    await expect(feed.uploadFile(ids.first, 'public', { blob: new Blob(['x']), name: 'x', mimeType: 'x/y', size: 1 })).rejects.toThrow(
      'A public storage reservation is required.',
    );
  });
});
