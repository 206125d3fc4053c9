// The Pelta area in browser mode, in Debian's Chromium, against the double: two users in two
// browser contexts exchange a text and files over a public node, see marks and deletions
// arrive live, use the message cloud dialog; a user with 1,000 conversations and one with a
// 2,000-message conversation check the windowed lists and the scroll memory. Screenshots go
// to artifacts/.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { peltaState } from '../../service-double/src/routes/pelta.ts';
import { peltaLive } from '../../service-double/src/routes/pelta-live.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import type { DoubleUser } from '../../service-double/src/state.ts';
import { check, failedSteps, step } from '../steps.ts';
import { launchChromium, tabOrder } from './chromium.ts';
import { HTML, PDF, png, SVG, wav, webm } from './pelta-views-files.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


const double = await startServiceDouble({ port: 0, certDir, staticDir });
const pelta = peltaState(double.state);
const nodes = nodeState(double.state);
const MiB = 1024 * 1024;

const newUser = (name: string) => double.state.createUser(name, 'p'.repeat(43));
const ann = newUser('ann');
const bea = newUser('bea');

// A public node of a third user that everyone may reach, two nodes of ann's for the dialog
// and one with no private room, which the dialog leaves out.
const hostOwner = newUser('hostowner');
const publicNode = nodes.add(hostOwner, { deviceName: 'Public box' });
await nodeHosts(double.state).start(publicNode.id, ['lan']);
strellState(double.state).feedNodeIds.push(publicNode.id);
strellState(double.state).publicNodes = [{ nodeId: publicNode.id, availableBytes: 1 << 30 }];
const annPhone = nodes.add(ann, { deviceName: 'Ann phone <i>', quotaBytes: 64 * MiB, spaces: { private: { quotaBytes: 48 * MiB, usedBytes: 2 * MiB }, public: { quotaBytes: 16 * MiB, usedBytes: 0 } } });
nodes.add(ann, { deviceName: 'Cellar box', online: false, quotaBytes: 64 * MiB, spaces: { private: { quotaBytes: 32 * MiB, usedBytes: 0 }, public: { quotaBytes: 0, usedBytes: 0 } } });
nodes.add(ann, { deviceName: 'Public only', quotaBytes: 64 * MiB, spaces: { private: { quotaBytes: 0, usedBytes: 0 }, public: { quotaBytes: 64 * MiB, usedBytes: 0 } } });

/** A finished conversation as the service keeps it: delivered, read, off the stack. */
function seedMessage(sender: DoubleUser, recipient: DoubleUser, preview: string, createdAt: number): void {
  const id = randomUUID();
  pelta.messages.set(id, {
    id, seq: ++pelta.seq, senderId: sender.id, recipientId: recipient.id, nodeId: publicNode.id, preview,
    sizeBytes: 64, storage: 'public', createdAt, acknowledged: true, readAt: createdAt, stacked: false,
  });
}

// carl talks with 1,000 people.
const carl = newUser('carl');
const started = Date.now() - 2_000_000;
for (let i = 0; i < 1000; i++) seedMessage(carl, newUser(`peer${String(i).padStart(4, '0')}`), `Note <${i}>`, started + i * 1000);
// dana has a long conversation with erin (its messages live in dana's page) and a short one.
const dana = newUser('dana');
const erin = newUser('erin');
const fay = newUser('fay');
seedMessage(erin, dana, 'Message 1999', Date.now() - 60_000);
seedMessage(fay, dana, 'Hi dana', Date.now() - 120_000);

const browser: Browser = await launchChromium();
const pages: Page[] = [];

