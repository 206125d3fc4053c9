// A new user's first hour in browser mode, in Debian's Chromium, against the double exactly as
// the run command starts it (its own process, --demo, nothing set up by the test) plus the
// superadmin switch: two new users register, find each other by a name with capitals, send
// Pelta messages both ways while each shows the other online, publish a public post, chat in
// the free public space, and save a profile on the node each account was given. Screenshots go
// to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { startRunDouble } from '../../service-double/testing/runDouble.ts';
import { launchChromium } from './chromium.ts';
import { failedSteps, step } from '../steps.ts';
import { artifacts, certDir } from './flowFolders.ts';

const WREN = 'Wren_first';
const AUDITOR = 'Auditor_two';
const PASSWORD = 'first hour pass 1';

const double = await startRunDouble(certDir, ['--demo', '--superadmin', WREN]);
const browser: Browser = await launchChromium();
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `first-hour-${name}.png`) });

async function register(username: string, width: number): Promise<Page> {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width, height: 800 } });
  const page = await context.newPage();
  pages.push(page);
  page.on('pageerror', (e) => console.log(`page error (${username}): ${e.message}`));
  await page.goto(double.url);
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill(username);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByLabel('Confirm password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('heading', { name: 'Strell', level: 2 }).waitFor();
  return page;
}

// The areas are tabs of the bar; Selfa and Harnwick are buttons at its end.
const openArea = (page: Page, name: string) =>
  name === 'Selfa' ? page.getByRole('button', { name, exact: true }).click() : page.locator(`label[data-area="${name.toLowerCase()}"]`).click();
const chatHeader = (page: Page, peer: string) => page.getByRole('region', { name: `Conversation with ${peer}` });

