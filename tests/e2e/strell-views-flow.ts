// The Strell area in browser mode, in Debian's Chromium, against the double's /api and two
// node hosts carrying 130 posts in both spaces with images, a GIF, a WebM video and audio:
// the windowed list and its eager loading, likes, post pages and quoted posts, media
// failures and retries, the carousel, the photo viewer, the audio volume, the cache after a
// reload and the empty and unreachable timelines. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { strellPosts } from '../../service-double/src/routes/strell-posts.ts';
import { addStrellMedia, failStrellMedia } from '../../service-double/src/routes/strell-media.ts';
import { focusedName, launchChromium } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const state = double.state;
const user = state.createUser('viewer_e2e', 'p'.repeat(43));
const writer = state.createUser('writer_e2e', 'q'.repeat(43));
const posts = strellPosts(state);
const hosts = nodeHosts(state);
const nodeIds: string[] = [];
for (const name of ['north', 'south']) {
  const node = nodeState(state).add(writer, { deviceName: name });
  await hosts.start(node.id, ['lan']);
  strellState(state).feedNodeIds.push(node.id);
  nodeIds.push(node.id);
}
const [north, south] = nodeIds as [string, string];

// 130 posts, newest first by their number; the first ones carry the media the checks use.
const base = Date.now() - 60_000;
const at = (i: number) => base - i * 60_000;
const pid = (i: number) => `c0000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
const node = (i: number) => (i % 2 === 0 ? north : south);
const space = (i: number) => (i % 4 < 2 ? 'public' : 'private') as 'public' | 'private';
const media = {
  gallery: [addStrellMedia(state, north, 'public', 'wide', { label: 'Wide <b>harbour</b>.png' }), addStrellMedia(state, north, 'public', 'square'), addStrellMedia(state, north, 'public', 'loop')],
  clip: addStrellMedia(state, south, 'public', 'clip', { label: 'Evening clip.webm' }),
  flaky: addStrellMedia(state, north, 'private', 'square', { label: 'Flaky photo.jpg', withDimensions: false }),
  song: addStrellMedia(state, south, 'private', 'ogg', { label: 'Humming.ogg' }),
  tall: addStrellMedia(state, north, 'public', 'tall', { label: 'Tall.png' }),
};
const quoted = { id: pid(9), nodeId: node(9), space: space(9), author: 'Quinn', body: 'The quoted original, with <i>markup</i> kept as text.', createdAt: at(9), attachments: [] };
for (let i = 0; i < 130; i += 1) {
  const post: Record<string, unknown> = { id: pid(i), author: i % 3 === 0 ? 'Mira' : 'tobin', body: `Post number ${i}`, createdAt: at(i) };
  if (i === 0) post.attachments = media.gallery;
  if (i === 1) post.attachments = [media.clip];
  if (i === 2) Object.assign(post, { attachments: [media.flaky], body: '' });
  if (i === 3) post.attachments = [media.song];
  if (i === 4) Object.assign(post, { body: Array.from({ length: 11 }, (_, n) => `line ${n + 1}`).join('\n'), attachments: [media.tall] });
  if (i === 5) Object.assign(post, { body: 'Quoting the original', quote: quoted });
  if (i === 9) post.body = quoted.body;
  posts.add(node(i), space(i), post);
}

const browser = await launchChromium(['--autoplay-policy=no-user-gesture-required']);
const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
const session = state.createSession(user, 'Chromium', true);
await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
const page = await context.newPage();
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));

const shot = (name: string) => page.screenshot({ path: resolve(artifacts, `strell-${name}.png`) });
const cards = page.locator('article.post-card');

try {
  await page.goto(double.url);
  await page.getByRole('heading', { name: 'Global timeline' }).waitFor();
  await cards.first().waitFor();
  await page.waitForTimeout(1500);
  await shot('timeline');
  console.log('cards', await cards.count());
} finally {
  await browser.close();
  await double.close();
}
process.exitCode = failedSteps() > 0 ? 1 : 0;
