// Chunked writes through the shell: the client's test build writes a 256 MiB video cache
// file in 4 MiB chunks (the client's own size) from its page (the channel, the dispatcher and
// the disk), against the service double for the sign-in, and dd writes the same size to the
// same folder with a flush to the device, in the same run. A bare WebKitGTK window
// (shell_bench_bare, built in the same folder) sends the same bodies from the same page script
// to a handler that only reads them: the web view's own delivery of a request body, to its own
// scheme (the reference) and, as PUTs, to a loopback http listener here that only reads them.
// Both send one chunk at a time, as the client does. Each round starts the client's window and
// then the bare one; prints every road and its ratio to the reference, per round and medians.
//   chunks.ts <quorlen_smoke> <build dir> [rounds]
// Run through chunks.sh, which provides the display, the session bus and the keyring.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, openSync, readFileSync, readSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { startServiceDouble } from '../../service-double/src/server.ts';

const [client, buildDir, roundsText] = process.argv.slice(2);
if (!client || !buildDir) throw new Error('usage: chunks.ts <quorlen_smoke> <build dir> [rounds]');
const rounds = Number(roundsText ?? 3);
const totalMiB = 256;
// The client's own chunk size (the video cache, the chat folder and canvas media all send 4 MiB).
const chunkMiB = Number(process.env.QUORLEN_BENCH_CHUNK_MIB ?? 4);
// Two chunks in flight is measured only when asked: the client keeps one.
const overlap = process.env.QUORLEN_BENCH_OVERLAP === '1';
// QUORLEN_BENCH_BEFORE names an earlier build of the client, run in each round as well, so a
// change is measured against what it replaced in the same run.
const before = process.env.QUORLEN_BENCH_BEFORE;
// QUORLEN_BENCH_ROADS (names separated by commas) keeps only those roads; the bare view's
// scheme, the reference, always runs.
const only = process.env.QUORLEN_BENCH_ROADS?.split(',');
const chosen = (roads: string[], bare: boolean) => roads.filter((road) => !only || only.includes(road) || (bare && road === 'invoke'));
const home = mkdtempSync(join(process.env.QUORLEN_BENCH_DIR ?? tmpdir(), 'quorlen-chunks-'));
const media = join(home, 'cache', 'io.quorlen.editor', 'pelta-media');
const pageOf = (name: string, settings: { bare: boolean; roads: string[]; http?: string; register?: object }) => {
  const path = join(home, `${name}.js`);
  writeFileSync(
    path,
    `window.__QUORLEN_CHUNKS__ = ${JSON.stringify({ rounds: 1, totalMiB, chunkMiB, ...settings })};\n` +
      readFileSync(resolve(import.meta.dirname, 'chunk_page.js'), 'utf8'),
  );
  return path;
};

interface Round {
  seconds: number;
  chunkMedianMs: number;
  lastChunkMs: number;
}