async function openAs(user: DoubleUser, theme: 'light' | 'dark' = 'light'): Promise<Page> {
  const session = double.state.createSession(user, 'Chromium', true);
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1180, height: 760 }, acceptDownloads: true });
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error (${user.username}): ${e.message}`));
  await page.addInitScript((t) => {
    localStorage.setItem('quorlen.app.v1', '{"lastSection":"pelta","version":1}');
    localStorage.setItem('quorlen.appearance.v1', JSON.stringify({ scale: 1, textScale: 1, theme: t }));
  }, theme);
  await page.goto(double.url);
  await page.getByRole('region', { name: 'Pelta messenger' }).waitFor();
  pages.push(page);
  return page;
}

const bubble = (page: Page, text: string) => page.locator('.bubble', { hasText: text });
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `pelta-${name}.png`) });
const conversations = (page: Page) => page.getByRole('list', { name: 'Conversations' });

/** Scrolls an element step by step, one step a frame, and reports the frame times' p95. */
async function scrollFrames(page: Page, selector: string, steps: number, delta: number): Promise<{ p95: number; maxRows: number }> {
  return page.evaluate(
    async ({ selector, steps, delta }) => {
      const el = document.querySelector(selector) as HTMLElement;
      const gaps: number[] = [];
      let maxRows = 0;
      let last = performance.now();
      for (let i = 0; i < steps; i++) {
        el.scrollTop += delta;
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        gaps.push(now - last);
        last = now;
        maxRows = Math.max(maxRows, el.querySelectorAll('li, [data-message-id]').length);
      }
      gaps.sort((a, b) => a - b);
      return { p95: Math.round(gaps[Math.floor(gaps.length * 0.95)] * 10) / 10, maxRows };
    },
    { selector, steps, delta },
  );
}

async function openConversation(page: Page, username: string): Promise<void> {
  await conversations(page).getByRole('button', { name: new RegExp(`^${username}\\b`) }).click();
  await page.getByRole('region', { name: `Conversation with ${username}` }).waitFor();
}

async function sendFiles(page: Page, files: { name: string; mimeType: string; buffer: Buffer }[], text = ''): Promise<void> {
  await page.locator('input[type=file]').setInputFiles(files);
  for (const f of files) await page.getByRole('button', { name: `Remove ${f.name}` }).waitFor();
  if (text) await page.getByRole('textbox', { name: 'Message' }).fill(text);
  await page.getByRole('button', { name: 'Send message' }).click();
}

try {
  const annPage = await openAs(ann);
  const beaPage = await openAs(bea, 'dark');

  await step('the empty area shows its texts and its storage', async () => {
    await annPage.getByText('Your private conversations').waitFor();
    await annPage.getByText('Search for someone to start a private conversation.').waitFor();
    await annPage.getByText('DIRECT MESSAGES').waitFor();
    assert.equal(await annPage.getByTitle('Selected storage Dovrin: Public Dovrin').textContent(), 'Public Dovrin');
    await shot(annPage, 'empty-light');
    await shot(beaPage, 'empty-dark');
  });

  await step('ann finds bea through "Search users" and sends a text with Enter', async () => {
    const search = annPage.getByRole('searchbox', { name: 'Search users' });
    await search.fill('be');
    const people = annPage.getByRole('list', { name: 'People' });
    await people.getByRole('button', { name: /bea/ }).waitFor();
    await people.getByText(/^(Online|Send a message)$/).first().waitFor();
    await shot(annPage, 'search-light');
    await search.fill('zzznobody');
    await annPage.getByText('No matching users').waitFor();
    await search.fill('bea');
    await people.getByRole('button', { name: /bea/ }).click();
    await annPage.getByText('Start a conversation with').waitFor();
    await search.fill('');
    const field = annPage.getByRole('textbox', { name: 'Message' });
    await field.fill('Hello <b>bea</b>');
    await field.press('Shift+Enter');
    await field.pressSequentially('second line');
    await field.press('Enter');
    await bubble(annPage, 'second line').waitFor();
    assert.equal(await bubble(annPage, 'second line').locator('.body').innerText(), 'Hello <b>bea</b>\nsecond line');
    assert.equal(await field.inputValue(), '');
    assert.equal(await annPage.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Message');
  });

  await step('bea sees it arrive without reloading; ann\'s mark goes "✓" then "✓✓"', async () => {
    const row = conversations(beaPage).getByRole('button', { name: /ann/ });
    await row.getByText('Hello <b>bea</b>').waitFor({ timeout: 10_000 });
    await bubble(annPage, 'second line').getByText('Delivered to the recipient device', { exact: true }).waitFor({ timeout: 10_000 });
    await openConversation(beaPage, 'ann');
    await bubble(beaPage, 'second line').waitFor();
    assert.equal(await beaPage.locator('b').count(), 0, 'outside text is never markup');
    await bubble(annPage, 'second line').getByText('Read', { exact: true }).waitFor({ timeout: 10_000 });
    assert.equal(await bubble(annPage, 'second line').locator('.mark').textContent(), '✓✓');
    // A screen reader reads the mark's meaning, never the bare "✓✓".
    const tree = await annPage.getByRole('article').filter({ hasText: 'second line' }).ariaSnapshot();
    assert.match(tree, /Read/);
    assert.doesNotMatch(tree, /✓/);
    // The arrival was announced politely on bea's side.
    assert.match(await beaPage.getByRole('region', { name: 'Pelta messenger' }).getByRole('status').filter({ hasText: 'New message from' }).textContent() ?? '', /New message from ann: Hello <b>bea<\/b> second line/);
  });

  const clip = await webm(browser);
  await step('bea sends an image, a WebM video, audio, a PDF, an HTML page and an SVG', async () => {
    await sendFiles(beaPage, [
      { name: 'pic.png', mimeType: 'image/png', buffer: png(320, 200) },
      { name: 'clip.webm', mimeType: 'video/webm', buffer: clip },
    ], 'media for you');
    await sendFiles(beaPage, [
      { name: 'tone.wav', mimeType: 'audio/wav', buffer: wav() },
      { name: 'doc.pdf', mimeType: 'application/pdf', buffer: PDF },
      { name: 'page.html', mimeType: 'text/html', buffer: HTML },
      { name: 'drawing.svg', mimeType: 'image/svg+xml', buffer: SVG },
    ], 'files for you');
    await bubble(annPage, 'media for you').waitFor({ timeout: 15_000 });
    await bubble(annPage, 'files for you').waitFor({ timeout: 15_000 });
    await annPage.getByRole('button', { name: 'Open pic.png' }).waitFor({ timeout: 15_000 });
    await annPage.getByRole('link', { name: /doc\.pdf/ }).waitFor({ timeout: 15_000 });
    await shot(annPage, 'conversation-light');
    await shot(beaPage, 'conversation-dark');
  });

  await check('the image opens in the viewer and Escape closes it', async () => {
    await annPage.getByRole('button', { name: 'Open pic.png' }).click();
    const viewer = annPage.getByRole('dialog', { name: 'pic.png' });
    await viewer.waitFor();
    assert.equal(await viewer.getByRole('img', { name: 'pic.png' }).evaluate((img: HTMLImageElement) => img.naturalWidth), 320);
    await shot(annPage, 'viewer');
    await annPage.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
  });

  await check('the WebM video plays', async () => {
    const video = annPage.locator('video[title="clip.webm"]');
    await video.waitFor({ timeout: 10_000 });
    await annPage.getByText('Preparing video…').waitFor({ state: 'detached', timeout: 10_000 });
    const playing = await video.evaluate(async (v: HTMLVideoElement) => {
      v.muted = true;
      await v.play();
      await new Promise((r) => setTimeout(r, 300));
      return { time: v.currentTime, error: v.error?.code ?? null };
    });
    assert.equal(playing.error, null);
    assert.ok(playing.time > 0, 'time advances');
  });

  await check('audio has its controls; the PDF and the HTML page download under their names and never open', async () => {
    assert.equal(await annPage.locator('audio[aria-label="tone.wav"]').getAttribute('controls'), '');
    const before = annPage.url();
    for (const name of ['doc.pdf', 'page.html']) {
      const link = annPage.getByRole('link', { name: new RegExp(name.replace('.', '\\.')) });
      assert.equal(await link.getAttribute('download'), name);
      const [download] = await Promise.all([annPage.waitForEvent('download'), link.click()]);
      assert.equal(download.suggestedFilename(), name);
      const type = await annPage.evaluate(async (href) => (await fetch(href)).headers.get('content-type'), (await link.getAttribute('href'))!);
      assert.equal(type, 'application/octet-stream');
    }
    // The SVG is shown only as a picture, where its script never runs.
    await annPage.getByRole('button', { name: 'Open drawing.svg' }).waitFor();
    await annPage.waitForTimeout(300);
    assert.equal(annPage.url(), before);
    assert.equal(await annPage.title(), 'Pelta · Quorlen');
    assert.equal(annPage.context().pages().length, 1);
  });

  await check('"Delete for everyone" removes an own message on both sides', async () => {
    await beaPage.getByRole('textbox', { name: 'Message' }).fill('oops, wrong chat');
    await beaPage.getByRole('textbox', { name: 'Message' }).press('Enter');
    await bubble(annPage, 'oops, wrong chat').waitFor({ timeout: 10_000 });
    await bubble(beaPage, 'oops, wrong chat').getByText(/^(Delivered to the recipient device|Read)$/).waitFor({ timeout: 10_000 });
    // Others' messages offer no menu.
    await bubble(annPage, 'oops, wrong chat').click({ button: 'right' });
    assert.equal(await annPage.getByRole('menu').count(), 0);
    await bubble(beaPage, 'oops, wrong chat').click({ button: 'right' });
    await beaPage.getByRole('menuitem', { name: /Delete for everyone/ }).click();
    await beaPage.getByText('Delete this message for everyone?').waitFor();
    // The confirmation's Delete button has the focus: Enter runs it.
    await beaPage.keyboard.press('Enter');
    await bubble(beaPage, 'oops, wrong chat').waitFor({ state: 'detached', timeout: 10_000 });
    await bubble(annPage, 'oops, wrong chat').waitFor({ state: 'detached', timeout: 10_000 });
  });

  await check('keys only: bea walks to her own message and deletes it with the context-menu key', async () => {
    const field = beaPage.getByRole('textbox', { name: 'Message' });
    await field.fill('delete me by keys');
    await field.press('Enter');
    await bubble(annPage, 'delete me by keys').waitFor({ timeout: 10_000 });
    // A message still being sent has no menu yet: wait until the sender's side has it as sent.
    await beaPage.waitForFunction(() => document.querySelector('.bubble.sending') === null);
    // Back from the composer to the list's one tab stop: the newest message.
    for (let i = 0; i < 6; i++) {
      if (await beaPage.evaluate(() => document.activeElement?.getAttribute('role') === 'article')) break;
      await beaPage.keyboard.press('Shift+Tab');
    }
    assert.match(await beaPage.evaluate(() => document.activeElement?.textContent ?? ''), /delete me by keys/);
    for (const width of [1024, 1440]) {
      await beaPage.setViewportSize({ width, height: 760 });
      await shot(beaPage, `message-focus-${width}`);
    }
    await beaPage.setViewportSize({ width: 1180, height: 760 });
    // The menu closes when the window is resized: let the resize land before asking for it.
    await beaPage.waitForFunction(() => window.innerWidth === 1180);
    await beaPage.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(null)))));
    // The arrow keys walk the list; End comes back to the newest.
    await beaPage.keyboard.press('ArrowUp');
    assert.doesNotMatch(await beaPage.evaluate(() => document.activeElement?.textContent ?? ''), /delete me by keys/);
    await beaPage.keyboard.press('End');
    await beaPage.keyboard.press('ContextMenu');
    const item = beaPage.getByRole('menuitem', { name: /Delete for everyone/ });
    await item.waitFor();
    await beaPage.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem');
    await beaPage.keyboard.press('Enter');
    await beaPage.getByText('Delete this message for everyone?').waitFor();
    await beaPage.waitForFunction(() => document.activeElement?.hasAttribute('data-confirm'));
    await beaPage.keyboard.press('Enter');
    await bubble(beaPage, 'delete me by keys').waitFor({ state: 'detached', timeout: 10_000 });
    await bubble(annPage, 'delete me by keys').waitFor({ state: 'detached', timeout: 10_000 });
  });

  await check('keys only: Shift+F10 on a conversation row opens its menu; a peer\'s message opens none', async () => {
    await conversations(annPage).getByRole('button', { name: /bea/ }).focus();
    await annPage.keyboard.press('Shift+F10');
    await annPage.getByRole('menuitem', { name: /Delete for both/ }).waitFor();
    await annPage.keyboard.press('Escape');
    await annPage.getByRole('menu').waitFor({ state: 'detached' });
    await bubble(annPage, 'files for you').focus();
    await annPage.keyboard.press('Shift+F10');
    await annPage.waitForTimeout(200);
    assert.equal(await annPage.getByRole('menu').count(), 0);
  });

  await check('with the live socket dropped and kept down, the next message arrives on the short poll schedule', async () => {
    const live = peltaLive(double.state);
    live.refuseUpgrades = 1_000;
    live.drop(bea.id);
    const sentAt = Date.now();
    const field = annPage.getByRole('textbox', { name: 'Message' });
    await field.fill('while your socket is down');
    await field.press('Enter');
    await bubble(beaPage, 'while your socket is down').waitFor({ timeout: 35_000 });
    const waited = Date.now() - sentAt;
    console.log(`     arrived ${(waited / 1000).toFixed(1)} s after the send, with the socket down`);
    assert.equal(live.connected(bea.id), 0, 'the socket stayed down');
    assert.ok(waited <= 32_000, `${waited} ms`);
    live.refuseUpgrades = 0;
  });

  await check('a failed save keeps the message cloud dialog open with its sentence', async () => {
    double.script('PATCH', '/api/pelta/storage', { status: 503, body: JSON.stringify({ error: 'Pelta storage is busy.' }), headers: { 'content-type': 'application/json' } });
    await annPage.getByRole('button', { name: 'Open message storage' }).click();
    const dialog = annPage.getByRole('dialog', { name: 'Message cloud' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Pelta storage is busy.' }).waitFor();
    assert.equal(await annPage.evaluate(() => document.activeElement?.textContent?.trim()), 'Save');
    for (const width of [1024, 1440]) {
      await annPage.setViewportSize({ width, height: 760 });
      await shot(annPage, `dialog-error-${width}`);
    }
    await annPage.setViewportSize({ width: 1180, height: 760 });
    await annPage.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await check('with an earlier sentence still shown, an accepted send scrolls to the end and keeps the field', async () => {
    await annPage.locator('.composer [role=alert]').filter({ hasText: 'Pelta storage is busy.' }).waitFor();
    const scroller = annPage.locator('.messages');
    await scroller.evaluate((el) => (el.scrollTop = 0));
    await annPage.waitForTimeout(200);
    const field = annPage.getByRole('textbox', { name: 'Message' });
    await field.fill('sent after an error');
    await field.press('Enter');
    await bubble(annPage, 'sent after an error').waitFor();
    await annPage.waitForFunction(() => {
      const el = document.querySelector('.messages')!;
      return el.scrollHeight - el.scrollTop - el.clientHeight < 5;
    }, undefined, { timeout: 3000 });
    assert.equal(await field.inputValue(), '');
    assert.equal(await annPage.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Message');
  });

  await check('the message cloud dialog picks a node, warns of removals and saves', async () => {
    // 3 MB of ann's earlier messages wait on her private node, so a 1 MB window must drop some.
    const id = randomUUID();
    pelta.messages.set(id, {
      id, seq: ++pelta.seq, senderId: ann.id, recipientId: bea.id, nodeId: annPhone.id, preview: 'earlier files',
      sizeBytes: 3 * MiB, storage: 'private', createdAt: Date.now(), acknowledged: true, readAt: null, stacked: true,
    });
    // The stack's figures come with the conversation list.
    await annPage.reload();
    await conversations(annPage).getByRole('button', { name: /bea/ }).waitFor();
    await annPage.getByRole('button', { name: 'Open message storage' }).click();
    const dialog = annPage.getByRole('dialog', { name: 'Message cloud' });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole('radio', { name: /Public only/ }).count(), 0, 'no private room, not offered');
    assert.equal(await dialog.getByRole('radio', { name: /Cellar box/ }).isDisabled(), true);
    await dialog.getByText('Offline').waitFor();
    await dialog.getByRole('radio', { name: /Ann phone <i>/ }).click();
    await dialog.getByText('2.0 MB of 48.0 MB').waitFor();
    const slider = dialog.getByRole('slider', { name: 'Transit window' });
    assert.equal(await slider.getAttribute('max'), '48');
    await slider.fill('1');
    await dialog.getByText('3.0 MB currently stored').waitFor();
    await dialog.getByText('Saving will remove approximately 2.0 MB of the oldest cloud messages.').waitFor();
    await shot(annPage, 'dialog-light');
    // Focus stays inside.
    const order = await tabOrder(annPage, 12);
    const inside = new Set(['Close', 'Public Dovrin Shared 1 GB reserve', 'Ann phone <i> Private Dovrin', 'Transit window', 'Cancel', 'Save']);
    assert.ok(order.every((name) => inside.has(name)), order.join(' | '));
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await annPage.getByTitle('Selected storage Dovrin: Ann phone <i>').textContent(), 'Ann phone <i>');
    assert.equal(pelta.storageOf(ann.id).stackLimitBytes, MiB);
    await annPage.getByRole('button', { name: 'Open message storage' }).click();
    await dialog.getByText('0 B currently stored').waitFor();
    await annPage.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await check('"Delete for both" removes the conversation on both sides', async () => {
    await conversations(annPage).getByRole('button', { name: /bea/ }).click({ button: 'right' });
    await annPage.getByRole('menuitem', { name: /Delete for both/ }).click();
    await annPage.getByText('Delete the entire conversation with bea for both people? All local and Dovrin copies will be removed.').waitFor();
    await annPage.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await annPage.getByText('Search for someone to start a private conversation.').waitFor({ timeout: 10_000 });
    await beaPage.getByText('Search for someone to start a private conversation.').waitFor({ timeout: 10_000 });
  });

  await check('1,000 conversations draw only the rows near the window and load the next page once at the end', async () => {
    const page = await openAs(carl);
    const list = conversations(page);
    await list.getByRole('button').first().waitFor();
    assert.ok((await list.getByRole('listitem').count()) <= 24);
    const bootstraps = () => double.requestsTo('/api/pelta/bootstrap').length;
    const before = bootstraps();
    await page.locator('.list').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForTimeout(400);
    await page.locator('.list').evaluate((el) => el.dispatchEvent(new Event('scroll')));
    await page.waitForTimeout(600);
    assert.equal(bootstraps() - before, 1);
    assert.ok((await list.getByRole('listitem').count()) <= 30);
    await shot(page, 'long-list');
    await page.locator('.list').evaluate((el) => (el.scrollTop = 0));
    const frames = await scrollFrames(page, '.list', 120, 90);
    console.log(`     list of ${await page.evaluate(() => document.querySelector('.list ul')?.scrollHeight)} px: frame p95 ${frames.p95} ms (budget 16.7), at most ${frames.maxRows} rows drawn`);
    assert.ok(frames.maxRows <= 30);
    await page.context().close();
  });

  await check('the long conversation restores its scroll position and keeps the first message in place when older ones load', async () => {
    const page = await openAs(dana);
    await page.evaluate(
      async ({ owner, peer }) => {
        const db: IDBDatabase = await new Promise((res, rej) => {
          const open = indexedDB.open('quorlen-pelta-v1', 2);
          // The page's own layout, in case the page has not opened its store yet.
          open.onupgradeneeded = () => {
            const messages = open.result.createObjectStore('messages', { keyPath: 'localKey' });
            messages.createIndex('byConversation', ['ownerId', 'conversationId', 'createdAt', 'id']);
            open.result.createObjectStore('meta');
          };
          open.onsuccess = () => res(open.result);
          open.onerror = () => rej(open.error);
        });
        const tx = db.transaction('messages', 'readwrite');
        const store = tx.objectStore('messages');
        const start = Date.now() - 3_000_000;
        for (let i = 0; i < 2000; i++) {
          const mine = i % 3 === 0;
          const id = `m${String(i).padStart(5, '0')}`;
          const attachments = i % 250 === 7 ? [{ id: `${id}-a`, name: `pic ${i}.png`, mimeType: 'image/png', size: 3, blob: new Blob(['abc'], { type: 'image/png' }) }] : [];
          store.put({
            localKey: `${owner}:${id}`, ownerId: owner, id, conversationId: peer,
            senderId: mine ? owner : peer, recipientId: mine ? peer : owner, createdAt: start + i * 1400,
            body: `Message ${i} ` + 'lorem ipsum '.repeat(i % 9), attachments, status: mine ? 'read' : 'delivered',
          });
        }
        await new Promise((res) => (tx.oncomplete = res));
        db.close();
      },
      { owner: dana.id, peer: erin.id },
    );
    const opening = Date.now();
    await openConversation(page, 'erin');
    await bubble(page, 'Message 1999 ').waitFor();
    console.log(`     long conversation shown in ${Date.now() - opening} ms`);
    await page.waitForTimeout(400);
    const scroller = page.locator('.messages');
    // The view opened at the end.
    const gap = await scroller.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    await shot(page, 'long-conversation-end');
    assert.ok(gap < 5, `${gap} px from the end`);
    assert.ok((await page.locator('.bubble').count()) <= 120);
    await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    await page.waitForTimeout(300);
    const firstShown = () =>
      scroller.evaluate((el) => {
        const top = el.getBoundingClientRect().top;
        const rows = [...el.querySelectorAll('.bubble')].filter((b) => b.getBoundingClientRect().bottom > top);
        rows.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
        return { id: rows[0].getAttribute('data-message-id'), offset: Math.round(rows[0].getBoundingClientRect().top - top) };
      });
    const remembered = await firstShown();
    await openConversation(page, 'fay');
    await openConversation(page, 'erin');
    await page.waitForTimeout(300);
    const restored = await firstShown();
    assert.equal(restored.id, remembered.id);
    assert.ok(Math.abs(restored.offset - remembered.offset) <= 2, `${restored.offset} vs ${remembered.offset}`);

    const countBefore = await page.evaluate(() => document.querySelectorAll('.bubble').length);
    await scroller.evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(150);
    const anchor = await firstShown();
    await page.waitForFunction((n) => document.querySelectorAll('[data-message-id]').length !== n || document.querySelector('[data-message-id="m00000"]') !== null, countBefore, { timeout: 5000 }).catch(() => {});
    await page.waitForTimeout(500);
    const after = await scroller.evaluate(
      (el, id) => {
        const node = el.querySelector(`[data-message-id="${id}"]`);
        return node ? Math.round(node.getBoundingClientRect().top - el.getBoundingClientRect().top) : null;
      },
      anchor.id!,
    );
    assert.notEqual(after, null);
    assert.ok(Math.abs(after! - anchor.offset) <= 4, `${after} vs ${anchor.offset}`);
    assert.ok(await scroller.evaluate((el) => el.scrollTop > 100), 'older messages came in above');
    await shot(page, 'long-conversation');
    const frames = await scrollFrames(page, '.messages', 120, 60);
    console.log(`     conversation of ${await page.locator('[data-message-id]').count()} drawn rows: frame p95 ${frames.p95} ms (budget 16.7), at most ${frames.maxRows} rows drawn`);
    assert.ok(frames.maxRows <= 160);
  });

  await check('a list that failed to load says so with no conversation open, and Retry loads it', async () => {
    double.script('GET', '/api/pelta/bootstrap', { status: 503, body: JSON.stringify({ error: 'Pelta is unavailable.' }), headers: { 'content-type': 'application/json' } });
    const page = await openAs(fay);
    const alert = page.getByRole('region', { name: 'Pelta messenger' }).getByRole('alert').filter({ hasText: 'Pelta is unavailable.' });
    await alert.waitFor();
    for (const width of [1024, 1440]) {
      await page.setViewportSize({ width, height: 760 });
      await shot(page, `list-error-${width}`);
    }
    await page.getByRole('button', { name: 'Retry' }).click();
    await conversations(page).getByRole('button', { name: /dana/ }).waitFor();
    await alert.waitFor({ state: 'detached' });
    await page.context().close();
  });

  await check('keyboard: the search, rows, header buttons, chips, attach and send are reachable and named', async () => {
    const page = await openAs(dana);
    await openConversation(page, 'fay');
    await page.locator('input[type=file]').setInputFiles([{ name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('hi') }]);
    await page.getByRole('searchbox', { name: 'Search users' }).focus();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Search users');
    const order = await tabOrder(page, 12);
    for (const name of ['Open local chat files', 'Remove note.txt', 'Attach files', 'Message']) assert.ok(order.some((n) => n.startsWith(name)), `${name} in ${order.join(' | ')}`);
    await shot(page, 'composer-light');
  });
} finally {
  for (const page of pages) await page.context().close().catch(() => {});
  await browser.close();
  await double.close();
}

if (failedSteps() > 0) {
  console.log(`${failedSteps()} step(s) failed`);
  process.exit(1);
}
