// The Selfa profile page in browser mode against the service double and one node host: the
// first visit without a profile, the editor's checks, a save with an avatar that lands on the
// node's public space, the profile read back from the node after a reload, a second save that
// removes the avatar from the node, and the sentence when no node can take a profile.
// Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from './chromium.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';
import { check, failedSteps, step } from '../steps.ts';

const GiB = 1024 ** 3;
// A 1 × 1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const strell = strellState(double.state);
const user = double.state.createUser('Selma_e2e', 'p'.repeat(43));
const node = nodes.add(user, {
  deviceName: 'Desk server',
  quotaBytes: 8 * GiB,
  spaces: { private: { quotaBytes: 4 * GiB, usedBytes: 0 }, public: { quotaBytes: 4 * GiB, usedBytes: 0 } },
});
const host = await hosts.start(node.id, ['lan']);
strell.publicNodes = [{ nodeId: node.id, availableBytes: 2 * GiB }];

const browser = await launchChromium();

async function openAs(username: string): Promise<Page> {
  const account = [...double.state.users.values()].find((u) => u.username === username) ?? double.state.createUser(username, 'q'.repeat(43));
  const session = double.state.createSession(account, 'Chromium', true);
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"selfa","version":1}'));
  await page.goto(double.url);
  return page;
}

const publicFiles = () => [...host.items.public.values()].filter((item) => item.completed).map((item) => item.name).sort();
const editor = (page: Page) => page.getByRole('dialog', { name: 'Edit profile' });

