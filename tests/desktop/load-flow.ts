// The real client (its test-only build) under a burst of overlapping calls from its page:
// first against the service double, then with the service on a port that accepts and never
// answers. Every call must settle once with its own answer, the client must not crash, and
// its main process must not grow across the burst. Run inside a D-Bus session with an
// unlocked keyring and an X display (scripts/test-extra.d/desktop-load.sh provides both).
//   load-flow.ts <quorlen_smoke> [build dir]
// QUORLEN_LOAD_CALLS (default 10000) sets the size of the burst.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { startServiceDouble } from '../../service-double/src/server.ts';

const root = resolve(import.meta.dirname, '../..');
const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: load-flow.ts <quorlen_smoke> [build dir]');
const calls = Number(process.env.QUORLEN_LOAD_CALLS ?? 10_000);
const home = mkdtempSync(join(tmpdir(), 'quorlen-load-'));
const pageScript = readFileSync(resolve(import.meta.dirname, 'load-page.js'), 'utf8');
const samplePauseMs = 1500;

type Line = Record<string, unknown> & { event?: string };
interface Burst {
  count: number;
  ms: number;
  settledOnce: boolean;
  byKind: Record<string, number>;
  wrong: unknown[];
}

function residentMiB(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const match = /^VmRSS:\s+(\d+) kB/m.exec(status);
  return match ? Number(match[1]) / 1024 : 0;
}

/** One run of the client; resolves with its printed lines and its memory samples. */
function runClient(name: string, serviceBase: string, config: object) {
  const scriptPath = join(home, `${name}.js`);
  writeFileSync(scriptPath, `window.__QUORLEN_LOAD__ = ${JSON.stringify(config)};\n${pageScript}`);
  return new Promise<{ lines: Line[]; samples: Record<string, number> }>((resolveRun, reject) => {
    const child = spawn(client, [], {
      env: {
        ...process.env,
        HOME: home,
        XDG_CACHE_HOME: join(home, 'cache'),
        QUORLEN_TEST_PAGE_SCRIPT: scriptPath,
        QUORLEN_TEST_SERVICE_BASE: serviceBase,
      },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const lines: Line[] = [];
    const samples: Record<string, number> = {};
    createInterface({ input: child.stdout }).on('line', (text) => {
      if (!text.startsWith('{')) return;
      const line = JSON.parse(text) as Line;
      lines.push(line);
      if (line.event === 'sample') {
        // Halfway through the page's pause: the burst's garbage has had time to go.
        setTimeout(() => {
          samples[String(line.label)] = residentMiB(child.pid!);
        }, samplePauseMs / 2);
      } else if (line.event !== 'references') {
        console.log(`  ${name}: ${JSON.stringify({ ...line, wrong: undefined })}`);
      }
    });
    const timer = setTimeout(() => child.kill('SIGTERM'), 300_000);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      if (code === 0) resolveRun({ lines, samples });
      else reject(new Error(`${name}: the client ended with ${code ?? signal}`));
    });
  });
}

function checkBurst(name: string, lines: Line[], count: number): Burst {
  const error = lines.find((l) => l.event === 'error');
  assert.equal(error, undefined, `${name}: ${JSON.stringify(error)}`);
  const burst = lines.find((l) => l.event === 'burst') as unknown as Burst | undefined;
  assert.ok(burst, `${name}: the burst did not finish`);
  assert.equal(burst.count, count);
  assert.equal(burst.settledOnce, true, `${name}: a call settled more than once`);
  assert.deepEqual(burst.wrong, [], `${name}: answers that are not their own call's`);
  return burst;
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

const double = await startServiceDouble({ certDir: resolve(buildDir, 'certs') });
const figures: Record<string, unknown> = {};
try {
  const answering = await runClient('answering', double.url, {
    register: { username: 'Load_user', password: 'load test pass 1' },
    warmup: Math.min(2000, calls),
    calls,
    samplePauseMs,
  });
  const registered = answering.lines.find((l) => l.event === 'registered');
  assert.ok(registered && 'ok' in (registered.answer as object), JSON.stringify(registered));
  const burst = checkBurst('answering', answering.lines, calls);
  const { before, after } = answering.samples;
  assert.ok(before > 0 && after > 0, `memory samples: ${JSON.stringify(answering.samples)}`);
  figures.answering = { calls, ms: burst.ms, rssBeforeMiB: before, rssAfterMiB: after, ratio: after / before };
  assert.ok(after <= before * 1.2, `main process grew from ${before} MiB to ${after} MiB`);

  // With the service silent, every service call waits its turn for a connection and ends
  // with the unreachable sentence; nothing else slows down behind them.
  const unreachable = 'The authentication service could not be reached.';
  const silentCalls = Math.min(2000, calls);
  const hanging = await runClient('silent', `https://127.0.0.1:${silentPort}`, {
    service: { auth_me: { rejected: unreachable } },
    meOnly: true,
    warmup: 0,
    calls: silentCalls,
    samplePauseMs,
  });
  const silentBurst = checkBurst('silent', hanging.lines, silentCalls);
  figures.silent = { calls: silentCalls, ms: silentBurst.ms, ...hanging.samples };
  console.log(`desktop load test passed: ${JSON.stringify(figures)}`);
} finally {
  await double.close();
  for (const socket of silentSockets) socket.destroy();
  silent.close();
}
