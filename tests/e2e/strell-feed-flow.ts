// The feed state in Debian's Chromium: a test-only page built of the real modules drives the
// feed against the double's /api and two of its node hosts, the cache going through the
// browser's idle callbacks and local storage and coming back after a reload.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { strellPosts } from '../../service-double/src/routes/strell-posts.ts';
import { launchChromium } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';

const root = resolve(import.meta.dirname, '../..');
const staticDir = resolve(root, 'build/e2e-strell-feed');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
if (!existsSync(resolve(staticDir, 'index.html'))) {
  throw new Error('Build the test page first: npx vite build --config tests/e2e/strell-feed/vite.config.ts');
}

/** Runs a script in the page; `args` arrives as the constant ARGS, the feed as F. */
async function inPage<T>(page: Page, script: string, args: unknown = null): Promise<T> {
  return page.evaluate(`(async () => { const ARGS = ${JSON.stringify(args)}; const F = window.feed; ${script} })()`) as Promise<T>;
}

const SHOWN = `return F.state.snapshot.posts.map((p) => ({ key: p.space + ':' + p.nodeId + ':' + p.id, createdAt: p.createdAt, liked: p.liked, likeCount: p.likeCount }));`;
type Shown = Array<{ key: string; createdAt: number; liked: boolean; likeCount: number }>;

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const user = double.state.createUser('feed_e2e', 'p'.repeat(43));
const session = double.state.createSession(user, 'Chromium', true);
const writer = double.state.createUser('writer_e2e', 'q'.repeat(43));
const posts = strellPosts(double.state);
const nodeIds: string[] = [];
for (const name of ['north', 'south']) {
  const node = nodeState(double.state).add(writer, { deviceName: name });
  await nodeHosts(double.state).start(node.id, ['lan']);
  strellState(double.state).feedNodeIds.push(node.id);
  nodeIds.push(node.id);
}
const [north, south] = nodeIds as [string, string];
// Equal times across nodes and spaces test the tie rule; 60 posts in all need three pages.
// Post ids are UUIDs (the like commands take no other) whose first group names the node and
// space, so their text order is: south public, south private, north public, north private.
const CODE = { 'n-pr': 'a1', 'n-pu': 'a2', 's-pr': 'b1', 's-pu': 'b2' } as const;
const pid = (code: keyof typeof CODE, i: number) => `${CODE[code]}000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
for (let i = 0; i < 15; i += 1) {
  const at = 1_800_000_000_000 - Math.floor(i / 2) * 60_000;
  posts.add(north, 'private', { id: pid('n-pr', i), createdAt: at, body: `north private ${i}` });
  posts.add(north, 'public', { id: pid('n-pu', i), createdAt: at, body: `north public ${i}` });
  posts.add(south, 'private', { id: pid('s-pr', i), createdAt: at - 1, body: `south private ${i}` });
  posts.add(south, 'public', { id: pid('s-pu', i), createdAt: at, body: `south public ${i}` });
}

const browser = await launchChromium();
const context = await browser.newContext({ ignoreHTTPSErrors: true });
await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
const page = await context.newPage();
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));

async function open(): Promise<void> {
  await page.goto(double.url);
  await page.locator('#ready[data-ready="true"]').waitFor();
}

try {
  await open();

  await step('the first page merges both nodes and spaces, newest first, ties by the larger id', async () => {
    const shown = await inPage<Shown>(page, `F.start(ARGS); F.state.enter(); await F.state.refreshNodes(); ${SHOWN}`, user.id);
    assert.equal(shown.length, 24);
    for (let i = 1; i < shown.length; i += 1) {
      const [a, b] = [shown[i - 1]!, shown[i]!];
      const [ida, idb] = [a.key.split(':')[2]!, b.key.split(':')[2]!];
      assert.ok(a.createdAt > b.createdAt || (a.createdAt === b.createdAt && ida > idb), `${a.key} before ${b.key}`);
    }
    assert.deepEqual(shown.slice(0, 7).map((p) => p.key.split(':')[2]), [pid('s-pu', 1), pid('s-pu', 0), pid('n-pu', 1), pid('n-pu', 0), pid('n-pr', 1), pid('n-pr', 0), pid('s-pr', 1)]);
  });

  await step('paging with the cursor brings every post once', async () => {
    const shown = await inPage<Shown>(page, `while (F.state.snapshot.hasMore) await F.state.loadMore(); ${SHOWN}`);
    assert.equal(shown.length, 60);
    assert.equal(new Set(shown.map((p) => p.key)).size, 60);
  });

  await step('a like goes to the service and a like query confirms it', async () => {
    const target = `public:${south}:${pid('s-pu', 0)}`;
    // The deferred like queries of the older pages settle first.
    await inPage(page, `await new Promise((r) => setTimeout(r, 400));`);
    const result = await inPage<boolean>(page, `return F.state.toggleLike(ARGS.split(':')[2], ARGS);`, target);
    assert.equal(result, true);
    const puts = double.requestsTo('/api/strell/likes').filter((r) => r.method === 'PUT');
    assert.equal(puts.length, 1);
    assert.deepEqual(JSON.parse(puts[0]!.body.toString()), { liked: true, nodeId: south, postId: pid('s-pu', 0), space: 'public' });
    const shown = await inPage<Shown>(page, SHOWN);
    assert.deepEqual(shown.find((p) => p.key === target) && { liked: shown.find((p) => p.key === target)!.liked, likeCount: shown.find((p) => p.key === target)!.likeCount }, { liked: true, likeCount: 1 });
    double.clearRequests();
    await inPage(page, `await F.state.refreshNodes(true); await new Promise((r) => setTimeout(r, 300));`);
    const queries = double.requestsTo('/api/strell/likes/query');
    assert.equal(queries.length, 1);
    // A forced refresh asks again for every shown post (60, under the batch of 100).
    assert.equal(JSON.parse(queries[0]!.body.toString()).posts.length, 60);
  });

  await check('the cache is written in idle time and shows the feed at once after a reload', async () => {
    const idle = await inPage<boolean>(page, `return F.hasIdleCallbacks;`);
    assert.equal(idle, true);
    const key = `quorlen.strell-feed.v1.${encodeURIComponent(user.id)}`;
    const stored = await inPage<{ posts: number; hasMore: boolean } | null>(page, `
      for (let i = 0; i < 50 && !localStorage.getItem(ARGS); i++) await new Promise((r) => setTimeout(r, 50));
      const r = JSON.parse(localStorage.getItem(ARGS) ?? 'null'); return r && { posts: r.posts.length, hasMore: r.hasMore };`, key);
    assert.deepEqual(stored, { posts: 60, hasMore: false });
    await open();
    // The bootstrap is held back: what shows first comes from the cache alone.
    double.script('GET', '/api/strell/bootstrap', { status: 200, body: '{"nodes":[],"nodeIds":[]}', headers: { 'content-type': 'application/json' }, delayMs: 1500 });
    const early = await inPage<Shown>(page, `F.start(ARGS); F.state.enter(); await new Promise((r) => setTimeout(r, 50)); ${SHOWN}`, user.id);
    assert.equal(early.length, 60);
    assert.equal(early.find((p) => p.key === `public:${south}:${pid('s-pu', 0)}`)?.liked, true);
    await inPage(page, `await F.state.refreshNodes();`);
  });

  await check('a post deleted on a node is gone after the next refresh', async () => {
    await open();
    await inPage(page, `F.start(ARGS); F.state.enter(); await F.state.refreshNodes(); while (F.state.snapshot.hasMore) await F.state.loadMore();`, user.id);
    posts.remove(north, 'public', pid('n-pu', 14));
    const shown = await inPage<Shown>(page, `await F.state.refreshNodes(); ${SHOWN}`);
    assert.equal(shown.some((p) => p.key.endsWith(`:${pid('n-pu', 14)}`)), false);
    assert.equal(shown.length, 59);
  });
} finally {
  await browser.close();
  await double.close();
}

if (failedSteps() > 0) {
  console.log(`${failedSteps()} feed flow check(s) failed`);
  process.exit(1);
}