try {
  const page = await openAs(user.username);

  await step('a user without a profile sees the page with the user name and no publishing date', async () => {
    await page.getByRole('heading', { name: 'Selfa', level: 2 }).waitFor();
    await page.getByRole('heading', { name: 'Selma_e2e', level: 3 }).waitFor();
    await page.getByText('Add a short description so people know what matters to you.').waitFor();
    await page.getByText('Not published yet').waitFor();
    await page.getByText('Make it yours').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'selfa-empty.png'), fullPage: true });
  });

  await check('the editor checks the fields in order and keeps the earlier picture on a refused one', async () => {
    await page.getByRole('button', { name: 'Edit profile' }).click();
    const dialog = editor(page);
    await dialog.waitFor();
    assert.equal(await dialog.getByRole('textbox', { name: 'Nickname' }).inputValue(), 'Selma_e2e');
    await dialog.getByRole('textbox', { name: 'Nickname' }).fill('   ');
    await dialog.getByRole('button', { name: 'Save profile' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Nickname must be 1–64 characters.' }).waitFor();
    await dialog.getByRole('textbox', { name: 'Nickname' }).fill('Selma <i>the bold</i>');
    await dialog.getByRole('textbox', { name: 'Website' }).fill('selma.example');
    await dialog.getByRole('button', { name: 'Save profile' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Website must start with https:// or http://.' }).waitFor();

    const avatarInput = dialog.locator('input[type=file]').nth(1);
    await avatarInput.setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });
    await dialog.getByRole('img', { name: 'New avatar preview' }).waitFor();
    await avatarInput.setInputFiles({ name: 'huge.png', mimeType: 'image/png', buffer: Buffer.alloc(5 * 1024 * 1024) });
    await dialog.getByRole('alert').filter({ hasText: 'Avatar must be 4 MB or smaller.' }).waitFor();
    await dialog.getByRole('img', { name: 'New avatar preview' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => (document.activeElement as HTMLElement | null)?.textContent?.trim()), 'Edit profile');
  });

  await step('a save with an avatar puts the picture and the document on the node and shows them', async () => {
    await page.getByRole('button', { name: 'Edit profile' }).click();
    const dialog = editor(page);
    await dialog.getByRole('textbox', { name: 'Nickname' }).fill('  Selma <i>the bold</i> ');
    await dialog.getByRole('textbox', { name: 'Headline' }).fill('Knitting networks');
    await dialog.getByRole('textbox', { name: 'Website' }).fill('HTTPS://Selma.Example');
    await dialog.getByRole('textbox', { name: 'Description' }).fill('I keep my notes on a desk server.');
    await dialog.getByRole('button', { name: 'Ocean' }).click();
    await dialog.locator('input[type=file]').nth(1).setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });
    await page.screenshot({ path: resolve(artifacts, 'selfa-editor.png') });
    await dialog.getByRole('button', { name: 'Save profile' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Selma <i>the bold</i>', level: 3 }).waitFor();
    await page.getByRole('link', { name: 'selma.example' }).waitFor();
    assert.equal(await page.getByRole('link', { name: 'selma.example' }).getAttribute('href'), 'https://selma.example/');
    assert.equal(await page.getByText('Not published yet').count(), 0);
    assert.deepEqual(publicFiles(), ['profile-avatar', 'quorlen-profile.json']);
    const pointer = strell.profiles.get(user.id);
    assert.equal(pointer?.nodeId, node.id);
    assert.equal(pointer?.avatarMimeType, 'image/png');
    await page.screenshot({ path: resolve(artifacts, 'selfa-saved.png'), fullPage: true });
  });

  await step('after a reload the profile and its avatar are read back from the node', async () => {
    await page.reload();
    await page.getByRole('heading', { name: 'Selma <i>the bold</i>', level: 3 }).waitFor();
    await page.getByText('Knitting networks').waitFor();
    const avatar = page.locator('.identity img.avatar');
    await avatar.waitFor();
    assert.match((await avatar.getAttribute('src')) ?? '', /^blob:/);
    assert.equal(await avatar.evaluate((img: HTMLImageElement) => img.naturalWidth), 1);
  });

  await check('removing the avatar saves a new version and deletes the replaced files from the node', async () => {
    await page.getByRole('button', { name: 'Edit profile' }).click();
    const dialog = editor(page);
    await dialog.getByRole('img', { name: 'Current avatar' }).waitFor();
    await dialog.getByRole('button', { name: 'Remove' }).click();
    assert.equal(await dialog.getByRole('img', { name: 'Current avatar' }).count(), 0);
    await dialog.getByRole('button', { name: 'Save profile' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(publicFiles(), ['quorlen-profile.json']);
    assert.equal(await page.locator('.identity img.avatar').count(), 0);
  });

  await check('without a node that can take it, the save names what is needed and the editor stays open', async () => {
    strell.publicNodes = [];
    // The page reuses the public figures it loaded in the last 15 s; a fresh page asks again.
    const fresh = await openAs(user.username);
    await fresh.getByRole('button', { name: 'Edit profile' }).click();
    const dialog = editor(fresh);
    await dialog.getByRole('button', { name: 'Save profile' }).click();
    await dialog
      .getByRole('alert')
      .filter({ hasText: 'An online Public Dovrin with available space is required to save your profile.' })
      .waitFor();
    await fresh.screenshot({ path: resolve(artifacts, 'selfa-no-node.png') });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await fresh.context().close();
    strell.publicNodes = [{ nodeId: node.id, availableBytes: 2 * GiB }];
  });

  await check('the editor keeps Tab inside the dialog', async () => {
    await page.getByRole('button', { name: 'Edit profile' }).click();
    const dialog = editor(page);
    await dialog.waitFor();
    for (let i = 0; i < 30; i += 1) {
      await page.keyboard.press('Tab');
      assert.equal(await dialog.evaluate((d) => d.contains(document.activeElement)), true);
    }
    await page.keyboard.press('Escape');
  });
  await check('a save to another node takes the kept avatar along; with the old node away it asks for the avatar again', async () => {
    const second = nodes.add(user, {
      deviceName: 'Attic server',
      quotaBytes: 8 * GiB,
      spaces: { private: { quotaBytes: 4 * GiB, usedBytes: 0 }, public: { quotaBytes: 4 * GiB, usedBytes: 0 } },
    });
    const secondHost = await hosts.start(second.id, ['lan']);
    const filesOn = (h: typeof host) => [...h.items.public.values()].filter((item) => item.completed).map((item) => item.name).sort();
    // Each save below runs on a fresh page: a page reuses the public figures it read in the last 15 s.
    async function save(fill: (dialog: ReturnType<typeof editor>) => Promise<void>, done = true): Promise<Page> {
      const fresh = await openAs(user.username);
      await fresh.getByRole('button', { name: 'Edit profile' }).click();
      const dialog = editor(fresh);
      await fill(dialog);
      await dialog.getByRole('button', { name: 'Save profile' }).click();
      if (done) await dialog.waitFor({ state: 'detached' });
      return fresh;
    }
    const chooseAvatar = (dialog: ReturnType<typeof editor>) =>
      dialog.locator('input[type=file]').nth(1).setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });

    strell.publicNodes = [{ nodeId: node.id, availableBytes: 2 * GiB }];
    await (await save(chooseAvatar)).context().close();
    assert.deepEqual(filesOn(host), ['profile-avatar', 'quorlen-profile.json']);

    // The first node is full: the profile moves, its avatar copied, the old files deleted.
    strell.publicNodes = [{ nodeId: second.id, availableBytes: 2 * GiB }];
    const moved = await save((dialog) => dialog.getByRole('textbox', { name: 'Status' }).fill('Moved to the attic'));
    assert.equal(strell.profiles.get(user.id)?.nodeId, second.id);
    assert.deepEqual(filesOn(secondHost), ['profile-avatar', 'quorlen-profile.json']);
    assert.deepEqual(filesOn(host), []);
    await moved.locator('.identity img.avatar').waitFor();
    await moved.context().close();

    // Back to the first node while the second no longer serves its files.
    strell.publicNodes = [{ nodeId: node.id, availableBytes: 2 * GiB }];
    const away = await openAs(user.username);
    await away.locator('.identity img.avatar').waitFor();
    hosts.fault({ method: 'GET', path: '/v1/spaces/public/content/*', nodeId: second.id, times: 50, status: 503 });
    await away.getByRole('button', { name: 'Edit profile' }).click();
    const dialog = editor(away);
    await dialog.getByRole('button', { name: 'Save profile' }).click();
    await dialog
      .getByRole('alert')
      .filter({ hasText: 'Your current avatar is on a Dovrin that cannot be reached. Choose the avatar again to save your profile.' })
      .waitFor();
    assert.equal(strell.profiles.get(user.id)?.nodeId, second.id);
    await chooseAvatar(dialog);
    await dialog.getByRole('button', { name: 'Save profile' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(strell.profiles.get(user.id)?.nodeId, node.id);
    assert.deepEqual(filesOn(host), ['profile-avatar', 'quorlen-profile.json']);
    await away.context().close();
    hosts.faults.length = 0;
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
