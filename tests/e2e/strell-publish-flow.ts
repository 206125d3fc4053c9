// Publishing in the Strell area in browser mode against the service double and its node
// hosts: a public post with an image, a GIF, a video, an audio file and a pasted screenshot
// (dimensions measured, upload progress over slowed chunks, renewals of a short reservation,
// the first candidate down), a refused commit that moves on to the next candidate, a failure
// kept in the open composer, a private post chosen in the storage picker and sent with
// Ctrl+Enter, the two warnings, and the dialogs' keyboard rules. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { strellPosts } from '../../service-double/src/routes/strell-posts.ts';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { focusedName, launchChromium, tabOrder } from './chromium.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';
import { check, failedSteps, step } from '../steps.ts';

const GiB = 1024 ** 3;
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const GIF = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64');

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const strell = strellState(double.state);
const posts = strellPosts(double.state);
const user = double.state.createUser('Pia_e2e', 'p'.repeat(43));
const pool = double.state.createUser('pool_owner', 'q'.repeat(43));
const spaces = (privateQuota: number, privateUsed = 0) => ({ private: { quotaBytes: privateQuota, usedBytes: privateUsed }, public: { quotaBytes: 0, usedBytes: 0 } });
const desk = nodes.add(user, { deviceName: 'Desk server', quotaBytes: 8 * GiB, spaces: spaces(4 * GiB) });
nodes.add(user, { deviceName: 'Attic box', online: false, quotaBytes: GiB, spaces: spaces(GiB) });
nodes.add(user, { deviceName: 'Full shelf', quotaBytes: GiB, spaces: spaces(1_000, 1_000) });
const down = nodes.add(pool, { deviceName: 'pool down' });
const first = nodes.add(pool, { deviceName: 'pool one' });
const second = nodes.add(pool, { deviceName: 'pool two' });
await hosts.start(desk.id, ['lan']);
await hosts.start(first.id, ['lan']);
await hosts.start(second.id, ['lan']);
await hosts.start(down.id, ['lan']);
hosts.fault({ method: 'GET', path: '*', nodeId: down.id, close: true, times: Number.MAX_SAFE_INTEGER });
const candidates = [down, first, second].map((n) => ({ nodeId: n.id, availableBytes: GiB }));
strell.publicNodes = candidates;
strell.limitBytes = GiB;

const browser = await launchChromium();
const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
const session = double.state.createSession(user, 'Chromium', true);
await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
const page: Page = await context.newPage();
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
await page.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"strell","version":1}'));

const composer = () => page.getByRole('dialog', { name: /^(Create a post|Quote post)$/ });
const newPost = () => page.getByRole('button', { name: 'Create a post' });
const storageButton = () => composer().getByRole('button', { name: /^Choose storage Dovrin, currently / });
const postsOn = (nodeId: string, space: 'private' | 'public') => posts.posts(nodeId, space);

/** Waits until the newest card of the timeline shows this text. */
async function latest(text: string): Promise<void> {
  await page.locator('article.post-card').first().locator('p.body', { hasText: text }).waitFor();
}

async function openComposer(): Promise<void> {
  await newPost().click();
  await composer().waitFor();
  await storageButton().waitFor();
}

// The composer's code comes on its own; a page that cannot fetch it says so over the feed.
const composerCode = '**/assets/PostComposer-*.js';
await page.route(composerCode, (route) => route.abort());

