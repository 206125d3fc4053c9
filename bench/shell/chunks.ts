// Chunked writes through the shell: the client's test build writes a 256 MiB video cache
// file in 8 MiB chunks from its page (the channel, the dispatcher and the disk), against
// the service double for the sign-in, and dd writes the same size to the same folder with a
// flush to the device, in the same run. A bare WebKitGTK window (shell_bench_bare, built in
// the same folder) sends the same bodies from the same page script to a handler that only
// reads them: the web view's own delivery of a request body, to its own scheme and, as PUTs,
// to a loopback http listener here that only reads them (rounds of the roads alternate). The
// shell and the bare view's scheme each send one chunk at a time and, as the page does, two in
// flight. Prints all and the ratios per round.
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
const chunkMiB = 8;
const home = mkdtempSync(join(process.env.QUORLEN_BENCH_DIR ?? tmpdir(), 'quorlen-chunks-'));
const media = join(home, 'cache', 'io.quorlen.editor', 'pelta-media');
const pageOf = (name: string, settings: { bare: boolean; roads: string[]; http?: string }) => {
  const path = join(home, `${name}.js`);
  writeFileSync(
    path,
    `window.__QUORLEN_CHUNKS__ = ${JSON.stringify({
      register: { username: 'Bench_user', password: 'bench pass 1' },
      rounds,
      totalMiB,
      chunkMiB,
      ...settings,
    })};\n${readFileSync(resolve(import.meta.dirname, 'chunk_page.js'), 'utf8')}`,
  );
  return path;
};

// Runs a window program with the page script; the seconds of each round it reports, by road.
const roundsOf = (program: string, env: Record<string, string>) =>
  new Promise<Map<string, number[]>>((done, fail) => {
    const seconds = new Map<string, number[]>();
    const child = spawn(program, [], {
      env: { ...process.env, HOME: home, XDG_CACHE_HOME: join(home, 'cache'), ...env },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    createInterface({ input: child.stdout }).on('line', (text) => {
      if (!text.startsWith('{')) return;
      const line = JSON.parse(text) as { event?: string; road?: string; ms?: number; message?: string };
      if (line.event === 'round') seconds.set(line.road!, [...(seconds.get(line.road!) ?? []), line.ms! / 1000]);
      if (line.event === 'error') console.error(line.message);
    });
    child.on('exit', (code) => (code === 0 ? done(seconds) : fail(new Error(`${program} ended with ${code}`))));
  });

const double = await startServiceDouble({ certDir: resolve(buildDir, 'certs') });
let shell = new Map<string, number[]>();
try {
  shell = await roundsOf(client, {
    QUORLEN_TEST_SERVICE_BASE: double.url,
    QUORLEN_TEST_PAGE_SCRIPT: pageOf('page', { bare: false, roads: ['invoke', 'invoke+overlap'] }),
  });
} finally {
  await double.close();
}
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
let bare = new Map<string, number[]>();
try {
  bare = await roundsOf(join(buildDir, 'bench', 'shell', 'shell_bench_bare'), {
    QUORLEN_BARE_PAGE_ORIGIN: '1',
    QUORLEN_TEST_PAGE_SCRIPT: pageOf('bare-page', {
      bare: true,
      roads: ['invoke', 'invoke+overlap', 'http'],
      http: `http://127.0.0.1:${(listener.address() as AddressInfo).port}/bench`,
    }),
  });
} finally {
  listener.close();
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
const figure = (seconds: number) => `${mb(seconds).toFixed(1)} MB/s (${seconds.toFixed(2)} s)`;
const series = {
  shell: shell.get('invoke') ?? [],
  shellOverlap: shell.get('invoke+overlap') ?? [],
  bareScheme: bare.get('invoke') ?? [],
  bareSchemeOverlap: bare.get('invoke+overlap') ?? [],
  bareHttp: bare.get('http') ?? [],
};
console.log(`chunked write of ${totalMiB} MiB in ${chunkMiB} MiB chunks through the shell, folder ${media}`);
const ratio = (reference: number, seconds: number) => (reference / seconds).toFixed(2);
series.shell.forEach((seconds, i) => {
  const target = join(media, 'dd.bin');
  const started = process.hrtime.bigint();
  const dd = spawnSync('dd', ['if=/dev/zero', `of=${target}`, `bs=${chunkMiB}M`, `count=${totalMiB / chunkMiB}`, 'conv=fsync', 'status=none']);
  const ddSeconds = Number(process.hrtime.bigint() - started) / 1e9;
  rmSync(target, { force: true });
  if (dd.status !== 0) throw new Error(`dd failed: ${dd.stderr}`);
  const overlap = series.shellOverlap[i]!;
  const scheme = series.bareScheme[i]!;
  const schemeOverlap = series.bareSchemeOverlap[i]!;
  const http = series.bareHttp[i]!;
  console.log(
    `round ${i + 1}: shell, one chunk at a time ${figure(seconds)} (ratio to dd ${ratio(ddSeconds, seconds)}, ` +
      `to the bare view's scheme ${ratio(scheme, seconds)}, to its http ${ratio(http, seconds)}); ` +
      `shell, two in flight ${figure(overlap)} (ratio to the bare view's scheme one at a time ${ratio(scheme, overlap)}, ` +
      `two in flight ${ratio(schemeOverlap, overlap)}, to its http ${ratio(http, overlap)}); ` +
      `dd ${figure(ddSeconds)}; bare web view reading the same bodies at its scheme ${figure(scheme)}, ` +
      `two in flight ${figure(schemeOverlap)}, PUT to a loopback listener ${figure(http)}`,
  );
});
const median = (xs: number[]) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};
console.log(
  `medians: shell ${figure(median(series.shell))}, shell two in flight ${figure(median(series.shellOverlap))}, ` +
    `bare scheme ${figure(median(series.bareScheme))}, bare scheme two in flight ${figure(median(series.bareSchemeOverlap))}, ` +
    `bare http ${figure(median(series.bareHttp))}`,
);
rmSync(home, { recursive: true, force: true });
if (Object.values(series).some((s) => s.length !== rounds)) process.exit(1);
