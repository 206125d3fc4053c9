// The storage-node road in the real client, through WebDriver against its own service double
// and a node host of the double: the access record through the command channel, then from
// the page "quorlen://localhost" a fetch to the record's plain-http route with the ticket
// (CORS preflight included), an XMLHttpRequest PATCH whose progress events arrive and whose
// exposed "upload-offset" is read, and an 8 MiB storage-move body sent by the native side;
// then the page's own node client (injected, built by tests/desktop/node-client.config.ts):
// a resumable upload through its XMLHttpRequest PATCHes and a storage-move body through the
// native route.
//   node-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { click, control, type } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: node-flow.ts <quorlen_smoke> [build dir]');

const MiB = 1024 * 1024;

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-nodes',
});
const double = desktop.double;
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);

/** Runs an asynchronous script in the page; it ends by calling done(value). */
async function inPage<T>(script: string, args: unknown): Promise<T> {
  const driver = desktop.running();
  await driver.manage().setTimeouts({ script: 60_000 });
  const outcome = await driver.executeAsyncScript<{ ok?: T; error?: string }>(
    `const done = arguments[arguments.length - 1]; const ARGS = arguments[0];
     (async () => { ${script} })().then((ok) => done({ ok }), (e) => done({ error: String(e && e.message || e) }));`,
    args,
  );
  if (outcome.error !== undefined) throw new Error(outcome.error);
  return outcome.ok as T;
}

