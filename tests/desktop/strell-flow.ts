// The Strell feed in the real client through WebDriver, against its own service double and
// two feed nodes. Entering the area makes the frame's feed ask by itself; the page's feed
// modules, injected into the web view (the timeline views that would show the feed come
// later), then read the bootstrap and the like states through the native commands; the cache record is written through the timer fallback (the web view has no idle
// callbacks) and survives a restart; a like change goes through its command, and a refusal
// reads as its own sentence.
//   strell-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { strellPosts } from '../../service-double/src/routes/strell-posts.ts';
import { until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { register, signedInAt } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: strell-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_feed', password: 'desktop pass 3' };
const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-strell',
});
const double = desktop.double;
const DESKTOP_AGENT = /^Quorlen\/0\.1 desktop/;

/** Runs an asynchronous script in the page; it ends with the script's value. */
async function inPage<T>(script: string, args: unknown = null): Promise<T> {
  const driver = desktop.running();
  await driver.manage().setTimeouts({ script: 60_000 });
  const outcome = await driver.executeAsyncScript<{ ok?: T; error?: string }>(
    `const done = arguments[arguments.length - 1]; const ARGS = arguments[0];
     (async () => { ${script} })().then((ok) => done({ ok }), (e) => done({ error: String(e && e.message || e) }));`,
    args,
  );
  if (outcome.error !== undefined) throw new Error(outcome.error);
  return outcome.ok as T;
}

// Two public nodes of another user carry the feed. Post ids are UUIDs, as the like
// commands require.
const postIds = new Map<string, string>();
const writer = double.state.createUser('writer_desk', 'q'.repeat(43));
const posts = strellPosts(double.state);
for (const name of ['north', 'south']) {
  const node = nodeState(double.state).add(writer, { deviceName: name });
  await nodeHosts(double.state).start(node.id, ['lan']);
  strellState(double.state).feedNodeIds.push(node.id);
  for (let i = 0; i < 6; i += 1) {
    postIds.set(`${name}-${i}`, randomUUID());
    posts.add(node.id, i % 2 ? 'public' : 'private', { id: postIds.get(`${name}-${i}`)!, author: 'writer_desk', body: `${name} ${i}`, createdAt: 1_800_000_000_000 - i * 1000 });
  }
}

let cacheKey = '';
const readRecord = () => inPage<{ posts: number; savedAt: number } | null>(
  `const r = JSON.parse(localStorage.getItem(ARGS) ?? 'null'); return r && { posts: r.posts.length, savedAt: r.savedAt };`,
  cacheKey,
);

const FEED_SCRIPT = readFileSync(resolve(root, 'build/desktop-strell-feed/strell-feed.js'), 'utf8');
let userId = '';

/** The page's feed modules in the web view, the feed over the desktop gateways. */
async function startFeed(): Promise<void> {
  await desktop.running().executeScript(FEED_SCRIPT);
  await inPage(`const s = window.feed.start(ARGS, true); s.enter(); await s.refreshNodes();`, userId);
}

try {
  await step('the feed reads the bootstrap and the like states through the commands', async () => {
    const driver = await desktop.launch();
    await register(driver, credentials);
    await signedInAt(driver, 'Strell');
    const user = [...double.state.users.values()].find((u) => u.username === credentials.username)!;
    userId = user.id;
    cacheKey = `quorlen.strell-feed.v1.${encodeURIComponent(user.id)}`;
    // The frame's own feed: entering the area asks the service and the nodes by itself.
    await until(driver, 'the area\'s own like-state query', async () => double.requestsTo('/api/strell/likes/query').length > 0);
    await until(driver, 'the area\'s own cache record', async () => ((await readRecord())?.posts ?? 0) === 12);
    double.clearRequests();
    await startFeed();
    const seen = await inPage<{ posts: number; error: string | null }>(`const s = window.feed.state.snapshot; return { posts: s.posts.length, error: s.storageError };`);
    assert.deepEqual(seen, { posts: 12, error: null });
    await desktop.screenshot('desktop-strell-entered.png');
    await until(driver, 'the like-state query', async () => double.requestsTo('/api/strell/likes/query').length > 0);
    const boot = double.requestsTo('/api/strell/bootstrap');
    assert.ok(boot.length >= 1);
    for (const request of boot) assert.match(request.headers['user-agent'] ?? '', DESKTOP_AGENT);
    const query = double.requestsTo('/api/strell/likes/query').at(-1)!;
    assert.match(query.headers['user-agent'] ?? '', DESKTOP_AGENT);
    assert.equal(JSON.parse(query.body.toString()).posts.length, 12);
  });

  await step('the cache record is written through the timer fallback', async () => {
    const driver = desktop.running();
    assert.equal(await inPage<string>(`return typeof requestIdleCallback;`), 'undefined');
    await until(driver, 'the cache record', async () => ((await readRecord())?.posts ?? 0) === 12);
  });

  await step('the record is still there after a restart and shows the feed before any answer', async () => {
    const before = await readRecord();
    await desktop.quit();
    const driver = await desktop.launch();
    await signedInAt(driver, 'Strell');
    const after = await readRecord();
    assert.equal(after?.posts, 12);
    assert.ok(after!.savedAt >= before!.savedAt);
    double.script('GET', '/api/strell/bootstrap', { status: 200, body: '{"nodes":[],"nodeIds":[]}', headers: { 'content-type': 'application/json' }, delayMs: 3000 });
    await desktop.running().executeScript(FEED_SCRIPT);
    const early = await inPage<number>(`const s = window.feed.start(ARGS, true); s.enter(); await new Promise((r) => setTimeout(r, 100)); return s.snapshot.posts.length;`, userId);
    assert.equal(early, 12);
  });

  await step('a like goes through its command, and a refusal reads as its own sentence', async () => {
    await startFeed();
    const north = strellState(double.state).feedNodeIds[0]!;
    const liked = await inPage<{ result: boolean; liked: boolean; count: number }>(`
      const s = window.feed.state;
      const result = await s.toggleLike(ARGS.post, 'private:' + ARGS.north + ':' + ARGS.post);
      const p = s.snapshot.posts.find((x) => x.id === ARGS.post);
      return { result, liked: p.liked, count: p.likeCount };`, { north, post: postIds.get('north-0') });
    assert.deepEqual(liked, { result: true, liked: true, count: 1 });
    const put = double.requestsTo('/api/strell/likes').filter((r) => r.method === 'PUT').at(-1)!;
    assert.match(put.headers['user-agent'] ?? '', DESKTOP_AGENT);
    assert.deepEqual(JSON.parse(put.body.toString()), { liked: true, nodeId: north, postId: postIds.get('north-0'), space: 'private' });
    double.script('PUT', '/api/strell/likes', { status: 409, body: '{"error":"This post no longer takes likes."}', headers: { 'content-type': 'application/json' } });
    const refused = await inPage<{ result: boolean; liked: boolean; error: string | null }>(`
      const s = window.feed.state;
      const result = await s.toggleLike(ARGS.post, 'private:' + ARGS.north + ':' + ARGS.post);
      const p = s.snapshot.posts.find((x) => x.id === ARGS.post);
      return { result, liked: p.liked, error: s.snapshot.storageError };`, { north, post: postIds.get('north-0') });
    assert.deepEqual(refused, { result: false, liked: true, error: 'This post no longer takes likes.' });
    await desktop.quit();
  });
} finally {
  await desktop.close();
}

if (failedSteps() > 0) process.exit(1);
