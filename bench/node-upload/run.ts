// Resumable uploads against one plain fetch PUT of the same bytes, in Debian's Chromium, to a
// loopback node host of the double: direct (one PATCH) and over a relay (8 MiB PATCHes).
// Usage: npx vite build --config tests/e2e/node-client/vite.config.ts
//        npx tsx bench/node-upload/run.ts [MiB] [rounds]
import { resolve } from 'node:path';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');
const size = Number(process.argv[2] ?? 256) * 1024 * 1024;
const rounds = Number(process.argv[3] ?? 3);
const double = await startServiceDouble({
  port: 0,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs'),
  staticDir: resolve(root, 'build/e2e-node-client'),
});
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const user = double.state.createUser('Bench_user', 'p'.repeat(43));
const session = double.state.createSession(user, 'Chromium', true);
const direct = nodes.add(user, { deviceName: 'Direct', quotaBytes: 64 * size });
const relayed = nodes.add(user, { deviceName: 'Relayed', quotaBytes: 64 * size });
await hosts.start(direct.id, ['lan']);
await hosts.start(relayed.id, ['relay']);

const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true }]);
  const page = await context.newPage();
  await page.goto(double.url);
  await page.locator('#ready[data-ready="true"]').waitFor();
  const figures = (await page.evaluate(`(async () => {
    const ARGS = ${JSON.stringify({ size, rounds, direct: direct.id, relayed: relayed.id })};
    const C = window.nodeClient;
    const gateway = new C.BrowserDovrinGateway();
    const blob = new Blob([new Uint8Array(ARGS.size).fill(7)]);
    const file = { blob, name: 'bench.bin', mimeType: 'application/octet-stream', size: blob.size };
    // Each upload is deleted after it is timed, so the host holds one file at a time.
    const drop = (c, location) => fetch(c.origin + location, { method: 'DELETE', headers: { authorization: 'Bearer ' + c.access.ticket } });
    const time = async (c, work) => { const t = performance.now(); const location = await work(); const ms = performance.now() - t; await drop(c, location); return ms; };
    const out = { put: [], direct: [], relay: [], sliced: [] };
    for (let round = 0; round < ARGS.rounds; round++) {
      const near = await C.NodeConnection.open(gateway, ARGS.direct);
      const far = await C.NodeConnection.open(gateway, ARGS.relayed);
      const ticket = (await gateway.accessNode(ARGS.direct)).ticket;
      out.put.push(await time(near, async () => {
        const created = await fetch(near.origin + '/files', { method: 'POST', headers: { authorization: 'Bearer ' + ticket, 'upload-length': String(ARGS.size) } });
        const location = created.headers.get('location');
        const put = await fetch(near.origin + location, { method: 'PATCH', body: blob, headers: { authorization: 'Bearer ' + ticket, 'content-type': 'application/offset+octet-stream', 'upload-offset': '0', 'x-tessavine-chunk-length': String(ARGS.size) } });
        await put.arrayBuffer();
        return location;
      }));
      out.sliced.push(await time(far, async () => {
        const created = await fetch(far.origin + '/files', { method: 'POST', headers: { authorization: 'Bearer ' + far.access.ticket, 'upload-length': String(ARGS.size) } });
        const location = created.headers.get('location');
        for (let offset = 0; offset < ARGS.size; offset += 8388608) {
          const slice = blob.slice(offset, offset + 8388608);
          const put = await fetch(far.origin + location, { method: 'PATCH', body: slice, headers: { authorization: 'Bearer ' + far.access.ticket, 'content-type': 'application/offset+octet-stream', 'upload-offset': String(offset), 'x-tessavine-chunk-length': String(slice.size) } });
          await put.arrayBuffer();
        }
        return location;
      }));
      out.direct.push(await time(near, async () => '/files/' + (await C.upload_resumable(near, '/files', file))));
      out.relay.push(await time(far, async () => '/files/' + (await C.upload_resumable(far, '/files', file))));
    }
    return out;
  })()`)) as Record<'put' | 'direct' | 'relay' | 'sliced', number[]>;
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
  const put = median(figures.put);
  const mbps = (ms: number) => ((size / 1e6) / (ms / 1000)).toFixed(0);
  console.log(`size ${size / 1024 / 1024} MiB, ${rounds} rounds (median)`);
  console.log(`plain fetch     ${put.toFixed(0)} ms  ${mbps(put)} MB/s`);
  const sliced = median(figures.sliced);
  console.log(`plain fetch in 8 MiB PATCHes ${sliced.toFixed(0)} ms  ${mbps(sliced)} MB/s  ratio ${(sliced / put).toFixed(2)}`);
  for (const kind of ['direct', 'relay'] as const) {
    const ms = median(figures[kind]);
    console.log(`resumable ${kind.padEnd(6)}${ms.toFixed(0)} ms  ${mbps(ms)} MB/s  ratio ${(ms / put).toFixed(2)}`);
  }
} finally {
  await browser.close();
  await double.close();
}