try {
  let target = '';
  let source = '';
  await step('sign in and seed two nodes with a host', async () => {
    const driver = await desktop.launch();
    await click(driver, await control(driver, 'button', 'Register'));
    await type(driver, await control(driver, 'textbox', 'Username'), 'Node_desk');
    await type(driver, await control(driver, 'textbox', 'Password'), 'desktop pass 2');
    await type(driver, await control(driver, 'textbox', 'Confirm password'), 'desktop pass 2');
    await click(driver, await control(driver, 'button', 'Create account'));
    await control(driver, 'main', 'Quorlen application workspace');
    const user = double.state.userByName('Node_desk')!;
    source = nodes.add(user, { deviceName: 'Old box' }).id;
    target = nodes.add(user, { deviceName: 'New box', quotaBytes: 64 * MiB }).id;
    await hosts.start(target, ['lan']);
  });

  await step('access through the channel, then a fetch and a progress PATCH to the http route', async () => {
    const seen = await inPage<{ status: unknown; offset: string | null; events: number; last: number }>(`
      const access = await window.__QUORLEN__.invoke('dovrin_access', { nodeId: ARGS.target });
      const route = access.candidates[0];
      const origin = 'http://' + route.address + ':' + route.port;
      const auth = { authorization: 'Bearer ' + access.ticket };
      const status = await (await fetch(origin + '/v1/status', { headers: auth, cache: 'no-store' })).json();
      const created = await fetch(origin + '/files', { method: 'POST', headers: { ...auth, 'tus-resumable': '1.0.0', 'upload-length': String(ARGS.size) } });
      const location = created.headers.get('location');
      const body = new Uint8Array(ARGS.size).map((_, i) => i % 251);
      return await new Promise((resolve, reject) => {
        const xhr = new XMLHttpRequest();
        let events = 0, last = 0;
        xhr.open('PATCH', origin + location, true);
        xhr.setRequestHeader('authorization', auth.authorization);
        xhr.setRequestHeader('content-type', 'application/offset+octet-stream');
        xhr.setRequestHeader('tus-resumable', '1.0.0');
        xhr.setRequestHeader('upload-offset', '0');
        xhr.setRequestHeader('x-tessavine-chunk-length', String(ARGS.size));
        xhr.upload.onprogress = (e) => { events += 1; last = e.loaded; };
        xhr.onload = () => resolve({ status, offset: xhr.getResponseHeader('upload-offset'), events, last });
        xhr.onerror = () => reject(new Error('PATCH failed'));
        xhr.send(body);
      });`, { target, size: 8 * MiB });
    assert.equal((seen.status as { nodeId: string }).nodeId, target);
    assert.equal(seen.offset, String(8 * MiB));
    assert.ok(seen.events >= 2, `${seen.events} progress events`);
    assert.equal(seen.last, 8 * MiB);
    assert.equal(double.requestsTo(`/api/nodes/${target}/access`).length, 1);
    const preflight = hosts.requestsTo(target).find((r) => r.method === 'OPTIONS');
    assert.equal(preflight?.headers.origin, 'quorlen://localhost');
    const upload = [...hosts.hosts.get(target)!.items.private.values()][0]!;
    assert.ok(upload.completed && upload.bytes.equals(Buffer.from(Uint8Array.from({ length: 8 * MiB }, (_, i) => i % 251))));
  });

  await step('an 8 MiB storage-move body reaches the node host from the native side', async () => {
    const answer = await inPage<{ ok: boolean; status: number; error: string | null }>(`
      const bridge = window.__QUORLEN__;
      const move = await bridge.invoke('dovrin_prepare_storage_move', { sourceNodeId: ARGS.source, targetNodeId: ARGS.target });
      const access = await bridge.invoke('dovrin_access', { nodeId: ARGS.target });
      const route = access.candidates[0];
      const bytes = new Uint8Array(ARGS.size).map((_, i) => (i * 7) % 256);
      let binary = '';
      for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
      return bridge.invoke('dovrin_storage_move_upload', { input: {
        bodyBase64: btoa(binary), chunkLength: bytes.length, contentType: 'application/octet-stream',
        origin: 'http://' + route.address + ':' + route.port, path: '/v1/storage/move/private/file/report.bin',
        storageMetadata: ARGS.metadata, storageMove: move.moveId, ticket: access.ticket } });`,
      { source, target, size: 8 * MiB, metadata: Buffer.from('{"name":"report.bin","owner":"Node_desk"}').toString('base64url') });
    assert.deepEqual(answer, { error: null, ok: true, status: 201 });
    const received = nodes.uploads.at(-1)!;
    assert.equal(received.nodeId, target);
    assert.match(received.headers['user-agent'] ?? '', /^Quorlen\/0\.1 desktop/);
    assert.ok(received.body.equals(Buffer.from(Uint8Array.from({ length: 8 * MiB }, (_, i) => (i * 7) % 256))));
    assert.equal(hosts.hosts.get(target)!.items.private.get('report.bin')!.name, 'report.bin');
  });
  await step('the page\'s node client in the web view: a resumable upload and a storage-move body', async () => {
    const script = readFileSync(resolve(root, 'build/desktop-node-client/node-client.js'), 'utf8');
    await desktop.running().executeScript(script);
    const outcome = await inPage<{ id: string; relay: boolean; progress: number[]; moved: number }>(`
      const C = window.nodeClient;
      const gateway = new C.DesktopDovrinGateway();
      const connection = await C.NodeConnection.open(gateway, ARGS.target);
      const bytes = new Uint8Array(ARGS.size).map((_, i) => (i * 13) % 256);
      const blob = new Blob([bytes]);
      const progress = [];
      const id = await C.upload_resumable(connection, '/files', { blob, name: 'desk.bin', mimeType: 'application/octet-stream', size: blob.size }, (n) => progress.push(n));
      const move = await window.__QUORLEN__.invoke('dovrin_prepare_storage_move', { sourceNodeId: ARGS.source, targetNodeId: ARGS.target });
      const moved = await connection.upload('/v1/storage/move/public/file/photo.png', new Blob([bytes.subarray(0, 1000)]), {
        headers: { 'content-type': 'image/png', 'x-quorlen-storage-move': move.moveId, 'x-quorlen-storage-metadata': ARGS.metadata, 'x-quorlen-chunk-length': '1000' },
      });
      return { id, relay: connection.usesRelay(), progress, moved: moved.status };`,
      { source, target, size: 6 * MiB, metadata: Buffer.from('{"name":"photo.png"}').toString('base64url') });
    const expected = Buffer.from(Uint8Array.from({ length: 6 * MiB }, (_, i) => (i * 13) % 256));
    assert.ok(hosts.hosts.get(target)!.items.private.get(outcome.id)!.bytes.equals(expected));
    // In the shell, a PATCH reports progress within the slice, not only when it is done.
    assert.ok(outcome.progress.length > 2 && outcome.progress.at(-1) === 6 * MiB, JSON.stringify(outcome.progress.slice(0, 5)));
    assert.equal(outcome.moved, 201);
    const received = nodes.uploads.at(-1)!;
    assert.match(received.headers['user-agent'] ?? '', /^Quorlen\/0\.1 desktop/);
    assert.ok(received.body.equals(expected.subarray(0, 1000)));
  });
} finally {
  await desktop.close();
}

if (failedSteps() > 0) process.exit(1);
console.log('desktop node flows passed');
