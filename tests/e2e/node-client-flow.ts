// The page's storage-node client and its two service gateways in Debian's Chromium, from a
// test-only page built of the real modules, against the double's /api and its node hosts.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { launchChromium } from './chromium.ts';
import { failedSteps, check } from '../steps.ts';

const root = resolve(import.meta.dirname, '../..');
const staticDir = resolve(root, 'build/e2e-node-client');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
if (!existsSync(resolve(staticDir, 'index.html'))) {
  throw new Error('Build the test page first: npx vite build --config tests/e2e/node-client/vite.config.ts');
}


/**
 * Runs a script in the page. Scripts are strings so that no helper of the test's own
 * compiler reaches the page; `args` arrives as the constant ARGS.
 */
async function inPage<T>(page: Page, script: string, args: unknown = null): Promise<T> {
  return page.evaluate(`(async () => { const ARGS = ${JSON.stringify(args)}; const C = window.nodeClient; ${script} })()`) as Promise<T>;
}

const MiB = 1024 * 1024;
// The page fills upload bytes with this pattern so the node side can check them.
const FILL = 'const fill = (n) => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 31 + 7) % 251; return b; };';
const expected = (n: number) => Buffer.from(Uint8Array.from({ length: n }, (_, i) => (i * 31 + 7) % 251));

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const user = double.state.createUser('Nora_e2e', 'p'.repeat(43));
const session = double.state.createSession(user, 'Chromium', true);
const browser = await launchChromium();

async function openPage(): Promise<Page> {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(double.url);
  await page.locator('#ready[data-ready="true"]').waitFor();
  return page;
}