// Runs a window program with the page script; each road's round as it reports it.
const roundOf = (program: string, env: Record<string, string>) =>
  new Promise<Map<string, Round>>((done, fail) => {
    const measured = new Map<string, Round>();
    const child = spawn(program, [], {
      env: { ...process.env, HOME: home, XDG_CACHE_HOME: join(home, 'cache'), ...env },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    createInterface({ input: child.stdout }).on('line', (text) => {
      if (!text.startsWith('{')) return;
      const line = JSON.parse(text) as { event?: string; road?: string; ms?: number; message?: string } & Omit<Round, 'seconds'>;
      if (line.event === 'round') {
        measured.set(line.road!, { seconds: line.ms! / 1000, chunkMedianMs: line.chunkMedianMs, lastChunkMs: line.lastChunkMs });
      }
      if (line.event === 'error') console.error(line.message);
    });
    child.on('exit', (code) => (code === 0 ? done(measured) : fail(new Error(`${program} ended with ${code}`))));
  });

// The least a loopback listener can do with a body: read it whole and answer.
const listener = createServer((request, response) => {
  response.setHeader('Access-Control-Allow-Origin', request.headers.origin ?? '*');
  if (request.method === 'OPTIONS') {
    response.setHeader('Access-Control-Allow-Methods', 'PUT');
    response.setHeader('Access-Control-Allow-Headers', request.headers['access-control-request-headers'] ?? '');
    response.setHeader('Access-Control-Max-Age', '600');
    response.writeHead(204).end();
    return;
  }
  const parts: Buffer[] = [];
  request.on('data', (part: Buffer) => parts.push(part));
  request.on('end', () => {
    Buffer.concat(parts);
    response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"ok":null}');
  });
});
await new Promise<void>((done) => listener.listen(0, '127.0.0.1', done));
const double = await startServiceDouble({ certDir: resolve(buildDir, 'certs') });
// Each round starts the client's window and then the bare window, so a load that changes
// during the run weighs on both alike; dd runs between them.
const measured: Map<string, Round>[] = [];
try {
  for (let round = 1; round <= rounds; round++) {
    const clientRound = (program: string, user: string) =>
      roundOf(program, {
        QUORLEN_TEST_SERVICE_BASE: double.url,
        QUORLEN_TEST_PAGE_SCRIPT: pageOf('page', {
          bare: false,
          register: { username: user, password: 'bench pass 1' },
          roads: chosen(['invoke', 'blob', 'blob+ahead', ...(overlap ? ['invoke+overlap'] : [])], false),
        }),
      });
    const earlier = before ? await clientRound(before, `Bench_before${round}`) : new Map<string, Round>();
    const shell = await clientRound(client, `Bench_user${round}`);
    const bare = await roundOf(join(buildDir, 'bench', 'shell', 'shell_bench_bare'), {
      QUORLEN_BARE_PAGE_ORIGIN: '1',
      QUORLEN_TEST_PAGE_SCRIPT: pageOf('bare-page', {
        bare: true,
        roads: chosen(['invoke', 'http', ...(overlap ? ['invoke+overlap'] : [])], true),
        http: `http://127.0.0.1:${(listener.address() as AddressInfo).port}/bench`,
      }),
    });
    measured.push(new Map([...[...earlier].map(([road, r]) => [`before ${road}`, r] as const), ...[...shell].map(([road, r]) => [`shell ${road}`, r] as const), ...[...bare].map(([road, r]) => [`bare ${road}`, r] as const)]));
  }
} finally {
  listener.close();
  await double.close();
}

mkdirSync(media, { recursive: true });
// The last round's file must hold exactly what the page sent.
const written = join(media, 'quorlen_media_bench.mp4');
const probe = Buffer.alloc(4096);
readSync(openSync(written, 'r'), probe, 0, probe.length, statSync(written).size - probe.length);
if (statSync(written).size !== totalMiB << 20 || !probe.every((b) => b === 0x5a)) {
  throw new Error(`the written file is not what the page sent (${statSync(written).size} bytes)`);
}
const mb = (seconds: number) => (totalMiB * 1024 * 1024) / 1e6 / seconds;
const figure = (r: Round) =>
  `${mb(r.seconds).toFixed(1)} MB/s (${r.seconds.toFixed(2)} s; chunk median ${r.chunkMedianMs.toFixed(1)} ms, last ${r.lastChunkMs.toFixed(1)} ms)`;
console.log(`chunked write of ${totalMiB} MiB in ${chunkMiB} MiB chunks through the shell, folder ${media}`);
const reference = 'bare invoke';
measured.forEach((round, i) => {
  const target = join(media, 'dd.bin');
  const started = process.hrtime.bigint();
  const dd = spawnSync('dd', ['if=/dev/zero', `of=${target}`, `bs=${chunkMiB}M`, `count=${totalMiB / chunkMiB}`, 'conv=fsync', 'status=none']);
  const ddSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  rmSync(target, { force: true });
  if (dd.status !== 0) throw new Error(`dd failed: ${dd.stderr}`);
  const base = round.get(reference)!;
  console.log(`round ${i + 1}: dd ${(totalMiB * 1.048576 / ddSeconds).toFixed(1)} MB/s`);
  for (const [road, r] of round) {
    console.log(`  ${road}: ${figure(r)}, ratio to the bare view's scheme ${(base.seconds / r.seconds).toFixed(2)}`);
  }
});
const median = (xs: number[]) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};
const roads = [...(measured[0]?.keys() ?? [])];
const medianOf = (road: string) => median(measured.map((round) => round.get(road)?.seconds ?? Infinity));
console.log(
  'medians: ' +
    roads.map((road) => `${road} ${mb(medianOf(road)).toFixed(1)} MB/s (ratio ${(medianOf(reference) / medianOf(road)).toFixed(2)})`).join(', '),
);
rmSync(home, { recursive: true, force: true });
if (measured.length !== rounds || measured.some((round) => round.size !== roads.length)) process.exit(1);
