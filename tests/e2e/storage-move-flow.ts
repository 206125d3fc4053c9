// The storage move in browser mode, in Debian's Chromium, against the double's /api and its
// node hosts: the dialog's three views and keyboard, a move with visible progress that ends
// with everything on the target, a move that fails on its third file and is undone, a move
// whose source stops sending mid-file, and 1,000
// small records moved, timed against one node round trip. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts, type NodeHost } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { derivePasswordProof } from '../../frontend/auth/passwordProof.ts';
import { focusedName, launchChromium, tabOrder } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


const GiB = 1024 ** 3;
const double = await startServiceDouble({ port: 0, certDir, staticDir });
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const PASSWORD = 'move-flow password 1';
const user = double.state.createUser('Ines_move', await derivePasswordProof('Ines_move', PASSWORD));
const quota = (priv: number, pub: number) => ({
  quotaBytes: priv + pub,
  spaces: { private: { quotaBytes: priv, usedBytes: 0 }, public: { quotaBytes: pub, usedBytes: 0 } },
});

const attic = nodes.add(user, { deviceName: 'Attic phone', ...quota(4 * GiB, 2 * GiB) });
const shelf = nodes.add(user, { deviceName: 'Shelf tablet', ...quota(4 * GiB, 2 * GiB) });
const old = nodes.add(user, { deviceName: 'Old phone', appVersion: '0.2.5', ...quota(4 * GiB, 2 * GiB) });
const atticHost = await hosts.start(attic.id, ['lan']);
const shelfHost = await hosts.start(shelf.id, ['lan']);
await hosts.start(old.id, ['lan']);

function seed(host: NodeHost): void {
  host.add('private', { storageKey: 'f1', name: 'one.txt', mimeType: 'text/plain', bytes: Buffer.alloc(200_000, 1) });
  host.add('private', { storageKey: 'f2', name: 'two.bin', bytes: Buffer.alloc(300_000, 2) });
  host.add('public', { storageKey: 'f3', name: 'Grüße.png', mimeType: 'image/png', bytes: Buffer.alloc(100_000, 3) });
  host.add('public', { storageKey: 'post', kind: 'strell-post', name: 'A post', preview: 'Hello', bytes: Buffer.from('post body') });
  hosts.syncUsage(host);
}
seed(atticHost);

const browser = await launchChromium();
const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
const session = double.state.createSession(user, 'Chromium', true);
await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
const page: Page = await context.newPage();
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
await page.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"dovrin","version":1}'));
const dialog = page.getByRole('dialog', { name: /content/ });
const keys = (host: NodeHost) => [...host.items.private.keys(), ...host.items.public.keys()].sort();
const cancels = () => double.requestsTo('/api/nodes/').filter((r) => r.method === 'DELETE' && r.path.includes('/storage-moves/')).length;

async function openDialog(source: string): Promise<void> {
  await page.getByRole('navigation', { name: 'Your nodes' }).getByRole('button', { name: new RegExp(source) }).click();
  await page.getByRole('button', { name: 'Move content…' }).click();
  await dialog.waitFor();
}

