// Author profiles in Debian's Chromium: a test-only page shows the real feed's posts with
// their author badges against the double's /api and a node host holding the profiles, then
// opens an author's public profile page from a badge. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync } from 'node:fs';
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
const staticDir = resolve(root, 'build/e2e-author-profiles');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
const artifacts = resolve(root, 'artifacts');
mkdirSync(artifacts, { recursive: true });
if (!existsSync(resolve(staticDir, 'index.html'))) {
  throw new Error('Build the test page first: npx vite build --config tests/e2e/author-profiles/vite.config.ts');
}

const svg = (from: string, to: string, w: number, h: number) =>
  Buffer.from(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}"><defs><linearGradient id="g"><stop offset="0" stop-color="${from}"/><stop offset="1" stop-color="${to}"/></linearGradient></defs><rect width="${w}" height="${h}" fill="url(#g)"/></svg>`,
  );

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const hosts = nodeHosts(double.state);
const strell = strellState(double.state);
const viewer = double.state.createUser('viewer_e2e', 'v'.repeat(43));
const session = double.state.createSession(viewer, 'Chromium', true);
const writer = double.state.createUser('ana_e2e', 'a'.repeat(43));
const node = nodeState(double.state).add(writer, { deviceName: 'river' });
const host = await hosts.start(node.id, ['lan']);
strell.feedNodeIds.push(node.id);

/** A profile as a save leaves it: the files in the node's public space, the pointer at the service. */
function seedProfile(username: string, doc: Record<string, unknown>, images: { avatar?: Buffer; banner?: Buffer } = {}): string {
  const user = double.state.userByName(username) ?? double.state.createUser(username, 'p'.repeat(43));
  const file = (bytes: Buffer, mimeType: string) => host.add('public', { bytes, mimeType, name: 'profile-file' }).id;
  const avatar = images.avatar ? { fileId: file(images.avatar, 'image/svg+xml'), mimeType: 'image/svg+xml', size: images.avatar.length } : null;
  const banner = images.banner ? { fileId: file(images.banner, 'image/svg+xml'), mimeType: 'image/svg+xml', size: images.banner.length } : null;
  const text = JSON.stringify({ accentColor: null, description: '', headline: '', location: '', nickname: '', pronouns: '', status: '', website: '', ...doc, avatar, banner, updatedAt: 1, version: 1 });
  const profileFileId = file(Buffer.from(text), 'application/json');
  strell.profiles.set(user.id, {
    nodeId: node.id,
    profileFileId,
    profileSize: text.length,
    avatarFileId: null,
    avatarMimeType: null,
    avatarSize: 0,
    bannerFileId: banner?.fileId ?? null,
    bannerMimeType: banner ? 'image/svg+xml' : null,
    bannerSize: banner?.size ?? 0,
    updatedAt: 1,
  });
  return profileFileId;
}

const anaDoc = seedProfile(
  'ana_e2e',
  {
    accentColor: 'ocean',
    nickname: 'Ana River',
    headline: 'Maps <b>rivers</b> by boat',
    description: 'Every bend, every bank.',
    status: 'Out rowing',
    location: 'Delta',
    pronouns: 'she/her',
    website: 'https://ana.example/rivers',
  },
  { avatar: svg('#1d4e89', '#7fb7e6', 96, 96), banner: svg('#3c71b8', '#e4b477', 600, 160) },
);
seedProfile('ben_e2e', { nickname: 'Ben', headline: 'Bakes bread' });

const posts = strellPosts(double.state);
let at = 1_800_000_000_000;
const authors = [...Array(10).fill('ana_e2e'), 'ben_e2e', 'Ben_E2E', 'nobody_e2e', 'q', 'cy'] as string[];
for (const [i, author] of authors.entries()) posts.add(node.id, 'public', { id: randomUUID(), author, body: `post ${i} by ${author}`, createdAt: (at -= 60_000) });

const browser = await launchChromium();
const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1100, height: 900 } });
await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
const page: Page = await context.newPage();
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));

const badge = (name: string) => page.getByRole('button', { name: `Open ${name}'s public profile` });
const popover = (name: string) => page.getByRole('dialog', { name: `${name}'s public profile` });
const directoryAsks = () => double.requestsTo('/api/profile/directory').map((r) => new URL(r.path, double.url).searchParams.getAll('username'));
const documentReads = () => hosts.requestsTo(node.id, `/v1/spaces/public/content/${anaDoc}`).filter((r) => r.method === 'GET').length;

