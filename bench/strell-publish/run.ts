// A public post of four videos over a relay route (8 MiB PATCHes) against `upload_resumable`
// of the same four files alone, in Node against the double's node host; and how many feed
// snapshots the publish makes per progress record.
// Usage: npx tsx bench/strell-publish/run.ts [MiB per video] [rounds]
import { resolve } from 'node:path';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { fetch_json, type RequestOptions } from '../../frontend/lib/transport/browser.ts';
import { BrowserDovrinGateway } from '../../frontend/dovrin/DovrinGateway.ts';
import { NodeConnection } from '../../frontend/dovrin/NodeConnection.ts';
import { upload_resumable } from '../../frontend/dovrin/resumableUpload.ts';
import { FeedGateway } from '../../frontend/strell/FeedGateway.ts';
import { FeedState } from '../../frontend/strell/FeedState.ts';
import { BrowserLikeApi } from '../../frontend/strell/LikeApi.ts';
import type { PostFile, UploadProgress } from '../../frontend/strell/publish/createPost.ts';

process.env.NODE_TLS_REJECT_UNAUTHORIZED = '0';
const root = resolve(import.meta.dirname, '../..');
const size = Number(process.argv[2] ?? 64) * 1024 * 1024;
const rounds = Number(process.argv[3] ?? 3);
const double = await startServiceDouble({ port: 0, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs') });
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const strell = strellState(double.state);
const user = double.state.createUser('Bench_poster', 'p'.repeat(43));
const token = double.state.createSession(user, 'bench').token;
const owner = double.state.createUser('Bench_pool', 'q'.repeat(43));
const pool = nodes.add(owner, { deviceName: 'pool' });
await hosts.start(pool.id, ['relay']);
strell.publicNodes = [{ nodeId: pool.id, availableBytes: 64 * size }];
strell.limitBytes = 64 * size;

const send = <T = unknown>(path: string, init: RequestOptions, fallback: string, timeoutMs?: number): Promise<T> =>
  fetch_json<T>(double.url + path, { ...init, headers: { ...(init.headers ?? {}), authorization: `Bearer ${token}` } }, fallback, timeoutMs);
const dovrin = new BrowserDovrinGateway(send);
const feed = new FeedGateway(dovrin, new BrowserLikeApi(send), { publicStorage: dovrin });
const videos: PostFile[] = Array.from({ length: 4 }, (_, i) => ({
  blob: new Blob([new Uint8Array(size).fill(i + 1)]),
  id: `v${i}`,
  kind: 'video',
  mimeType: 'video/mp4',
  name: `clip-${i}.mp4`,
  size,
  width: 1920,
  height: 1080,
}));
const clear = () => {
  hosts.hosts.get(pool.id)!.items.public.clear();
  strell.committed.clear();
};

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const alone: number[] = [];
const published: number[] = [];
try {
  const bare = async () => {
    // The bare uploads need a reservation on a public node too.
    const connection = await NodeConnection.open(dovrin, pool.id);
    const reservation = await dovrin.reservePublicStorage(pool.id, 4 * size);
    const t = performance.now();
    for (const v of videos) await upload_resumable(connection, '/v1/spaces/public/files', v, () => undefined, reservation.reservationId);
    alone.push(performance.now() - t);
    await dovrin.cancelPublicStorage(reservation.reservationId);
    clear();
  };
  const post = async () => {
    const t = performance.now();
    await feed.publishPost('public', 'four videos', videos, () => undefined);
    published.push(performance.now() - t);
    clear();
  };
  // One unmeasured warm-up of each, then the order alternates so neither always goes first.
  await bare();
  await post();
  alone.length = 0;
  published.length = 0;
  for (let round = 0; round < rounds; round += 1) {
    if (round % 2 === 0) {
      await bare();
      await post();
    } else {
      await post();
      await bare();
    }
  }
  const a = median(alone);
  const p = median(published);
  console.log(`4 × ${size / 1024 / 1024} MiB over a relay route, ${rounds} rounds (median)`);
  console.log(`upload_resumable alone   ${a.toFixed(0)} ms`);
  console.log(`publishPost (public)     ${p.toFixed(0)} ms  ratio ${(p / a).toFixed(3)}`);

  // Snapshots per progress record, through the feed state.
  let records = 0;
  let snapshots = 0;
  const counting = {
    ...feed,
    listFeedPage: feed.listFeedPage.bind(feed),
    listAuthorFeedPage: feed.listAuthorFeedPage.bind(feed),
    listFeedStates: feed.listFeedStates.bind(feed),
    loadMedia: feed.loadMedia.bind(feed),
    resetSession: feed.resetSession.bind(feed),
    publicFigures: feed.publicFigures.bind(feed),
    publishPost: (target: string, text: string, files: readonly PostFile[], onProgress?: (p: UploadProgress) => void) =>
      feed.publishPost(target, text, files, (progress) => {
        records += 1;
        onProgress?.(progress);
      }),
  };
  const state = new FeedState(counting, { strellBootstrap: () => dovrin.strellBootstrap(), resetSession: () => undefined }, {
    cacheStorage: null,
    selectionStorage: null,
    createObjectUrl: () => 'blob:bench',
    onSnapshot: () => (snapshots += 1),
  });
  state.setDraft('counted');
  state.addAttachments(videos.map((v) => new File([v.blob], v.name, { type: v.mimeType })));
  snapshots = 0;
  await state.publishPost();
  console.log(`progress records ${records}, snapshots ${snapshots} (start and end included)`);
} finally {
  await double.close();
}
