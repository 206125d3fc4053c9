// The real client under a burst of overlapping calls from its page, through WebDriver: first
// against its service double, then with the service on a port that accepts and never
// answers. Every call must settle once with its own answer, the client must not crash, and
// its main process must not grow across the burst (resident size after within 1.2x of
// before, both taken after a warm-up burst). Run inside a D-Bus session with an unlocked
// keyring and an X display (scripts/test-extra.d/desktop-load.sh provides both).
//   load-flow.ts <quorlen_smoke> [build dir]
// QUORLEN_LOAD_CALLS (default 10000) sets the size of the burst, QUORLEN_LOAD_SILENT_CALLS
// (default four times the burst) the calls against the silent port: thousands of identical
// answers settling together, which is where a reply once freed its text twice.
// QUORLEN_LOAD_RSS_CHECK=0 leaves out the memory check (a sanitizer build keeps freed
// memory in quarantine on purpose).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer, type Socket } from 'node:net';
import { resolve } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { Desktop, root } from './desktop.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: load-flow.ts <quorlen_smoke> [build dir]');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs');
const calls = Number(process.env.QUORLEN_LOAD_CALLS ?? 10_000);
const burstScript = readFileSync(resolve(import.meta.dirname, 'load-burst.js'), 'utf8');
const settleMs = 750;

interface Burst {
  count: number;
  ms: number;
  settledOnce: boolean;
  byKind: Record<string, number>;
  wrong: unknown[];
}
interface LoadConfig {
  service?: Record<string, unknown>;
  meOnly?: boolean;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function residentMiB(pid: number): number {
  const match = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) / 1024 : 0;
}

/** Runs `call` of the installed script in the page and resolves with its answer. */
function inPage<T>(session: WebDriver, call: string, ...args: unknown[]): Promise<T> {
  return session.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__quorlenLoad.${call}(...Array.from(arguments).slice(0, -1)).then(done, (e) => done({ error: String(e) }));`,
    ...args,
  );
}

async function burst(name: string, session: WebDriver, count: number, config: LoadConfig): Promise<Burst> {
  const result = await inPage<Burst>(session, 'burst', count, config);
  console.log(`  ${name}: ${JSON.stringify({ ...result, wrong: result.wrong.length })}`);
  assert.equal(result.count, count);
  assert.equal(result.settledOnce, true, `${name}: a call settled more than once`);
  assert.deepEqual(result.wrong, [], `${name}: answers that are not their own call's`);
  return result;
}

async function launched(desktop: Desktop): Promise<WebDriver> {
  const session = await desktop.launch();
  await session.manage().setTimeouts({ script: 300_000 });
  await session.executeScript(burstScript);
  return session;
}

// A port that takes connections and never says a word.
const silentSockets = new Set<Socket>();
const silent = createServer((socket) => {
  silentSockets.add(socket);
  socket.on('error', () => {});
  socket.on('close', () => silentSockets.delete(socket));
});
await new Promise<void>((r) => silent.listen(0, '127.0.0.1', r));
const silentPort = (silent.address() as { port: number }).port;

const figures: Record<string, unknown> = {};
const answering = await Desktop.start({ client, certDir, name: 'desktop-load' });
try {
  const session = await launched(answering);
  const registered = await session.executeAsyncScript<Record<string, unknown>>(
    `const done = arguments[arguments.length - 1];
     window.__QUORLEN__.invoke('auth_register', arguments[0]).then((ok) => done({ ok }), (e) => done({ rejected: e }));`,
    { username: 'Load_user', password: 'load test pass 1' },
  );
  assert.ok('ok' in registered, JSON.stringify(registered));
  await inPage(session, 'references', {});
  await burst('warm-up', session, Math.min(2000, calls), {});
  await sleep(settleMs);
  const before = residentMiB(answering.pid());
  const main = await burst('burst', session, calls, {});
  await sleep(settleMs);
  const after = residentMiB(answering.pid());
  figures.answering = { calls, ms: main.ms, rssBeforeMiB: before, rssAfterMiB: after, ratio: after / before };
  if (process.env.QUORLEN_LOAD_RSS_CHECK !== '0')
    assert.ok(after <= before * 1.2, `main process grew from ${before} MiB to ${after} MiB`);
  await answering.quit();
} finally {
  await answering.close();
}

// The session stored by the registration above stays in the keyring, so every auth_me goes
// to the silent port: each waits its turn for a connection and ends with the unreachable
// sentence within its own timeout, and nothing else slows down behind them.
const hanging = await Desktop.start({
  client,
  certDir,
  name: 'desktop-load-silent',
  serviceBase: `https://127.0.0.1:${silentPort}`,
});
try {
  const session = await launched(hanging);
  const config = { service: { auth_me: { rejected: 'The authentication service could not be reached.' } }, meOnly: true };
  await inPage(session, 'references', config);
  const silentCalls = Number(process.env.QUORLEN_LOAD_SILENT_CALLS ?? calls * 4);
  const result = await burst('silent', session, silentCalls, config);
  figures.silent = { calls: silentCalls, ms: result.ms, rssAfterMiB: residentMiB(hanging.pid()) };
  await hanging.quit();
} finally {
  await hanging.close();
  for (const socket of silentSockets) socket.destroy();
  silent.close();
}
console.log(`desktop load test passed: ${JSON.stringify(figures)}`);
