// The storage browser in browser mode, in Debian's Chromium, against the double's /api and
// its node hosts: a node's private list from the node page (kinds, partial and read-only
// items, names shown as text), delete with Confirm, Back and area changes closing it; the
// public pool from the settings page with one node down, a public deletion refreshing the
// allowance; the keyboard; and the public pool of 10,000 items over four hosts, timed.
// Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { launchChromium, tabOrder } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


const MiB = 1024 * 1024;
const double = await startServiceDouble({ port: 0, certDir, staticDir });
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const strell = strellState(double.state);
const user = double.state.createUser('Ines_store', 'p'.repeat(43));
const poolOwner = double.state.createUser('Pool_owner', 'q'.repeat(43));
const day = 86_400_000;
const t0 = Date.UTC(2026, 10, 2, 9, 30);

const phone = nodes.add(user, { deviceName: 'Attic phone' });
const phoneHost = await hosts.start(phone.id, ['lan']);
phoneHost.add('private', { storageKey: 'old-notes', name: 'notes.txt', bytes: Buffer.alloc(1536, 1), createdAt: t0 });
phoneHost.add('private', { storageKey: 'clip', name: 'holiday <b>clip</b>.mp4', mimeType: 'video/mp4', bytes: Buffer.alloc(3 * MiB, 2), createdAt: t0 + 3 * day });
phoneHost.add('private', { storageKey: 'upload', name: 'half.iso', owner: '', completed: false, length: 9 * MiB, bytes: Buffer.alloc(MiB, 3), createdAt: t0 + 2 * day });
phoneHost.add('private', { storageKey: 'env', kind: 'pelta-envelope', name: 'Envelope', preview: 'See you <i>soon</i>', deletable: false, createdAt: t0 + day });
phoneHost.add('public', { storageKey: 'clip', kind: 'strell-post', name: 'Public post', bytes: Buffer.alloc(700), createdAt: t0 });
hosts.syncUsage(phoneHost);

// The public pool: three feed nodes of another user, one of them down.
const pool = [];
for (const name of ['Pool north', 'Pool south', 'Pool down']) {
  const node = nodes.add(poolOwner, { deviceName: name });
  pool.push({ node, host: await hosts.start(node.id, ['lan']) });
}
strell.feedNodeIds = pool.map((p) => p.node.id);
const [north, south, down] = pool as [(typeof pool)[0], (typeof pool)[0], (typeof pool)[0]];
north.host.add('public', { storageKey: 'mine', kind: 'strell-post', name: 'My public post', owner: user.username, bytes: Buffer.alloc(2 * MiB), createdAt: t0 + 5 * day });
north.host.add('public', { storageKey: 'theirs', kind: 'file', mimeType: 'image/png', name: 'banner.png', owner: 'someone', deletable: false, bytes: Buffer.alloc(4096), createdAt: t0 + day });
south.host.add('public', { storageKey: 'room', kind: 'sarnet-message', name: 'Room message', bytes: Buffer.alloc(300), createdAt: t0 + 4 * day });
strell.committed.set(`${north.node.id}/mine`, { userId: user.id, bytes: 2 * MiB });
hosts.fault({ method: 'GET', path: '/v1/storage/items/public', nodeId: down.node.id, status: 503, body: '{"error":"Node offline."}', times: 1_000 });

const browser = await launchChromium();
const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
const session = double.state.createSession(user, 'Chromium', true);
await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
const page: Page = await context.newPage();
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
await page.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"dovrin","version":1}'));

/** The 95th percentile of frame times while the element scrolls 400 px a frame. */
async function scrollFrames(on: Page, selector: string): Promise<number> {
  const gaps = await on.evaluate(async (css) => {
    const scroller = document.querySelector(css) as HTMLElement;
    const times: number[] = [];
    let last = performance.now();
    for (let i = 0; i < 120; i += 1) {
      scroller.scrollTop += 400;
      await new Promise((r) => requestAnimationFrame(r));
      const now = performance.now();
      times.push(now - last);
      last = now;
    }
    return times.sort((a, b) => a - b);
  }, selector);
  return gaps[Math.floor(gaps.length * 0.95)]!;
}

const panel = () => page.getByRole('region', { name: /Attic phone · Private|Public Dovrin contents/ });
const cards = () => page.locator('.storage-browser li');