const pages: Page[] = [];
try {
  let wren!: Page;
  let auditor!: Page;

  await step('two new users register; the one named by --superadmin has Harnwick at once', async () => {
    wren = await register(WREN, 1440);
    auditor = await register(AUDITOR, 1024);
    await wren.getByRole('button', { name: 'Harnwick', exact: true }).waitFor();
    assert.equal(await auditor.getByRole('button', { name: 'Harnwick', exact: true }).count(), 0);
  });

  await step('a search typed with capitals finds the name, online; a Pelta message goes out', async () => {
    await openArea(wren, 'Pelta');
    await wren.getByRole('searchbox', { name: 'Search users' }).fill('Auditor_T');
    const found = wren.getByRole('list', { name: 'People' }).getByRole('button', { name: new RegExp(AUDITOR) });
    await found.getByText('Online', { exact: true }).waitFor();
    await found.click();
    await chatHeader(wren, AUDITOR).getByText('Online now').waitFor();
    await wren.getByText('Dovrin ready').first().waitFor();
    await wren.getByRole('textbox', { name: 'Message' }).fill('Hello from Wren');
    await wren.getByRole('button', { name: 'Send message' }).click();
    // The mark is read out by its hidden text.
    await wren
      .locator('.bubble', { hasText: 'Hello from Wren' })
      .getByText(/^(Delivered to the recipient device|Read)$/)
      .waitFor({ state: 'attached', timeout: 20_000 });
    assert.equal(await wren.getByRole('alert').count(), 0);
  });

  await step('the other side gets it, shows the sender online and answers; the answer arrives', async () => {
    await openArea(auditor, 'Pelta');
    const row = auditor.getByRole('list', { name: 'Conversations' }).getByRole('button', { name: new RegExp(WREN) });
    await row.getByText('Hello from Wren').waitFor({ timeout: 20_000 });
    await row.click();
    await chatHeader(auditor, WREN).getByText('Online now').waitFor();
    await auditor.getByRole('textbox', { name: 'Message' }).fill('Hello back from the auditor');
    await auditor.getByRole('button', { name: 'Send message' }).click();
    await wren.locator('.bubble', { hasText: 'Hello back from the auditor' }).waitFor({ timeout: 20_000 });
    await chatHeader(wren, AUDITOR).getByText('Online now').waitFor();
    await shot(wren, 'pelta-1440');
    await shot(auditor, 'pelta-1024');
  });

  await step('a public Strell post is published and shows in the feed', async () => {
    await openArea(wren, 'Strell');
    await wren.getByRole('button', { name: 'Create a post' }).click();
    const composer = wren.getByRole('dialog', { name: 'Create a post' });
    await composer.getByText(/ of 1\.00 GB$/).first().waitFor();
    await composer.getByRole('textbox', { name: 'Post text' }).fill('First post of the first hour');
    await composer.getByRole('button', { name: 'Post', exact: true }).click();
    await composer.waitFor({ state: 'detached', timeout: 20_000 });
    await wren.locator('article.post-card', { hasText: 'First post of the first hour' }).first().waitFor({ timeout: 20_000 });
    await shot(wren, 'strell-1440');
  });

  await step('the free public space is created and its room takes a message', async () => {
    await openArea(wren, 'Sarnet');
    await wren.getByRole('button', { name: 'Create a Space' }).first().click();
    const form = wren.locator('form[aria-labelledby=create-space-title]');
    await form.getByText('Shared storage pool · up to 1 GB').waitFor();
    await form.getByRole('textbox', { name: 'Space name' }).fill('First hour club');
    await form.getByRole('button', { name: 'Create Space' }).click();
    await wren.getByRole('heading', { name: 'First hour club', level: 2 }).waitFor();
    const field = wren.getByRole('textbox', { name: 'Message #general' });
    await field.fill('Welcome to the club');
    await field.press('Enter');
    await wren.getByText('Welcome to the club', { exact: true }).waitFor();
    assert.equal(await wren.getByRole('alert').count(), 0);
  });

  await step('the other user joins with the invite code, chats there, and each shows the other online', async () => {
    await wren.getByRole('button', { name: 'Space settings' }).click();
    await wren.getByRole('navigation', { name: 'Space settings' }).getByRole('button', { name: 'Invites', exact: true }).click();
    const code = (await wren.locator('strong.code').first().textContent())!.trim();
    assert.match(code, /^SRN-[A-Z0-9]{5}-[A-Z0-9]{5}$/);
    await wren.getByRole('button', { name: 'Close settings' }).click();

    await openArea(auditor, 'Sarnet');
    await auditor.getByRole('button', { name: 'Join with code' }).click();
    await auditor.getByRole('textbox', { name: 'Invite code' }).fill(code);
    await auditor.getByRole('button', { name: 'Join Space' }).click();
    await auditor.getByRole('heading', { name: 'First hour club', level: 2 }).waitFor();
    await auditor.getByText('Welcome to the club', { exact: true }).waitFor();
    const field = auditor.getByRole('textbox', { name: 'Message #general' });
    await field.fill('Glad to be here');
    await field.press('Enter');
    // The owner's open room shows it within one poll.
    await wren.getByText('Glad to be here', { exact: true }).waitFor({ timeout: 15_000 });
    // The member list shows from 1 120 px on.
    await auditor.setViewportSize({ width: 1280, height: 800 });
    await auditor.getByRole('complementary', { name: 'Space members' }).getByText('Online — 2').waitFor();
    await shot(auditor, 'sarnet-1280');
    await auditor.setViewportSize({ width: 1024, height: 800 });
    // The owner's member list was read before the other joined: opening the area again reads it anew.
    await openArea(wren, 'Strell');
    await openArea(wren, 'Sarnet');
    await wren.getByRole('button', { name: 'Open First hour club' }).click();
    await wren.getByRole('complementary', { name: 'Space members' }).getByText('Online — 2').waitFor();
    await wren.getByText('Glad to be here', { exact: true }).waitFor();
    await shot(wren, 'sarnet-1440');
    await shot(auditor, 'sarnet-1024');
  });

  await step('each saves a Selfa profile on the node the account came with; a reload reads it back', async () => {
    for (const [page, nickname, width] of [[wren, 'Wren of the first hour', 1440], [auditor, 'The auditor', 1024]] as const) {
      await openArea(page, 'Selfa');
      await page.getByRole('heading', { name: 'Selfa', level: 2 }).waitFor();
      await page.getByText('Not published yet').waitFor();
      await page.getByRole('button', { name: 'Edit profile' }).click();
      const dialog = page.getByRole('dialog', { name: 'Edit profile' });
      await dialog.getByRole('textbox', { name: 'Nickname' }).fill(nickname);
      await dialog.getByRole('button', { name: 'Save profile' }).click();
      await dialog.waitFor({ state: 'detached', timeout: 20_000 });
      await page.getByRole('heading', { name: nickname, level: 3 }).waitFor();
      assert.equal(await page.getByText('Not published yet').count(), 0);
      await shot(page, `selfa-${width}`);
      await page.reload();
      await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
      if ((await page.getByRole('heading', { name: 'Selfa', level: 2 }).count()) === 0) await openArea(page, 'Selfa');
      await page.getByRole('heading', { name: nickname, level: 3 }).waitFor({ timeout: 20_000 });
    }
  });
} catch {
  // the step has reported the failure; the screens show where it stood
  for (const [i, page] of pages.entries()) await shot(page, `failed-${i + 1}`);
} finally {
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) {
  console.log(double.output());
  process.exit(1);
}