try {
  await page.goto(double.url);
  await page.locator('#ready[data-ready="true"]').waitFor();
  await page.evaluate(([owner, name]) => window.harness.start(owner!, name!), [viewer.id, viewer.username]);

  await step('the posts\' five names cost one directory request and one read of each document', async () => {
    await badge('Ana River').first().locator('img').waitFor();
    await badge('Ben').first().waitFor();
    assert.equal(await badge('Ana River').count(), 10);
    assert.equal(await badge('Ben').count(), 2);
    // The viewer's own badge rendered a turn before the posts arrived: its own batch.
    assert.deepEqual(directoryAsks(), [['viewer_e2e'], ['ana_e2e', 'ben_e2e', 'nobody_e2e']]);
    assert.equal(documentReads(), 1);
    const loaded = await badge('Ana River').first().locator('img').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0);
    assert.ok(loaded, 'the avatar is shown from the node');
  });

  await step('hovering a badge shows its popover with the profile as text; leaving closes it', async () => {
    await badge('Ana River').first().hover();
    const dialog = popover('Ana River');
    await dialog.waitFor();
    await dialog.getByText('Maps <b>rivers</b> by boat').waitFor();
    assert.equal(await dialog.locator('b').count(), 0);
    for (const text of ['@ana_e2e', 'Out rowing', 'she/her', 'Delta']) await dialog.getByText(text, { exact: true }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'author-badge-popover.png') });
    await page.mouse.move(1000, 880);
    await dialog.waitFor({ state: 'detached' });
  });

  await check('focus opens the popover; names without a profile read so', async () => {
    for (const [name, initial] of [
      ['nobody_e2e', 'N'],
      ['q', 'Q'],
      ['cy', 'C'],
    ] as const) {
      await badge(name).focus();
      const dialog = popover(name);
      await dialog.getByText('No public profile yet.').waitFor();
      assert.equal((await badge(name).innerText()).trim(), initial);
      await page.keyboard.press('Tab');
      await dialog.waitFor({ state: 'detached' });
    }
    assert.equal(directoryAsks().length, 2, 'short names are never asked');
  });

  await step('a badge opens the author page with the profile and only the author\'s posts', async () => {
    await badge('Ana River').nth(3).click();
    await page.getByRole('heading', { name: 'Ana River', level: 2 }).waitFor();
    await page.getByRole('heading', { name: 'Posts by @ana_e2e' }).waitFor();
    await page.getByText('10 posts', { exact: true }).waitFor();
    const link = page.getByRole('link', { name: 'ana.example/rivers' });
    assert.deepEqual(await link.evaluate((a: HTMLAnchorElement) => [a.href, a.rel, a.target]), ['https://ana.example/rivers', 'noreferrer noopener', '_blank']);
    assert.equal(await page.getByRole('article').filter({ hasText: 'by Ben' }).count(), 0);
    const authorReads = hosts.requestsTo(node.id, '/v1/spaces/public/strell/posts').filter((r) => r.path.includes('author=ana_e2e'));
    assert.ok(authorReads.length > 0, 'the author feed asks the node for the author');
    await page.screenshot({ path: resolve(artifacts, 'public-profile-page.png'), fullPage: true });
  });

  await step('a post opens in place, "Back to profile" returns, "Scroll to top" is reachable', async () => {
    await page.getByRole('button', { name: 'Open post' }).first().click();
    const back = page.getByRole('button', { name: 'Back to profile' });
    await back.click();
    await page.getByRole('heading', { name: 'Posts by @ana_e2e' }).waitFor();
    await page.getByRole('button', { name: 'Back to timeline' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Scroll to top');
    await page.keyboard.press('Enter');
  });

  await step('back on the timeline the stored profiles answer without asking again', async () => {
    await page.getByRole('button', { name: 'Back to timeline' }).click();
    await badge('Ana River').first().locator('img').waitFor();
    assert.equal(directoryAsks().length, 2);
    assert.equal(documentReads(), 1);
  });
} finally {
  await browser.close();
  await double.close();
}

if (failedSteps() > 0) {
  console.log(`${failedSteps()} author profile check(s) failed`);
  process.exit(1);
}
console.log('author profile flow passed');
