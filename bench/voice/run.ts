// Six peers of one call in one Chromium (fake capture devices), each in its own context on
// the browser flow's test page, against the double's node host:
//  - time from the sixth join to all of its five links "connected";
//  - script time of one 140 ms speaking tick with five remote analysers (the span from the
//    tick's first analyser read to the end of its synchronous work, publication included).
//   npx vite build --config tests/e2e/voice/vite.config.ts && npx tsx bench/voice/run.ts
import { randomUUID } from 'node:crypto';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { sarnetState } from '../../service-double/src/routes/sarnet.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
const double = await startServiceDouble({ port: 0, certDir, staticDir: resolve(root, 'build/e2e-voice') });
const users = Array.from({ length: 6 }, (_, i) => double.state.createUser(`peer${i}_bench`, 'p'.repeat(43)));
const node = nodeState(double.state).add(users[0]!);
await nodeHosts(double.state).start(node.id, ['lan']);
const spaceId = randomUUID();
const roomId = randomUUID();
sarnetState(double.state).spaces.set(spaceId, {
  id: spaceId,
  name: 'Bench',
  description: '',
  ownerId: users[0]!.id,
  memberIds: users.map((u) => u.id),
  rooms: [{ id: roomId, name: 'general' }],
  invites: [],
  tiers: [{ id: randomUUID(), kind: 'private', nodeId: node.id, limitBytes: 1_000_000, usedBytes: 0 }],
});
// No STUN: loopback peers connect on host candidates.
sarnetState(double.state).voiceIce = { iceServers: [] };
const browser = await launchChromium(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required']);

const connected = (n: number) =>
  `window.voiceTest.session.snapshot.participants.length === ${n} && window.voiceTest.session.snapshot.participants.every((p) => p.local || p.connection === 'connected')`;

try {
  const pages: Page[] = [];
  for (const user of users) {
    const session = double.state.createSession(user, 'Chromium', true);
    const context = await browser.newContext({ ignoreHTTPSErrors: true });
    await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
    const page = await context.newPage();
    await page.goto(double.url);
    await page.locator('#ready[data-ready="true"]').waitFor();
    pages.push(page);
  }
  const join = (page: Page) => page.evaluate(`window.voiceTest.session.join(${JSON.stringify(spaceId)}, ${JSON.stringify(roomId)})`);
  for (const page of pages.slice(0, 5)) await join(page);
  for (const page of pages.slice(0, 5)) await page.waitForFunction(connected(5), null, { timeout: 60_000, polling: 20 });
  const sixth = pages[5]!;
  const started = Date.now();
  await join(sixth);
  await sixth.waitForFunction(connected(6), null, { timeout: 60_000, polling: 10 });
  const linkMs = Date.now() - started;

  // Time the speaking ticks of the sixth peer: five remote analysers and its own.
  const ticks = await sixth.evaluate(async () => {
    const spans: number[] = [];
    let open = false;
    let start = 0;
    const read = AnalyserNode.prototype.getByteTimeDomainData;
    AnalyserNode.prototype.getByteTimeDomainData = function (this: AnalyserNode, buffer: Uint8Array<ArrayBuffer>) {
      if (!open) {
        open = true;
        start = performance.now();
        queueMicrotask(() => {
          spans.push(performance.now() - start);
          open = false;
        });
      }
      return read.call(this, buffer);
    };
    await new Promise((r) => setTimeout(r, 7000));
    AnalyserNode.prototype.getByteTimeDomainData = read;
    return spans;
  });
  ticks.sort((a, b) => a - b);
  const at = (q: number) => ticks[Math.min(ticks.length - 1, Math.floor(q * ticks.length))]!;
  console.log(`sixth join to five links connected: ${linkMs} ms`);
  console.log(`speaking tick (6 analysers, ${ticks.length} ticks): median ${at(0.5).toFixed(3)} ms, p95 ${at(0.95).toFixed(3)} ms, max ${at(1).toFixed(3)} ms`);
} finally {
  await browser.close();
  await double.close();
}
