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
  if (i === 5) Object.assign(post, { body: Array.from({ length: 11 }, (_, n) => `quoting ${n + 1}`).join('\n'), quote: quoted });
  // Twenty more images near the top give the media scheduler a queue to work through.
  if (i >= 10 && i < 30) post.attachments = [addStrellMedia(state, node(i), space(i), i % 2 ? 'square' : 'wide', { label: `Picture ${i}.png` })];
  if (i === 9) post.body = quoted.body;
  if (i === 6) post.quote = { ...quoted, id: pid(999), body: 'A post this feed never loaded' };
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


const postsLoaded = async () => Number((await page.locator('.post-list').getAttribute('data-posts')) ?? '0');
const status = page.locator('.list-status');
const scroller = page.locator('.timeline');
const BODIES: Record<number, RegExp> = { 4: /^line 1\n/, 5: /^quoting 1\n/ };
const card = (n: number) =>
  n === 2
    ? cards.filter({ has: page.getByRole('img', { name: 'Loading Flaky photo.jpg' }).or(page.getByText('Flaky photo.jpg')).or(page.getByRole('button', { name: /Media unavailable|Retrying media|Open Flaky/ })) }).first()
    : cards.filter({ has: page.locator('p.body', { hasText: BODIES[n] ?? new RegExp(`^Post number ${n}$`) }) }).first();
const CONTENT = /\/v1\/(files|spaces\/public\/content)\//;

async function until(what: string, test: () => Promise<boolean>, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await page.waitForTimeout(100);
  }
}

// Stream addresses carry tickets that the page renews soon (the renewal margin is 30 s), so
// revoking them on the node side lets a waiting video's address go stale.
nodeState(state).ticketSeconds = 32;
// Slow node answers keep the list's loading visible; slow content shows the media limit.
for (const id of nodeIds) posts.quirks.set(id, { slowMs: 250 });
hosts.fault({ method: 'GET', path: '/v1/spaces/public/content/*', delayMs: 250, times: Number.MAX_SAFE_INTEGER });
hosts.fault({ method: 'GET', path: '/v1/files/*', delayMs: 250, times: Number.MAX_SAFE_INTEGER });

