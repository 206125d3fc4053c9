// A large video played from disk in the desktop client (through the shell's loopback media
// address, as the canvas plays a stored video) against the same file from a file: page in a
// bare WebKitGTK window: time to the first frame and the page's resident memory while playing
// (with a seek to the middle) against the same page before the video. Not a test: figures only.
// Usage, after a native build with shell_bench_bare (size from the environment):
//   QUORLEN_BENCH_SECONDS=68 QUORLEN_BENCH_ROUNDS=3 tests/desktop/run-flow.sh bench/disk-video/run.ts
// QUORLEN_BENCH_PRELOAD sets the video's `preload` on both roads (default "metadata").
// QUORLEN_BENCH_BARE lists the bare window's roads, each run after every client round (default
// "file"): "file" is the file: page; "http" reads the shell's own loopback address (the same
// listener and answers as the client's page, so what is left between the two is the page's);
// "scheme" plays the file: address from a page of the window's own scheme registered as local
// (which a page of an app's own scheme must be to play a file: video at all); "-warm" after any
// plays the video once in the window before the measured round, as the client's page has after
// its first round (a new window's first video pays for starting its media player: a longer
// first frame and about 20 MiB more).
// The file is snow in VP8, about 4.4 MB a second of video, made once per run, or the WebM
// named by QUORLEN_BENCH_VIDEO (made by make_video.py with the same seconds).
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Desktop, root } from '../../tests/desktop/desktop.ts';
import { pageMemoryKiB } from '../../tests/desktop/diskVideo.ts';
import { register } from '../../tests/desktop/frame.ts';
import { bareRound, median, roundScript, sampler, stageVideo, type Figures } from './bareWindow.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: run.ts <quorlen_smoke> [build dir]');
const seconds = Number(process.env.QUORLEN_BENCH_SECONDS ?? 68);
const rounds = Number(process.env.QUORLEN_BENCH_ROUNDS ?? 3);
// The client's players (the canvas's and Pelta's) ask for "metadata"; "auto" has the player
// read ahead over http from the start, which the earlier figures measured.
const preload = process.env.QUORLEN_BENCH_PRELOAD ?? 'metadata';

const folder = mkdtempSync(join(tmpdir(), 'quorlen-disk-video-'));
const video = join(folder, 'large.webm');
const mib = (kib: number) => Math.round(kib / 1024);
// Both roads read the file from the page cache.
const bytes = stageVideo(video, seconds, process.env.QUORLEN_BENCH_VIDEO);

const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'bench-disk-video' });
const roads = (process.env.QUORLEN_BENCH_BARE ?? 'file').split(',').map((road) => road.trim());
for (const road of roads) if (!/^(file|http|scheme)(-warm)?$/.test(road)) throw new Error(`unknown bare road "${road}" (file, http or scheme, each with -warm)`);
const client_: Figures[] = [];
const bare = new Map<string, Figures[]>(roads.map((road) => [road, []]));
try {
  const driver = await desktop.launch();
  await register(driver, { username: 'Bench_video', password: 'desktop pass 1' });
  await driver.manage().setTimeouts({ script: 10 * 60_000 });
  const workspace = (await driver.executeAsyncScript(
    `const done = arguments[0]; window.__QUORLEN__.invoke('create_workspace', { name: 'Bench video' }).then(done, (e) => done({ error: String(e) }));`,
  )) as { id: string };
  // The stored file as a canvas upload leaves it (the bytes' road into the shell is the chunk
  // benchmark's): "blobs/media-<id>.blob" in the workspace's folder.
  const library = join(desktop.home, 'Documents', 'Quorlen');
  const blobs = join(library, readdirSync(library).find((name) => name.startsWith('Bench video'))!, 'blobs');
  mkdirSync(blobs, { recursive: true });
  const mediaId = '01890000-0000-7000-8000-000000000001';
  copyFileSync(video, join(blobs, `media-${mediaId}.blob`));
  const media = JSON.stringify({ workspaceId: workspace.id, mediaId, mimeType: 'video/webm' });
  const address = roads.some((road) => road.startsWith('http'))
    ? ((await driver.executeAsyncScript(`const done = arguments[0]; window.__QUORLEN__.mediaAddress(${media}).then(done, (e) => done({ error: String(e) }));`)) as string)
    : '';
  for (let round = 0; round < rounds; round++) {
    await driver.executeAsyncScript('setTimeout(arguments[0], 1500);');
    const before = pageMemoryKiB(desktop.webProcesses());
    const sampling = sampler(() => desktop.webProcesses());
    const line = (await driver.executeAsyncScript(
      `const done = arguments[0];
       const round = ${roundScript(`v.src = await window.__QUORLEN__.mediaAddress(${media});`, preload, 0)};
       let figures = null;
       round((data) => { if (data.phase === 'playing') figures = data; }).then(() => done(figures), (e) => done({ error: String(e) }));`,
    )) as { firstFrameMs: number; addressMs: number; metadataMs: number; startedAt: number; error?: unknown };
    const peak = sampling.stop();
    if (line.error) throw new Error(String(line.error));
    if (process.env.QUORLEN_BENCH_TRACE) console.log(`round ${round + 1} started at ${line.startedAt}`);
    client_.push({ firstFrameMs: line.firstFrameMs, addressMs: line.addressMs, metadataMs: line.metadataMs, before, peak });
    for (const road of roads) {
      const src = road.startsWith('http') ? address : undefined;
      bare.get(road)!.push(await bareRound({ buildDir, folder, video, preload, src, warm: road.endsWith('-warm'), ownScheme: road.startsWith('scheme') }));
    }
  }
} finally {
  await desktop.close();
  rmSync(folder, { recursive: true, force: true });
}
const show = (f: Figures[]) => f.map((x) => `first frame ${Math.round(x.firstFrameMs)} ms (address ${Math.round(x.addressMs)}, metadata ${Math.round(x.metadataMs)}), page ${mib(x.before)} → peak ${mib(x.peak)} MiB (${(x.peak / x.before).toFixed(2)}×)`).join('; ');
console.log(`video of ${(bytes / 1e6).toFixed(0)} MB (${seconds} s), ${rounds} rounds`);
console.log(`  client, from the shell's loopback address: ${show(client_)}`);
const label: Record<string, string> = {
  file: 'bare web view, from a file: page:',
  'file-warm': 'bare web view, file: page, second video:',
  http: "bare web view, the shell's address:",
  'http-warm': "bare, shell's address, second video:",
  scheme: 'bare web view, file: from a local scheme:',
  'scheme-warm': 'bare, local scheme, second video:',
};
const firstFrame = (f: Figures[]) => median(f.map((x) => x.firstFrameMs));
const growth = (f: Figures[]) => median(f.map((x) => x.peak / x.before));
const grownMiB = (f: Figures[]) => mib(median(f.map((x) => x.peak - x.before)));
for (const [road, figures] of bare) console.log(`  ${label[road].padEnd(42)} ${show(figures)}`);
for (const [road, figures] of bare)
  console.log(
    `  medians against ${road}: first frame ${Math.round(firstFrame(client_))} ms against ${Math.round(firstFrame(figures))} ms ` +
      `(ratio ${(firstFrame(client_) / firstFrame(figures)).toFixed(2)}); ` +
      `page memory while playing ${growth(client_).toFixed(2)}× of the page without it, +${grownMiB(client_)} MiB (bare ${growth(figures).toFixed(2)}×, +${grownMiB(figures)} MiB)`,
  );