try {
  await step('the node page opens its private list, newest first, with every card text', async () => {
    await page.goto(double.url);
    await page.getByRole('button', { name: 'List Private data on Attic phone' }).click();
    await panel().getByRole('heading', { name: 'Attic phone · Private' }).waitFor();
    await panel().getByText('Private space · Attic phone').waitFor();
    await panel().getByText('4 items').waitFor();
    assert.deepEqual(await cards().locator('.name strong').allTextContents(), ['holiday <b>clip</b>.mp4', 'half.iso', 'Envelope', 'notes.txt']);
    const clip = cards().nth(0);
    await clip.getByText('Video file · 3.0 MB', { exact: false }).waitFor();
    await clip.getByText('by owner · Attic phone').waitFor();
    const half = cards().nth(1);
    assert.equal(await half.getAttribute('class').then((c) => c?.includes('incomplete')), true);
    await half.getByText('Partial').waitFor();
    await half.getByText('File · 9.0 MB', { exact: false }).waitFor();
    const envelope = cards().nth(2);
    await envelope.getByText('Read-only').waitFor();
    await envelope.getByText('See you <i>soon</i>').waitFor();
    assert.equal(await envelope.getByRole('button').count(), 0);
    await cards().nth(3).getByText('File · 1.5 KB', { exact: false }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Back to Dovrin');
    await page.screenshot({ path: resolve(artifacts, 'storage-browser-node.png') });
  });

  await check('Delete marks, a second card takes the mark, Confirm deletes only that item', async () => {
    await page.getByRole('button', { name: 'Delete notes.txt' }).click();
    await page.getByRole('button', { name: 'Confirm notes.txt' }).waitFor();
    await page.getByRole('button', { name: 'Delete holiday <b>clip</b>.mp4' }).click();
    await page.getByRole('button', { name: 'Delete notes.txt' }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'storage-browser-confirm.png') });
    await page.getByRole('button', { name: 'Confirm holiday <b>clip</b>.mp4' }).click();
    await panel().getByText('3 items').waitFor();
    assert.equal(phoneHost.items.private.has('clip'), false);
    // The public item under the same key stays where it is.
    assert.equal(phoneHost.items.public.has('clip'), true);
  });

  await check('a failed deletion shows the node\'s sentence and keeps the item', async () => {
    hosts.fault({ method: 'DELETE', path: '/v1/storage/items/private/file/old-notes', nodeId: phone.id, status: 409, body: '{"error":"The item is being read."}' });
    await page.getByRole('button', { name: 'Delete notes.txt' }).click();
    await page.getByRole('button', { name: 'Confirm notes.txt' }).click();
    await panel().getByRole('alert').getByText('Dovrin storage could not be reached. The item is being read.').waitFor();
    assert.equal(await cards().count(), 3);
  });

  await check('the keyboard reaches Refresh and each card\'s control by name', async () => {
    await page.getByRole('button', { name: 'Back to Dovrin' }).focus();
    const order = await tabOrder(page, 3);
    // The helper reads the visible text, so the Refresh mark comes along.
    assert.deepEqual(order, ['Refresh', 'Delete half.iso', 'Delete notes.txt']);
  });

  await check('Back shows the node page again; an area change closes the browser', async () => {
    await page.getByRole('button', { name: 'Back to Dovrin' }).click();
    await page.getByRole('heading', { name: 'Dovrin', level: 2 }).waitFor();
    assert.equal(await page.locator('.storage-browser').count(), 0);
    await page.getByRole('button', { name: 'List Public data on Attic phone' }).click();
    await page.getByRole('heading', { name: 'Attic phone · Public' }).waitFor();
    await page.getByText('Public post').waitFor();
    await page.getByRole('button', { name: 'Open application settings' }).click();
    await page.getByRole('heading', { name: 'Sollery', level: 2 }).waitFor();
    assert.equal(await page.locator('.storage-browser').count(), 0);
  });

  await check('the public pool from the settings page: one node down, the others merged; a deletion frees the allowance', async () => {
    const card = page.getByRole('article', { name: 'Public Dovrin' });
    await card.getByText('2.0 MB of 1.00 GB').waitFor();
    await card.getByRole('button', { name: 'List Public Dovrin data' }).click();
    await panel().getByRole('heading', { name: 'Public Dovrin contents' }).waitFor();
    await panel().getByText('Global public pool · compact metadata from every reachable Public Dovrin').waitFor();
    await panel().getByText('3 items').waitFor();
    assert.equal(await panel().getByRole('alert').count(), 0);
    assert.deepEqual(await cards().locator('.name strong').allTextContents(), ['My public post', 'Room message', 'banner.png']);
    await cards().nth(2).getByText('Image file', { exact: false }).waitFor();
    await cards().nth(2).getByText('Read-only').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'storage-browser-public.png') });
    const asked = double.requestsTo('/api/strell/public-storage').length;
    await page.getByRole('button', { name: 'Delete My public post' }).click();
    await page.getByRole('button', { name: 'Confirm My public post' }).click();
    await panel().getByText('2 items').waitFor();
    // Forced, though the figures were read moments ago.
    for (let i = 0; i < 50 && double.requestsTo('/api/strell/public-storage').length === asked; i += 1) await page.waitForTimeout(50);
    assert.ok(double.requestsTo('/api/strell/public-storage').length > asked);
    await page.getByRole('button', { name: 'Back to Dovrin' }).click();
    await card.getByText('0 B of 1.00 GB').waitFor();
  });

  await check('a pool where every node is down says so', async () => {
    for (const p of [north, south]) {
      hosts.fault({ method: 'GET', path: '/v1/storage/items/public', nodeId: p.node.id, status: 500, body: '{}', times: 1 });
    }
    await page.getByRole('button', { name: 'List Public Dovrin data' }).click();
    await panel().getByRole('alert').getByText('No Public Dovrin is reachable from this network.').waitFor();
    await panel().getByText('No stored data yet').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'storage-browser-unreachable.png') });
    await page.getByRole('button', { name: 'Back to Dovrin' }).click();
  });

  await check('10,000 public items over four hosts: time to the rendered list and scroll frames', async () => {
    const big: string[] = [];
    for (let n = 0; n < 4; n += 1) {
      const node = nodes.add(poolOwner, { deviceName: `Bench ${n}` });
      const host = await hosts.start(node.id, ['lan']);
      for (let i = 0; i < 2_500; i += 1) {
        host.add('public', { storageKey: `b${n}-${i}`, kind: i % 2 ? 'strell-post' : 'file', name: `Item ${n}-${i}`, owner: 'bench', deletable: i % 3 !== 0, createdAt: t0 + i * 1_000 + n, bytes: Buffer.alloc(0) });
      }
      big.push(node.id);
    }
    strell.feedNodeIds = big;
    const started = Date.now();
    const listed = page.waitForResponse((r) => r.url().includes('/v1/storage/items/public') && r.url().includes(String(hosts.hosts.get(big[3]!)!.listeners[0]!.port)));
    await page.getByRole('button', { name: 'List Public Dovrin data' }).click();
    await listed;
    const fetched = Date.now() - started;
    await panel().getByText('10000 items').waitFor({ timeout: 30_000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const opened = Date.now() - started;
    const frames = await scrollFrames(page, '.storage-browser');
    // What this machine gives a static page of plain cards right now: the suite shares it.
    const plain = await context.newPage();
    await plain.setContent(
      `<div class="s" style="height:100vh;overflow:auto">${Array.from({ length: 3_000 }, (_, i) => `<div style="height:90px;margin:8px;border:1px solid #ccc;border-radius:12px">Item ${i}</div>`).join('')}</div>`,
    );
    const baseline = await scrollFrames(plain, '.s');
    await plain.close();
    console.log(
      `public pool of 10,000 items: last list answered after ${fetched} ms, rendered after ${opened} ms; ` +
        `scroll frames p95 ${frames.toFixed(1)} ms (a static page here: ${baseline.toFixed(1)} ms)`,
    );
    assert.ok(opened < 3_000, `rendered after ${opened} ms`);
    // The machine is shared with other suites, so the bound is relative to what it gives now.
    assert.ok(frames <= Math.max(16.7 * 2, baseline * 2), `scroll frames p95 ${frames.toFixed(1)} ms`);
    // Only rows near the view are in the page, and the oldest is still reached at the end.
    assert.ok((await cards().count()) < 100);
    await page.evaluate(() => {
      const scroller = document.querySelector('.storage-browser') as HTMLElement;
      scroller.scrollTop = scroller.scrollHeight;
    });
    await cards().getByText('Item 0-0', { exact: true }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'storage-browser-bench.png') });
    await page.getByRole('button', { name: 'Back to Dovrin' }).click();
  });
} finally {
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