try {
  await page.goto(double.url);
  await page.getByRole('heading', { name: 'Global timeline' }).waitFor();

  await step('without scrolling the list keeps loading to at least 120 posts, saying so politely', async () => {
    await until('the loading text', async () => (await status.textContent())?.trim() === 'Loading more posts…');
    assert.equal(await status.getAttribute('aria-live'), 'polite');
    await until('120 posts', async () => (await postsLoaded()) >= 120, 30_000);
    assert.equal(await scroller.evaluate((el) => el.scrollTop), 0);
  });

  await step('never more than 6 content requests in flight while the first screen loads', async () => {
    await page.waitForTimeout(1500);
    const spans = await page.evaluate((pattern) => {
      const re = new RegExp(pattern);
      return performance.getEntriesByType('resource').filter((e) => re.test(e.name)).map((e) => [e.startTime, (e as PerformanceResourceTiming).responseEnd]);
    }, CONTENT.source);
    assert.ok(spans.length >= 8, `content requests: ${spans.length}`);
    let most = 0;
    for (const [start] of spans) most = Math.max(most, spans.filter(([s, e]) => s! <= start! && e! > start!).length);
    assert.ok(most <= 6, `at most ${most} in flight`);
    // The double's record agrees on what was asked.
    const asked = hosts.requests.filter((r) => r.method === 'GET' && CONTENT.test(r.path)).length;
    assert.ok(asked >= spans.length - 1, `double saw ${asked}`);
  });
  for (const id of nodeIds) posts.quirks.delete(id);
  hosts.faults.splice(0);

  await step('scrolling to the end loads the rest and says the timeline begins there', async () => {
    await until('all 130 posts', async () => {
      await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
      return (await postsLoaded()) === 130;
    });
    await until('the end text', async () => (await status.textContent())?.trim() === 'You reached the beginning of this timeline.');
    const rendered = await cards.count();
    assert.ok(rendered <= 130 && rendered < 115, `rendered cards near the window: ${rendered}`);
    // Heights and media registrations are kept for the rendered cards only, not every card seen.
    const list = page.locator('.post-list');
    const measuredKept = Number(await list.getAttribute('data-measured'));
    const registeredKept = Number(await list.getAttribute('data-registered'));
    // Only cards with media register (the first 30 posts carry them), when they render.
    const withMedia = (await list.locator('.item').evaluateAll((items) => items.map((i) => Number((i as HTMLElement).dataset.key?.slice(-12))))).filter((n) => n < 30).length;
    assert.ok(measuredKept > 0 && measuredKept <= rendered, `measured ${measuredKept} for ${rendered} rendered`);
    assert.ok(registeredKept <= withMedia, `registered ${registeredKept} for ${withMedia} rendered with media`);
    await scroller.evaluate((el) => el.scrollTo({ top: 0 }));
    await card(0).waitFor();
  });

  await check('the timeline with posts', async () => {
    await page.waitForTimeout(800);
    await shot('timeline');
  });

  await step('a like changes name, pressed state and count at once', async () => {
    const like = card(1).getByRole('button', { name: 'Like post (0 likes)' });
    await like.click();
    const liked = card(1).getByRole('button', { name: 'Unlike post (1 like)' });
    await liked.waitFor({ timeout: 500 });
    assert.equal(await liked.getAttribute('aria-pressed'), 'true');
    assert.match((await liked.textContent()) ?? '', /1/);
  });

  await step('Tab reaches Refresh, New post, the media, the carousel arrow that is available and the like button', async () => {
    await page.getByRole('button', { name: 'Refresh feed' }).focus();
    const names: string[] = [];
    for (let i = 0; i < 11; i += 1) {
      await page.keyboard.press('Tab');
      names.push(await focusedName(page));
    }
    // New post, then the card's header: the author's badge and name open the author's page.
    assert.deepEqual(names.slice(0, 3), ['Create a post', "Open Mira's public profile", 'Mira'], names.join(' | '));
    assert.deepEqual(names.slice(3, 6), ['Open Wide <b>harbour</b>.png', 'Open square.jpg', 'Open loop.gif'], names.join(' | '));
    assert.ok(names.includes('Like post (0 likes)'), names.join(' | '));
    // At the row's start the previous arrow is out of the tab order: backwards from the like
    // button and Quote post the next arrow comes first, then the last picture.
    await card(0).getByRole('region', { name: 'Post media' }).evaluate((el) => el.scrollTo({ left: 0 }));
    await page.waitForTimeout(200);
    await card(0).getByRole('button', { name: 'Like post (0 likes)' }).focus();
    const back: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Shift+Tab');
      back.push(await focusedName(page));
    }
    assert.deepEqual(back, ['Quote post', 'Show next media', 'Open loop.gif']);
  });

  await step('the carousel arrows show only where there is more, at both ends', async () => {
    const gallery = card(0);
    const previous = gallery.getByRole('button', { name: 'Show previous media', includeHidden: true });
    const next = gallery.getByRole('button', { name: 'Show next media', includeHidden: true });
    await gallery.getByRole('region', { name: 'Post media' }).evaluate((el) => el.scrollTo({ left: 0 }));
    await page.waitForTimeout(200);
    await gallery.scrollIntoViewIfNeeded();
    assert.equal(await previous.isVisible(), false);
    assert.equal(await previous.isDisabled(), true);
    assert.equal(await previous.getAttribute('tabindex'), '-1');
    for (let i = 0; i < 10 && (await next.isVisible()); i += 1) {
      await next.click();
      await page.waitForTimeout(500);
    }
    assert.equal(await next.isVisible(), false);
    assert.equal(await previous.isVisible(), true);
    await shot('carousel');
    await gallery.getByRole('region', { name: 'Post media' }).evaluate((el) => el.scrollTo({ left: 0 }));
  });

  await step('an image opens the photo viewer, and Escape closes only the viewer', async () => {
    await card(0).getByRole('button', { name: 'Open square.jpg' }).click();
    const viewer = page.getByRole('dialog');
    await viewer.waitFor();
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Global timeline' }).waitFor();
  });

  await step('a collapsed post opens whole on its page, the back button focused; Escape closes it', async () => {
    await card(4).getByRole('button', { name: 'Show full post' }).click();
    await page.getByRole('heading', { name: 'Post', exact: true }).waitFor();
    assert.equal(await focusedName(page), '← Back to timeline');
    await page.locator('.post-page').getByText('line 11').waitFor();
    assert.equal(await page.locator('.post-page').getByRole('button', { name: 'Show full post' }).count(), 0);
    // New post does nothing while a post page is open.
    await page.getByRole('button', { name: 'Create a post' }).click();
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole('dialog').count(), 0);
    await page.locator('.post-page').getByText('line 11').waitFor();
    await page.getByRole('button', { name: '← Back to timeline' }).focus();
    await shot('post-page');
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'Post', exact: true }).waitFor({ state: 'detached' });
  });

  await step('a quoted post opens from a card with Enter, and from a page with the way back to it', async () => {
    const quote = card(5).getByRole('button', { name: 'Open quoted post' });
    await quote.scrollIntoViewIfNeeded();
    await shot('quote-card');
    await quote.focus();
    await page.keyboard.press('Enter');
    await page.locator('.post-page').getByText('The quoted original, with <i>markup</i> kept as text.').first().waitFor();
    assert.equal(await focusedName(page), '← Back to timeline');
    await page.keyboard.press('Escape');
    await card(5).getByRole('button', { name: 'Show full post' }).click();
    await page.locator('.post-page').getByRole('button', { name: 'Open quoted post' }).focus();
    await page.keyboard.press(' ');
    await page.getByRole('button', { name: '← Back to quoted post' }).waitFor();
    await shot('quoted-post');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: '← Back to timeline' }).waitFor();
    await page.locator('.post-page').getByText('quoting 11').waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'Post', exact: true }).waitFor({ state: 'detached' });
    // No control sits inside another: the quote is a group, opened by its own button.
    const nested = await page.evaluate(() => {
      const controls = 'button, a[href], input, select, textarea, [role=button], [role=link], [tabindex]:not([tabindex="-1"])';
      return Array.from(document.querySelectorAll(controls)).filter((el) => el.parentElement?.closest(controls)).map((el) => el.outerHTML.slice(0, 80));
    });
    assert.deepEqual(nested, []);
    assert.match(await card(5).locator('article.quote').ariaSnapshot(), /^- article "Quoted post":[\s\S]*- button "Open quoted post"/);
    // A quote of a post that is not loaded cannot open: it has no such button and takes no focus.
    const unknown = card(6).locator('article.quote');
    assert.equal(await unknown.getAttribute('aria-label'), 'Quoted post');
    assert.equal(await unknown.getByRole('button', { name: 'Open quoted post' }).count(), 0);
    assert.equal(await unknown.getAttribute('tabindex'), null);
    await unknown.click({ force: true });
    assert.equal(await page.getByRole('heading', { name: 'Post', exact: true }).count(), 0);
  });

  await check("a badge shows its popover and opens the author's page with only the author's posts; Back returns", async () => {
    const badge = card(0).getByRole('button', { name: "Open Mira's public profile" });
    await badge.hover();
    await page.getByRole('dialog', { name: "Mira's public profile" }).getByText('No public profile yet.').waitFor();
    await badge.click();
    await page.getByRole('heading', { name: 'Posts by @mira' }).waitFor();
    const shown = page.locator('.profile-area article.post-card');
    await shown.first().waitFor();
    const authors = await shown.evaluateAll((list) => list.map((a) => a.getAttribute('aria-label')));
    assert.ok(authors.length > 0 && authors.every((a) => a === 'Post by Mira'), authors.join(' | '));
    await shot('author-page');
    // Quote post works on the author's page too, and opens the composer with that post.
    const quote = shown.first().getByRole('button', { name: 'Quote post' });
    assert.equal(await quote.isDisabled(), false);
    await quote.click();
    const composer = page.getByRole('dialog', { name: 'Quote post' });
    await composer.waitFor();
    await composer.getByRole('button', { name: 'Close post composer' }).click();
    await composer.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Back to timeline' }).click();
    await page.getByRole('heading', { name: 'Global timeline' }).waitFor();
  });

  await step('a medium failing twice shows the error, and Retry loads it', async () => {
    // The flaky photo declares no size, so it is measured, fails, is retried once and fails again.
    failStrellMedia(state, north, 'private', media.flaky.id, { times: Number.MAX_SAFE_INTEGER });
    await page.reload();
    const flaky = card(2);
    const retry = flaky.getByRole('button', { name: 'Media unavailable · Retry' });
    await retry.waitFor({ timeout: 15_000 });
    await retry.scrollIntoViewIfNeeded();
    await shot('media-error');
    hosts.faults.splice(0);
    await retry.click();
    await flaky.getByRole('button', { name: 'Open Flaky photo.jpg' }).waitFor();
    const size = await flaky.locator('img').evaluate((img) => [(img as HTMLImageElement).naturalWidth, (img as HTMLImageElement).naturalHeight]);
    assert.deepEqual(size, [400, 300]);
  });

  await step('a video whose address went stale plays after the automatic retry', async () => {
    // The page renews a ticket 30 s before its end; once every ticket is past that point, the
    // retry asks for a fresh one, which the node still accepts.
    await until('every ticket due for renewal', async () => {
      const ends = [...nodeState(state).tickets.values()].map((t) => t.expiresAt);
      return Date.now() / 1000 > Math.max(0, ...ends) - 30 + 0.5;
    });
    for (const ticket of nodeState(state).tickets.values()) ticket.expiresAt = 0;
    const video = card(1).locator('video');
    await video.waitFor();
    await video.evaluate((v) => void (v as HTMLVideoElement).play().catch(() => undefined));
    await until('the video playing', () => card(1).locator('video').evaluate((v) => !(v as HTMLVideoElement).paused && (v as HTMLVideoElement).currentTime > 0));
    const refused = hosts.requests.filter((r) => r.path.includes(encodeURIComponent(media.clip.id)) && r.path.includes('access_token'));
    assert.ok(refused.length >= 2, `clip requests: ${refused.length}`);
  });

  await step('the audio volume is stored under its key when the slider is released', async () => {
    const player = card(3).getByRole('region', { name: 'Audio Humming.ogg' });
    // Every control of the player lies inside the card, at 1024 px as at 1280.
    for (const width of [1024, 1280]) {
      await page.setViewportSize({ width, height: 900 });
      await player.scrollIntoViewIfNeeded();
      await page.waitForTimeout(300);
      const edges = await card(3).evaluate((article) => {
        const right = article.getBoundingClientRect().right;
        const player = article.querySelector('.audio-player')!;
        return { card: right, parts: [player, ...player.querySelectorAll('button, input, .time')].map((el) => el.getBoundingClientRect().right) };
      });
      assert.ok(Math.max(...edges.parts) <= edges.card - 8, `${width} px: ${JSON.stringify(edges)}`);
    }
    await shot('audio-card');
    await player.getByRole('slider', { name: 'Volume' }).fill('0.35');
    assert.equal(await page.evaluate(() => localStorage.getItem('quorlen.strell.audio-volume')), '0.35');
  });

  await step('after a reload the cached posts show while the nodes hold their first answers back', async () => {
    await page.waitForTimeout(1000);
    for (const id of nodeIds) hosts.fault({ method: 'GET', path: '/v1/*', nodeId: id, delayMs: 4000, times: Number.MAX_SAFE_INTEGER });
    await page.reload();
    await card(0).waitFor({ timeout: 2500 });
    hosts.faults.splice(0);
  });

  await step('a post removed on its node and refetched closes its page', async () => {
    await card(5).getByRole('button', { name: 'Show full post' }).click();
    await page.locator('.post-page').getByRole('button', { name: 'Open quoted post' }).click();
    await page.getByRole('button', { name: '← Back to quoted post' }).waitFor();
    posts.remove(node(9), space(9), pid(9));
    await page.getByRole('button', { name: 'Refresh feed' }).click();
    await page.getByRole('button', { name: '← Back to timeline' }).waitFor();
    posts.remove(node(5), space(5), pid(5));
    await page.getByRole('button', { name: 'Refresh feed' }).click();
    await page.getByRole('heading', { name: 'Post', exact: true }).waitFor({ state: 'detached' });
  });

  await step('an older page that fails is not asked for again until a scroll, a back-off or Refresh', async () => {
    const other = state.createUser('retry_e2e', 's'.repeat(43));
    const retryContext = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
    await retryContext.addCookies([{ name: 'quorlen_session', value: state.createSession(other, 'Chromium', true).token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
    // First the newest page comes and older ones wait, so the cache holds fewer than 120
    // posts with more to load; then the page restarts with every node out of reach.
    let mode: 'hold' | 'offline' | 'open' = 'hold';
    let older = 0;
    await retryContext.route(/\/v1\//, (route) => {
      if (mode === 'open') return route.continue();
      if (mode === 'offline') {
        older += 1;
        return route.abort('connectionrefused');
      }
      if (/\/strell\/posts\?.*cursor=/.test(route.request().url())) return;
      return route.continue();
    });
    const retry = await retryContext.newPage();
    const list = retry.locator('.post-list');
    const count = async () => Number((await list.getAttribute('data-posts')) ?? '0');
    await retry.goto(double.url);
    await list.waitFor();
    const cachedPosts = () => retry.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('quorlen.strell-feed.')).map((k) => JSON.parse(localStorage.getItem(k)!).posts?.length ?? 0)[0] ?? 0);
    const cacheEnd = Date.now() + 10_000;
    while ((await cachedPosts()) === 0 && Date.now() < cacheEnd) await retry.waitForTimeout(100);
    mode = 'offline';
    await retry.reload();
    await list.waitFor();
    let last = -1;
    for (let stable = 0; stable < 10; ) {
      const now = await count();
      stable = now === last ? stable + 1 : 0;
      last = now;
      await retry.waitForTimeout(100);
    }
    assert.ok(last < 120, `posts shown with failing pages: ${last}`);
    // The page stays responsive and asks for an older page at most once in 1.5 s.
    const asks = async () => Number((await list.getAttribute('data-asked', { timeout: 1000 })) ?? '0');
    const mark = await asks();
    await retry.waitForTimeout(1500);
    const quiet = await asks();
    assert.ok(quiet - mark <= 1, `older pages asked for in 1.5 s while failing: ${quiet - mark} (requests ${older})`);
    assert.equal(await count(), last);
    // A scroll or the back-off asks again before long.
    await retry.locator('.timeline').evaluate((el) => el.scrollBy({ top: 200 }));
    const end = Date.now() + 10_000;
    while ((await asks()) === quiet && Date.now() < end) await retry.waitForTimeout(50);
    assert.ok((await asks()) > quiet, 'asked again');
    // Once the nodes answer, Refresh brings paging back.
    mode = 'open';
    await retry.getByRole('button', { name: 'Refresh feed' }).click();
    const until120 = Date.now() + 30_000;
    while ((await count()) < 120 && Date.now() < until120) await retry.waitForTimeout(200);
    assert.ok((await count()) >= 120, `posts after Refresh: ${await count()}`);
    await retryContext.close();
  });

  await step('with every node down the timeline says none could be reached', async () => {
    for (const id of nodeIds) hosts.fault({ method: 'GET', path: '*', nodeId: id, close: true, times: Number.MAX_SAFE_INTEGER });
    await page.reload();
    await page.getByRole('alert').filter({ hasText: 'No Strell Dovrin could be reached from this network.' }).waitFor({ timeout: 20_000 });
    hosts.faults.splice(0);
  });

  await check('the empty timeline', async () => {
    const other = state.createUser('empty_e2e', 'r'.repeat(43));
    const emptyContext = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
    await emptyContext.addCookies([{ name: 'quorlen_session', value: state.createSession(other, 'Chromium', true).token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
    const feedNodes = strellState(state).feedNodeIds.splice(0);
    const empty = await emptyContext.newPage();
    await empty.goto(double.url);
    await empty.getByRole('heading', { name: 'The global feed is quiet' }).waitFor();
    await empty.screenshot({ path: resolve(artifacts, 'strell-empty.png') });
    strellState(state).feedNodeIds.push(...feedNodes);
    await emptyContext.close();
  });
} finally {
  await browser.close();
  await double.close();
}
process.exitCode = failedSteps() > 0 ? 1 : 0;