try {
  await step('the choose view lists the other nodes with their status; the old one cannot be chosen', async () => {
    await page.goto(double.url);
    await page.getByRole('heading', { name: 'Dovrin', level: 2 }).waitFor();
    await openDialog('Attic phone');
    await dialog.getByRole('heading', { name: 'Move all content' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'dialog');
    const shelfButton = dialog.getByRole('button', { name: /Shelf tablet/ });
    await shelfButton.getByText('Available').waitFor();
    await shelfButton.getByText('4.00 GB Private · 2.00 GB Public free').waitFor();
    const oldButton = dialog.getByRole('button', { name: /Old phone/ });
    await oldButton.getByText('Update Dovrin to 0.2.6+').waitFor();
    assert.equal(await oldButton.isDisabled(), true);
    await dialog.getByText('1 destination available').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'storage-move-choose.png') });
  });

  await check('Tab stays inside the dialog; Escape closes it and gives the focus back', async () => {
    const order = await tabOrder(page, 4);
    assert.deepEqual(order.map((name) => name.split(' ')[0]), ['Close', 'Shelf', 'Cancel', 'Close']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Cancel');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Move content…');
  });

  await step('a move with visible progress ends with everything on the target', async () => {
    // Each file's upload takes a moment, so the progress can be seen.
    hosts.fault({ method: 'PUT', path: '/v1/storage/move/*', nodeId: shelf.id, delayMs: 700, times: 3 });
    await openDialog('Attic phone');
    await dialog.getByRole('button', { name: /Shelf tablet/ }).click();
    await dialog.getByRole('heading', { name: 'Confirm content move' }).waitFor();
    await dialog.getByRole('group', { name: 'Move content from Attic phone to Shelf tablet' }).waitFor();
    await dialog.getByText('488 KB Private · 97.7 KB Public').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'storage-move-confirm.png') });
    await dialog.getByRole('button', { name: 'Move content' }).click();
    await dialog.getByRole('heading', { name: 'Moving content' }).waitFor();
    await dialog.getByRole('progressbar', { name: 'Content move progress' }).waitFor();
    await dialog.getByText(/Copying item 1 of 4…/).waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Close' }).isDisabled(), true);
    assert.equal(await dialog.getByRole('button', { name: 'Keep window open' }).isDisabled(), true);
    await page.keyboard.press('Escape');
    await page.screenshot({ path: resolve(artifacts, 'storage-move-progress.png') });
    await dialog.waitFor({ state: 'detached', timeout: 20_000 });
    assert.deepEqual(keys(atticHost), []);
    assert.deepEqual(keys(shelfHost), ['f1', 'f2', 'f3', 'post']);
    const moved = shelfHost.items.public.get('f3')!;
    assert.deepEqual([moved.name, moved.mimeType, moved.size], ['Grüße.png', 'image/png', 100_000]);
    assert.equal(shelfHost.items.public.get('post')!.preview, 'Hello');
    assert.equal(cancels(), 1);
    const moves = [...nodes.moves.values()];
    assert.equal(moves.length, 0);
  });

  await step('a move failing on its third file is undone: target copies gone, cancel sent, the error in the confirm view', async () => {
    seed(atticHost);
    for (const key of ['f1', 'f2', 'f3', 'post']) shelfHost.items.private.delete(key), shelfHost.items.public.delete(key);
    hosts.syncUsage(shelfHost);
    await page.getByRole('button', { name: 'Refresh' }).click();
    await page.getByText('Attic phone').first().waitFor();
    hosts.fault({ method: 'PUT', path: '/v1/storage/move/public/file/f3', nodeId: shelf.id, status: 507, body: '{"error":"The destination disk is full."}' });
    const before = cancels();
    await openDialog('Attic phone');
    await dialog.getByRole('button', { name: /Shelf tablet/ }).click();
    await dialog.getByRole('button', { name: 'Move content' }).click();
    await dialog.getByRole('alert').getByText('Copying file “Grüße.png” to the destination Dovrin failed. The destination disk is full.').waitFor();
    await dialog.getByRole('heading', { name: 'Confirm content move' }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'storage-move-failed.png') });
    assert.deepEqual(keys(shelfHost), []);
    assert.deepEqual(keys(atticHost), ['f1', 'f2', 'f3', 'post']);
    assert.equal(cancels(), before + 1);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  await step('a move whose source stops mid-file ends with its sentence; the dialog closes by × and Escape; the node area takes the next change', async () => {
    // The first file's reply head and first bytes come, then nothing more.
    hosts.fault({
      method: 'GET',
      path: '/v1/files/*',
      nodeId: attic.id,
      stallBody: true,
      headers: { 'content-type': 'text/plain', 'content-length': '200000' },
      body: 'x'.repeat(4096),
    });
    const before = cancels();
    await openDialog('Attic phone');
    await dialog.getByRole('button', { name: /Shelf tablet/ }).click();
    await dialog.getByRole('button', { name: 'Move content' }).click();
    await dialog.getByRole('heading', { name: 'Moving content' }).waitFor();
    const sentence = 'Copying file “one.txt” to the destination Dovrin failed. Dovrin stopped sending its reply.';
    await dialog.getByRole('alert').getByText(sentence).waitFor({ timeout: 40_000 });
    await dialog.getByRole('heading', { name: 'Confirm content move' }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'storage-move-stalled.png') });
    assert.deepEqual(keys(shelfHost), []);
    assert.deepEqual(keys(atticHost), ['f1', 'f2', 'f3', 'post']);
    assert.equal(cancels(), before + 1);
    await dialog.getByRole('button', { name: 'Close', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await openDialog('Attic phone');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const wifi = page.getByRole('switch', { name: 'Wi-Fi only' });
    assert.equal(await wifi.getAttribute('aria-checked'), 'false');
    await wifi.click();
    await page.locator('[role=switch][aria-label="Wi-Fi only"][aria-checked=true]').waitFor();
    assert.equal(nodes.nodes.get(attic.id)!.policy.wifiOnly, true);
  });

  await step('a session revoked with the move dialog open: the same user signing in again sees the node page without it', async () => {
    await openDialog('Attic phone');
    // The service ends the session; the live socket tells the page.
    double.state.sessions.delete(session.token);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor({ timeout: 20_000 });
    await page.getByLabel('Username').fill('Ines_move');
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('navigation', { name: 'Your nodes' }).getByRole('button', { name: /Attic phone/ }).waitFor();
    await page.getByRole('button', { name: 'Move content…' }).waitFor();
    assert.equal(await dialog.count(), 0);
  });

  // 1,000 records take about a minute here; the quick run moves fewer.
  const RECORDS = Number(process.env.QUORLEN_MOVE_RECORDS ?? 200);
  await check(`${RECORDS} small records move at the pace of their node round trips`, async () => {
    const source = nodes.add(user, { deviceName: 'Record box', ...quota(4 * GiB, 2 * GiB) });
    const target = nodes.add(user, { deviceName: 'Record sink', ...quota(4 * GiB, 2 * GiB) });
    const sourceHost = await hosts.start(source.id, ['lan']);
    const targetHost = await hosts.start(target.id, ['lan']);
    for (let i = 0; i < RECORDS; i += 1) sourceHost.add('private', { storageKey: `r${i}`, kind: 'pelta-envelope', name: `Envelope ${i}`, bytes: Buffer.from(`e${i}`) });
    hosts.syncUsage(sourceHost);
    await page.getByRole('button', { name: 'Refresh' }).click();
    await page.getByRole('navigation', { name: 'Your nodes' }).getByRole('button', { name: /Record box/ }).waitFor();
    // One round trip to a node from the page, as the move's own requests make it: each names
    // its own path with a ticket and the move's header, so each is preflighted first.
    const roundTrip = await page.evaluate(async (origin) => {
      const times: number[] = [];
      for (let i = 0; i < 20; i += 1) {
        const started = performance.now();
        const headers = { authorization: 'Bearer none', 'x-quorlen-storage-move': 'none' };
        await fetch(`${origin}/v1/status?probe=${i}`, { cache: 'no-store', headers }).then((r) => r.arrayBuffer());
        times.push(performance.now() - started);
      }
      return times.sort((a, b) => a - b)[10]!;
    }, targetHost.origin('lan'));
    await openDialog('Record box');
    await dialog.getByRole('button', { name: /Record sink/ }).click();
    const started = Date.now();
    const before = hosts.requests.length;
    await dialog.getByRole('button', { name: 'Move content' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 120_000 });
    const perItem = (Date.now() - started) / RECORDS;
    console.log(`${RECORDS} records moved: ${perItem.toFixed(2)} ms per record; one node round trip ${roundTrip.toFixed(2)} ms`);
    assert.equal(targetHost.items.private.size, RECORDS);
    assert.equal(sourceHost.items.private.size, 0);
    // Each record is read, written and removed, each request after its own preflight, and
    // nothing more per record: a move that lists or asks again for every record shows here.
    // The pace itself is a figure (printed above), not a pass mark: it follows the machine.
    const made = hosts.requests.slice(before).filter((r) => r.nodeId === source.id || r.nodeId === target.id);
    console.log(`${made.length} node requests for ${RECORDS} records`);
    assert.ok(made.length <= 6 * RECORDS + 50, `${made.length} node requests for ${RECORDS} records`);
  });
} finally {
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