try {
  await page.goto(double.url);
  await newPost().waitFor();

  await step('a composer whose code does not arrive says so, closes with Escape, and opens once it arrives', async () => {
    await newPost().click();
    const standIn = page.getByRole('dialog', { name: 'Post composer' });
    await standIn.getByRole('alert').filter({ hasText: 'Post composer could not be loaded. Check the connection or the installation, then try again.' }).waitFor();
    for (const width of [1024, 1440]) {
      await page.setViewportSize({ width, height: 900 });
      await page.screenshot({ path: resolve(artifacts, `strell-composer-load-failed-${width}.png`) });
    }
    await page.setViewportSize({ width: 1280, height: 900 });
    // The first open failed: Try again fails the same way while the code is still missing.
    await standIn.getByRole('button', { name: 'Try again' }).click();
    await standIn.getByRole('alert').waitFor();
    await page.keyboard.press('Escape');
    await standIn.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Create a post');
    await page.unroute(composerCode);
    await openComposer();
    await page.keyboard.press('Escape');
    await composer().waitFor({ state: 'detached' });
  });

  await step('the composer opens with the focus in the text field and shows the Public Dovrin', async () => {
    await openComposer();
    assert.equal(await focusedName(page), 'Post text');
    assert.equal(await storageButton().getAttribute('aria-label'), 'Choose storage Dovrin, currently Public Dovrin');
    await composer().getByText('0.00 B of 1.00 GB').waitFor();
    await composer().getByText('0/4 media · 0/5 audio').first().waitFor();
    await composer().getByText('5000 characters left').waitFor();
    assert.equal(await composer().getByRole('button', { name: 'Post', exact: true }).isDisabled(), true);
    await page.screenshot({ path: resolve(artifacts, 'strell-composer-empty.png') });
  });

  await check('a click on the backdrop shakes the dialog, or under reduced motion focuses it, and never closes it', async () => {
    await page.evaluate(() => {
      const shakes: string[] = [];
      (window as unknown as { shakes: string[] }).shakes = shakes;
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (this: Element, frames, options) {
        shakes.push(JSON.stringify({ frames, options }));
        return animate.call(this, frames, options);
      };
    });
    await page.mouse.click(20, 880);
    const shakes = await page.evaluate(() => (window as unknown as { shakes: string[] }).shakes.map((t) => JSON.parse(t)));
    assert.deepEqual(shakes, [
      {
        frames: [0, -8, 7, -5, 3, 0].map((x) => ({ transform: `translateX(${x}px)` })),
        options: { duration: 360, easing: 'cubic-bezier(.36,.07,.19,.97)' },
      },
    ]);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.mouse.click(20, 880);
    assert.equal(await composer().evaluate((d) => document.activeElement === d), true);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await composer().waitFor();
  });

  await check('Tab stays in the composer, and Escape closes it and gives the focus back to New post', async () => {
    for (let i = 0; i < 20; i += 1) {
      await page.keyboard.press('Tab');
      assert.equal(await composer().evaluate((d) => d.contains(document.activeElement)), true);
    }
    await page.keyboard.press('Escape');
    await composer().waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Create a post');
  });

  await step('files chosen and pasted join the draft, and a sixth medium is refused', async () => {
    await openComposer();
    const dialog = composer();
    await dialog.getByRole('textbox', { name: 'Post text' }).fill('Evening on the pier');
    const [media, audio] = [dialog.locator('input[type=file]').nth(0), dialog.locator('input[type=file]').nth(1)];
    await media.setInputFiles([
      { name: 'pier.png', mimeType: 'image/png', buffer: PNG },
      { name: 'wave.gif', mimeType: 'image/gif', buffer: GIF },
      { name: 'clip.webm', mimeType: 'video/webm', buffer: Buffer.alloc(40_000, 3) },
    ]);
    await audio.setInputFiles([{ name: 'gulls.mp3', mimeType: 'audio/mpeg', buffer: Buffer.alloc(30_000, 5) }]);
    await page.evaluate((png) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], '', { type: 'image/png' }));
      const field = document.querySelector('textarea[aria-label="Post text"]')!;
      field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, PNG.toString('base64'));
    await dialog.getByText('4/4 media · 1/5 audio').first().waitFor();
    const names = await dialog.getByRole('button', { name: /^Remove / }).evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
    assert.equal(names.length, 5);
    assert.match(names[4] ?? '', /^Remove pasted-media-\d+-1\.png$/);
    await dialog.getByText('GIF', { exact: true }).waitFor();
    assert.equal(await dialog.getByRole('textbox', { name: 'Post text' }).inputValue(), 'Evening on the pier');
    await media.setInputFiles([{ name: 'more.png', mimeType: 'image/png', buffer: PNG }]);
    await dialog.getByRole('alert').filter({ hasText: 'A post can contain up to 4 images, GIFs, or videos and 5 audio files.' }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'strell-composer-attachments.png') });
  });

  await step('the public post uploads with progress, ignores Escape, renews its reservation and lands on the second candidate', async () => {
    strell.reservationSeconds = 125;
    strell.renewals.length = 0;
    hosts.fault({ method: 'PATCH', path: '/v1/spaces/public/files/*', delayMs: 1_600, times: 4 });
    const dialog = composer();
    await dialog.getByRole('button', { name: 'Post', exact: true }).click();
    const bar = dialog.getByRole('progressbar', { name: 'Media upload progress' });
    await bar.waitFor();
    await dialog.getByRole('button', { name: 'Uploading…' }).waitFor();
    await dialog.getByText(/^Uploading pier\.png$/).waitFor();
    await page.keyboard.press('Escape');
    await dialog.getByText(/ transferred$/).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'strell-composer-uploading.png') });
    assert.equal(await dialog.isVisible(), true);
    await dialog.waitFor({ state: 'detached', timeout: 30_000 });
    assert.equal(await focusedName(page), 'Create a post');
    assert.ok(strell.renewals.length >= 1, 'a renewal during the slow upload');
    const [stored] = postsOn(first.id, 'public');
    assert.equal(stored?.body, 'Evening on the pier');
    const attachments = stored?.attachments as Array<Record<string, unknown>>;
    assert.deepEqual(attachments.map((a) => [a.kind, a.width, a.height]), [
      ['image', 1, 1],
      ['gif', 1, 1],
      ['video', 1_600, 900],
      ['audio', undefined, undefined],
      ['image', 1, 1],
    ]);
    assert.equal(strell.committed.size, 1);
    // The node that was down got no reservation.
    assert.equal([...strell.committed.keys()][0]?.startsWith(first.id), true);
    assert.equal(hosts.requestsTo(down.id).filter((r) => r.method === 'POST' || r.method === 'PATCH').length, 0);
    await latest('Evening on the pier');
  });

  await step('the figures moved by the post', async () => {
    await openComposer();
    const usage = await storageButton().textContent();
    assert.doesNotMatch(usage ?? '', /0\.00 B of/);
  });

  await step('a refused commit leaves nothing on its node and the post goes to the next candidate', async () => {
    strell.refuse.commit = 1;
    const before = [...hosts.hosts.get(first.id)!.items.public.keys()].length;
    await composer().getByRole('textbox', { name: 'Post text' }).fill('Second thoughts');
    await composer().locator('input[type=file]').nth(0).setInputFiles([{ name: 'b.png', mimeType: 'image/png', buffer: PNG }]);
    await composer().getByRole('button', { name: 'Post', exact: true }).click();
    await composer().waitFor({ state: 'detached', timeout: 20_000 });
    assert.equal([...hosts.hosts.get(first.id)!.items.public.keys()].length, before);
    assert.equal(postsOn(second.id, 'public')[0]?.body, 'Second thoughts');
  });

  await step('a post is deleted by keys through its context menu after the confirmation, and its storage released', async () => {
    const [post] = postsOn(second.id, 'public');
    assert.ok(post && strell.committed.has(`${second.id}/${String(post.id)}`));
    await latest('Second thoughts');
    // The menu key on any control of a card is the post's menu; Escape gives the focus back.
    const quoteButton = page.getByRole('article', { name: /^Post by / }).first().getByRole('button', { name: 'Quote post' });
    await quoteButton.focus();
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu', { name: 'Second thoughts' });
    await menu.waitFor();
    assert.equal((await menu.ariaSnapshot()).trim(), '- menu "Second thoughts":\n  - menuitem "Delete post"');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Quote post');
    await page.keyboard.press('ContextMenu');
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem');
    await page.keyboard.press('Enter');
    await page.getByRole('alertdialog', { name: 'Second thoughts' }).getByText('Delete this post?').waitFor();
    assert.equal(await focusedName(page), 'Delete');
    await page.keyboard.press('Enter');
    await latest('Evening on the pier');
    assert.equal(postsOn(second.id, 'public').length, 0);
    assert.equal(strell.committed.has(`${second.id}/${String(post.id)}`), false);
    assert.ok(double.requestsTo('/api/strell/public-storage/posts/').some((r) => r.method === 'DELETE'));
  });

  await step('quoting a post opens the composer with it, and the new post carries the quote', async () => {
    await page.locator('article.post-card').first().getByRole('button', { name: 'Quote post' }).click();
    const dialog = page.getByRole('dialog', { name: 'Quote post' });
    await dialog.getByRole('textbox', { name: 'Post text' }).fill('Seen from the pier');
    await dialog.getByRole('button', { name: 'Quote', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: 20_000 });
    await latest('Seen from the pier');
    const made = [first.id, second.id].flatMap((id) => postsOn(id, 'public')).find((p) => p.body === 'Seen from the pier');
    assert.equal((made?.quote as { body?: string } | undefined)?.body, 'Evening on the pier');
    await page.locator('article.post-card').first().locator('article.quote').getByText('Evening on the pier').waitFor();
  });

  await step('a failed publish keeps the composer open with the draft and says why', async () => {
    strell.refuse.reserve = 10;
    await openComposer();
    await composer().getByRole('textbox', { name: 'Post text' }).fill('This one will not go');
    await composer().getByRole('button', { name: 'Post', exact: true }).click();
    await composer().getByRole('alert').filter({ hasText: 'No public Dovrin could accept this post. Public storage is not taking reservations right now.' }).waitFor();
    assert.equal(await composer().getByRole('textbox', { name: 'Post text' }).inputValue(), 'This one will not go');
    assert.equal(await focusedName(page), 'Post text');
    await page.screenshot({ path: resolve(artifacts, 'strell-composer-error.png') });
    strell.refuse.reserve = 0;
  });

  await step('the storage picker offers usable rows only, is worked by keyboard, and sends a private post with Ctrl+Enter', async () => {
    await storageButton().click();
    const picker = page.getByRole('dialog', { name: 'Post storage' });
    await picker.waitFor();
    const row = (name: string) => picker.getByRole('radio', { name });
    assert.equal(await row('Public Dovrin, shared 1 GB reserve').isDisabled(), false);
    assert.equal(await row('Attic box, Offline').isDisabled(), true);
    assert.equal(await row('Full shelf, Private Dovrin').isDisabled(), true);
    await picker.getByText('SELECTED DOVRIN').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'strell-storage-picker.png') });
    const order = await tabOrder(page, 6);
    for (const name of ['Desk server, Private Dovrin', 'Cancel', 'Save', 'Close']) assert.ok(order.includes(name), `${name} in ${order.join(' | ')}`);
    await row('Desk server, Private Dovrin').click();
    await picker.getByText('0 B of 4.0 GB').waitFor();
    await picker.getByRole('button', { name: 'Save' }).click();
    await picker.waitFor({ state: 'detached' });
    assert.equal(await storageButton().getAttribute('aria-label'), 'Choose storage Dovrin, currently Desk server');
    assert.equal(await focusedName(page), 'Choose storage Dovrin, currently Desk server', 'the picker gives the focus back to its button');
    await composer().getByRole('textbox', { name: 'Post text' }).focus();
    await page.keyboard.press('Control+Enter');
    await composer().waitFor({ state: 'detached', timeout: 20_000 });
    assert.equal(postsOn(desk.id, 'private')[0]?.body, 'This one will not go');
    const create = hosts.requestsTo(desk.id, '/v1/strell/posts').find((r) => r.method === 'POST');
    assert.equal(create?.headers['x-tessavine-public-reservation'], undefined);
  });

  await step('with no public candidate the composer warns and will not post', async () => {
    await page.evaluate((id) => localStorage.setItem(`quorlen.strell-node.v1.${encodeURIComponent(id)}`, 'public'), user.id);
    strell.publicNodes = [];
    await page.reload();
    await openComposer();
    await composer().getByText('No writable Public Dovrin is reachable right now.').waitFor();
    await composer().getByRole('textbox', { name: 'Post text' }).fill('Nowhere to go');
    assert.equal(await composer().getByRole('button', { name: 'Post', exact: true }).isDisabled(), true);
    await page.keyboard.press('Escape');
    strell.publicNodes = candidates;
  });

  await check('an emoji goes in at the caret', async () => {
    await openComposer();
    const field = composer().getByRole('textbox', { name: 'Post text' });
    await field.fill('ab');
    await field.evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(1, 1));
    await composer().getByRole('button', { name: 'Add emoji' }).click();
    const menu = page.getByRole('menu', { name: 'Choose an emoji' });
    assert.deepEqual(await menu.getByRole('menuitem').evaluateAll((els) => els.map((e) => e.textContent)), ['🙂', '😀', '😂', '😍', '😮', '😢', '🔥', '🎉', '👍', '💡', '🌿', '✨']);
    await menu.getByRole('menuitem', { name: 'Insert 🔥' }).click();
    assert.equal(await field.inputValue(), 'a🔥b');
    assert.equal(await field.evaluate((el: HTMLTextAreaElement) => el.selectionStart), 3);
    await page.keyboard.press('Escape');
  });
} finally {
  await browser.close();
  await hosts.close();
  await double.close();
}

if (failedSteps() > 0) {
  console.log(`${failedSteps()} check(s) failed`);
  process.exit(1);
}