try {
  const page = await openPage();

  await check('a connection skips a lan route that never answers', async () => {
    const node = nodes.add(user, { deviceName: 'Quiet lan' });
    const host = await hosts.start(node.id, ['silent', 'relay']);
    const opened = await inPage<{ origin: string; relay: boolean; ms: number }>(page, `
      const started = performance.now();
      const c = await C.NodeConnection.open(new C.BrowserDovrinGateway(), ARGS);
      return { origin: c.origin, relay: c.usesRelay(), ms: performance.now() - started };`, node.id);
    assert.equal(opened.origin, host.origin('relay'));
    assert.equal(opened.relay, true);
    assert.ok(opened.ms >= 3900 && opened.ms < 8000, `opened after ${opened.ms} ms`);
  });

  await check('a 20 MiB resumable upload over a relay-only record goes in three PATCHes', async () => {
    const node = nodes.add(user, { deviceName: 'Relay only', quotaBytes: 100 * MiB });
    const host = await hosts.start(node.id, ['relay']);
    const id = await inPage<string>(page, `${FILL}
      const c = await C.NodeConnection.open(new C.BrowserDovrinGateway(), ARGS.node);
      const blob = new Blob([fill(ARGS.size)]);
      return C.upload_resumable(c, '/files', { blob, name: 'big.bin', mimeType: 'application/octet-stream', size: blob.size });`,
      { node: node.id, size: 20 * MiB });
    const sent = hosts.requestsTo(node.id, '/files').filter((r) => r.method !== 'OPTIONS');
    // No recovery: every PATCH's answer and offset were taken as they came.
    assert.deepEqual(sent.map((r) => r.method), ['POST', 'PATCH', 'PATCH', 'PATCH']);
    const patches = sent.filter((r) => r.method === 'PATCH');
    assert.deepEqual(patches.map((r) => r.bodyLength / MiB), [8, 8, 4]);
    assert.deepEqual(patches.map((r) => r.headers['x-tessavine-chunk-length']), [String(8 * MiB), String(8 * MiB), String(4 * MiB)]);
    const item = host.items.private.get(id)!;
    assert.equal(item.completed, true);
    assert.equal(item.name, 'big.bin');
    assert.ok(item.bytes.equals(expected(20 * MiB)));
    const listed = await inPage<Array<{ completed: boolean; sizeBytes: number; nodeName: string }>>(page,
      'return new C.BrowserDovrinGateway().listStorageItems(ARGS, "private");', node.id);
    assert.deepEqual(listed.map((i) => [i.completed, i.sizeBytes, i.nodeName]), [[true, 20 * MiB, 'Relay only']]);
  });

  await check('a ticket close to its expiry is renewed before the request', async () => {
    const node = nodes.add(user, { deviceName: 'Short tickets' });
    await hosts.start(node.id, ['lan']);
    nodes.ticketSeconds = 20;
    try {
      await inPage(page, `
        const c = await C.NodeConnection.open(new C.BrowserDovrinGateway(), ARGS);
        return c.json('/v1/status');`, node.id);
    } finally {
      nodes.ticketSeconds = 300;
    }
    assert.equal(double.requestsTo(`/api/nodes/${node.id}/access`).length, 2);
    const probes = hosts.requestsTo(node.id, '/v1/status').filter((r) => r.method === 'GET');
    const tickets = new Set(probes.map((r) => r.headers.authorization));
    assert.equal(tickets.size, 2);
  });

  await check('usage, items, a deletion and a clear over two routes', async () => {
    const node = nodes.add(user, { deviceName: 'Two routes', quotaBytes: 1000 });
    const host = await hosts.start(node.id, ['lan', 'relay']);
    host.add('private', { storageKey: 'a/b?c', name: 'note.txt', bytes: Buffer.from('hello'), mimeType: 'text/plain' });
    host.add('private', { storageKey: 'k2', kind: 'pelta-envelope', name: 'Message', bytes: Buffer.from('xy') });
    host.add('public', { storageKey: 'p1', kind: 'strell-post', name: 'Post', bytes: Buffer.from('abc') });
    // Chromium sends an idempotent request again by itself when a reused connection closes,
    // so the first route fails with statuses here.
    hosts.fault({ method: 'GET', path: '/v1/status', nodeId: node.id, listener: 'lan', status: 503 });
    hosts.fault({ method: 'GET', path: '/v1/storage/items/private', nodeId: node.id, listener: 'lan', status: 503, body: '{"error":""}' });
    hosts.fault({ method: 'DELETE', path: '/v1/storage/items/*', nodeId: node.id, listener: 'lan', status: 502, body: '<html>' });
    const outcome = await inPage<{ usage: unknown; keys: string[]; after: string[]; cleared: unknown }>(page, `
      const g = new C.BrowserDovrinGateway();
      const usage = await g.refreshUsage(ARGS);
      const items = await g.listStorageItems(ARGS, 'private');
      await g.deleteStorageItem(ARGS, 'private', 'file', 'a/b?c');
      const after = (await g.listStorageItems(ARGS, 'private')).map((i) => i.storageKey);
      const cleared = await g.clearStorage(ARGS);
      return { usage, keys: items.map((i) => i.storageKey), after, cleared };`, node.id);
    assert.deepEqual(outcome.usage, {
      nodeId: node.id,
      usedBytes: 10,
      spaces: { private: { quotaBytes: 500, usedBytes: 7 }, public: { quotaBytes: 500, usedBytes: 3 } },
    });
    assert.deepEqual(outcome.keys, ['a/b?c', 'k2']);
    assert.deepEqual(outcome.after, ['k2']);
    assert.deepEqual(outcome.cleared, { deletedBytes: 5, deletedPosts: 1, deletedUploads: 0 });
    const seen = hosts.requestsTo(node.id).filter((r) => r.method !== 'OPTIONS').map((r) => `${r.listener} ${r.method} ${r.path}`);
    assert.deepEqual(seen, [
      'lan GET /v1/status',
      'relay GET /v1/status',
      'lan GET /v1/storage/items/private',
      'relay GET /v1/storage/items/private',
      'lan DELETE /v1/storage/items/private/file/a%2Fb%3Fc',
      'relay DELETE /v1/storage/items/private/file/a%2Fb%3Fc',
      'lan GET /v1/storage/items/private',
      'lan DELETE /v1/storage',
    ]);
    assert.equal(nodes.nodes.get(node.id)!.spaces.private.usedBytes, 0);
  });

  await check('the node gateway against /api with the cookie session', async () => {
    const node = nodes.add(user, { deviceName: 'Service side', quotaBytes: 1000 });
    double.script('PATCH', `/api/nodes/${node.id}/name`, { status: 409, body: '{"error":"Another Dovrin already has this name."}' });
    const outcome = await inPage<Record<string, unknown>>(page, `
      const g = new C.BrowserDovrinGateway();
      const listed = (await g.listNodes()).find((n) => n.id === ARGS);
      const refused = await g.renameNode(ARGS, 'Taken').catch((e) => e.message);
      const renamed = await g.renameNode(ARGS, '  Garage  ');
      const policy = await g.updatePolicy(ARGS, { allowDownloads: false, allowUploads: true, chargingOnly: true, ownerOnly: false, wifiOnly: true });
      const spaces = await g.updateSpaces(ARGS, { privateQuotaBytes: 700, publicQuotaBytes: 300 });
      await g.deleteNode(ARGS);
      const left = (await g.listNodes()).some((n) => n.id === ARGS);
      return { keys: Object.keys(listed), metrics: Object.keys(listed.metrics), refused, renamed, policy, spaces, left };`, node.id);
    assert.deepEqual(outcome.keys, ['id', 'deviceName', 'online', 'lastSeenAt', 'createdAt', 'quotaBytes', 'usedBytes', 'spaces', 'policy', 'metrics', 'protocol', 'localAddresses', 'port', 'observedAddress', 'diagnostics']);
    assert.ok((outcome.metrics as string[]).includes('appVersion') && (outcome.metrics as string[]).includes('androidSdk'));
    assert.equal(outcome.refused, 'Another Dovrin already has this name.');
    assert.equal(outcome.renamed, 'Garage');
    assert.deepEqual(outcome.policy, { allowDownloads: false, allowUploads: true, chargingOnly: true, ownerOnly: false, wifiOnly: true });
    assert.deepEqual(outcome.spaces, { private: { quotaBytes: 700, usedBytes: 0 }, public: { quotaBytes: 300, usedBytes: 0 } });
    assert.equal(outcome.left, false);
    const list = double.requestsTo('/api/nodes').find((r) => r.method === 'GET')!;
    assert.match(list.headers.cookie ?? '', /quorlen_session=/);
  });

  await check('the spaces gateway\'s fourteen calls reach the service', async () => {
    double.clearRequests();
    const tierNode = nodes.add(user, { deviceName: 'Space storage' });
    const results = await inPage<Array<[string, string]>>(page, `
      const g = new C.BrowserSarnetGateway();
      const out = [];
      const run = async (name, call) => { try { const v = await call(); out.push([name, 'ok']); return v; } catch (e) { out.push([name, e.message]); } };
      await run('bootstrap', () => g.bootstrap());
      const created = await run('createSpace', () => g.createSpace({ name: 'Readers', description: 'Books', storage: 'public' }));
      const id = created.space.id;
      await run('loadSpace', () => g.loadSpace(id));
      await run('updateSpace', () => g.updateSpace(id, { name: 'Readers club', description: 'Books' }));
      const invite = await run('createInvite', () => g.createInvite(id, { expiresInDays: 7, maxUses: 5 }));
      await run('joinSpace', () => g.joinSpace(created.inviteCode));
      await run('revokeInvite', () => g.revokeInvite(id, invite.invite.id));
      const room = await run('createRoom', () => g.createRoom(id, 'Lobby'));
      await run('messageRoute', () => g.messageRoute(id, room.room.id));
      const tier = await run('addNode', () => g.addNode(id, { nodeId: ARGS, storage: 'private' }));
      const detail = await g.loadSpace(id);
      await run('reorderNodes', () => g.reorderNodes(id, detail.detail.nodes.map((n) => n.id).reverse()));
      await run('removeNode', () => g.removeNode(id, tier.node.id));
      await run('deleteRoom', () => g.deleteRoom(id, room.room.id));
      await run('voiceIce', () => g.voiceIce());
      return out;`, tierNode.id);
    // Every call succeeds: the public space's new room is routed to a node of the public pool.
    assert.deepEqual(results.filter(([, outcome]) => outcome !== 'ok'), []);
    assert.equal(results.length, 14);
    const paths = double.requests.filter((r) => r.path.startsWith('/api/sarnet/')).map((r) => r.method);
    assert.equal(paths.length, 15);
  });

  await check('a PATCH that stalls after its last byte is recovered from the node offset', async () => {
    const shellPage = await openPage();
    const node = nodes.add(user, { deviceName: 'Stalling', quotaBytes: 100 * MiB });
    const host = await hosts.start(node.id, ['lan']);
    hosts.fault({ method: 'PATCH', path: '/files/*', nodeId: node.id, stallAfterBytes: 3 * MiB });
    const result = await inPage<{ id: string; progress: number[] }>(shellPage, `${FILL}
      C.pretendDesktopShell();
      const c = await C.NodeConnection.open(new C.BrowserDovrinGateway(), ARGS.node);
      const blob = new Blob([fill(ARGS.size)]);
      const progress = [];
      const id = await C.upload_resumable(c, '/files', { blob, name: 'stall.bin', mimeType: 'application/octet-stream', size: blob.size }, (n) => progress.push(n));
      return { id, progress };`, { node: node.id, size: 6 * MiB });
    const seen = hosts.requestsTo(node.id, '/files/').filter((r) => r.method !== 'OPTIONS').map((r) => `${r.method} ${r.headers['upload-offset'] ?? ''}`);
    assert.deepEqual(seen, ['PATCH 0', 'HEAD ', `PATCH ${3 * MiB}`]);
    assert.ok(result.progress.includes(3 * MiB) && result.progress.at(-1) === 6 * MiB);
    assert.ok(host.items.private.get(result.id)!.bytes.equals(expected(6 * MiB)));
    await shellPage.context().close();
  });
} finally {
  await browser.close();
  await double.close();
}

if (failedSteps() > 0) {
  console.log(`${failedSteps()} node client flow check(s) failed`);
  process.exit(1);
}
console.log('node client flows passed');
