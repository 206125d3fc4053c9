// A large video played from disk in the desktop client (through the shell's loopback media
// address, as the canvas plays a stored video) against the same file from a file: page in a
// bare WebKitGTK window: time to the first frame and the page's resident memory while playing
// (with a seek to the middle) against the same page before the video. Not a test: figures only.
// Usage, after a native build with shell_bench_bare (size from the environment):
//   QUORLEN_BENCH_SECONDS=68 QUORLEN_BENCH_ROUNDS=3 tests/desktop/run-flow.sh bench/disk-video/run.ts
// QUORLEN_BENCH_PRELOAD sets the video's `preload` on both roads (default "metadata").
// The file is snow in VP8, about 4.4 MB a second of video, made once per run, or the WebM
// named by QUORLEN_BENCH_VIDEO (made by make_video.py with the same seconds).
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { Desktop, root } from '../../tests/desktop/desktop.ts';
import { makeVideo, pageMemoryKiB } from '../../tests/desktop/diskVideo.ts';
import { register } from '../../tests/desktop/frame.ts';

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
if (process.env.QUORLEN_BENCH_VIDEO) copyFileSync(process.env.QUORLEN_BENCH_VIDEO, video);
const bytes = process.env.QUORLEN_BENCH_VIDEO ? statSync(video).size : makeVideo(video, seconds, 64_000_000).length;
// Both roads read the file from the page cache.
execFileSync('cat', [video], { stdio: ['ignore', 'ignore', 'inherit'], maxBuffer: 1 << 30 });

// One round in a page: memory before, the first frame's time, a seek to the middle, memory
// while it plays. `start` gives the video its address and answers when that was asked for.
// `settleMs`: how long the page rests before its memory is read (the client's page rests in a
// script of its own first, so that the bench reads its memory at the same point).
const roundScript = (start: string, settleMs = 1500) => `
  async (report) => {
    await new Promise((r) => setTimeout(r, ${settleMs}));
    report({ phase: 'before' });
    await new Promise((r) => setTimeout(r, 500));
    const v = document.createElement('video');
    v.muted = true; v.preload = ${JSON.stringify(preload)};
    document.body.append(v);
    const t0 = performance.now();
    const first = new Promise((r) => v.addEventListener('loadeddata', r, { once: true }));
    let metadataMs = 0;
    v.addEventListener('loadedmetadata', () => { metadataMs = performance.now() - t0; }, { once: true });
    const startedAt = Date.now();
    ${start}
    const addressMs = performance.now() - t0;
    await first;
    const firstFrameMs = performance.now() - t0;
    await v.play();
    await new Promise((r) => setTimeout(r, 1500));
    const seeked = new Promise((r) => v.addEventListener('seeked', r, { once: true }));
    v.currentTime = v.duration / 2;
    await seeked;
    await new Promise((r) => setTimeout(r, 1500));
    report({ phase: 'playing', firstFrameMs, addressMs, metadataMs, startedAt, at: v.currentTime, duration: v.duration, error: v.error && v.error.code });
    await new Promise((r) => setTimeout(r, 500));
    v.pause(); v.removeAttribute('src'); v.load(); v.remove();
  }`;

interface Figures {
  firstFrameMs: number;
  // Of the first frame's time: until the address was in the page, until the metadata.
  addressMs: number;
  metadataMs: number;
  before: number;
  peak: number;
}

/** Samples the page's memory every 50 ms until stopped; answers the peak. */
function sampler(pids: () => number[]): { stop(): number } {
  let peak = 0;
  const take = () => {
    try {
      peak = Math.max(peak, pageMemoryKiB(pids()));
    } catch {
      // a web process that just ended
    }
  };
  const timer = setInterval(take, 50);
  return {
    stop() {
      clearInterval(timer);
      take();
      return peak;
    },
  };
}

function bareRound(): Promise<Figures> {
  const page = join(folder, 'page.html');
  writeFileSync(page, '<!doctype html><html><body></body></html>');
  const script = join(folder, 'page.js');
  writeFileSync(
    script,
    `(async () => {
      const post = (data) => window.webkit.messageHandlers.quorlenTest.postMessage({ event: 'print', data });
      const round = ${roundScript(`v.src = ${JSON.stringify(`file://${video}`)};`)};
      await round(post);
      window.webkit.messageHandlers.quorlenTest.postMessage({ event: 'quit', code: 0 });
    })().catch((e) => window.webkit.messageHandlers.quorlenTest.postMessage({ event: 'print', data: { error: String(e) } }));`,
  );
  return new Promise((done, fail) => {
    const child = spawn(join(buildDir, 'bench', 'shell', 'shell_bench_bare'), [], {
      env: { ...process.env, QUORLEN_BARE_PAGE_URI: `file://${page}`, QUORLEN_TEST_PAGE_SCRIPT: script },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    const web = () =>
      execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(child.pid)], { encoding: 'utf8' })
        .split('\n')
        .map((l) => l.trim().split(/\s+/))
        .filter(([pid, name]) => pid && name?.startsWith('WebKitWebProces'))
        .map(([pid]) => Number(pid));
    const figures: Partial<Figures> = {};
    let sampling: { stop(): number } | null = null;
    createInterface({ input: child.stdout! }).on('line', (text) => {
      const line = JSON.parse(text) as { phase?: string; firstFrameMs?: number; addressMs?: number; metadataMs?: number; error?: unknown };
      if (line.error) fail(new Error(String(line.error)));
      if (line.phase === 'before') {
        figures.before = pageMemoryKiB(web());
        sampling = sampler(web);
      }
      if (line.phase === 'playing' && sampling) Object.assign(figures, { peak: sampling.stop(), firstFrameMs: line.firstFrameMs, addressMs: line.addressMs, metadataMs: line.metadataMs });
    });
    child.on('exit', (code) => (code === 0 && figures.peak ? done(figures as Figures) : fail(new Error(`shell_bench_bare ended with ${code}`))));
  });
}

const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'bench-disk-video' });
const client_: Figures[] = [];
const bare: Figures[] = [];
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
  for (let round = 0; round < rounds; round++) {
    await driver.executeAsyncScript('setTimeout(arguments[0], 1500);');
    const before = pageMemoryKiB(desktop.webProcesses());
    const sampling = sampler(() => desktop.webProcesses());
    const line = (await driver.executeAsyncScript(
      `const done = arguments[0];
       const round = ${roundScript(`v.src = await window.__QUORLEN__.mediaAddress(${JSON.stringify({ workspaceId: workspace.id, mediaId, mimeType: 'video/webm' })});`, 0)};
       let figures = null;
       round((data) => { if (data.phase === 'playing') figures = data; }).then(() => done(figures), (e) => done({ error: String(e) }));`,
    )) as { firstFrameMs: number; addressMs: number; metadataMs: number; startedAt: number; error?: unknown };
    const peak = sampling.stop();
    if (line.error) throw new Error(String(line.error));
    if (process.env.QUORLEN_BENCH_TRACE) console.log(`round ${round + 1} started at ${line.startedAt}`);
    client_.push({ firstFrameMs: line.firstFrameMs, addressMs: line.addressMs, metadataMs: line.metadataMs, before, peak });
    bare.push(await bareRound());
  }
} finally {
  await desktop.close();
  rmSync(folder, { recursive: true, force: true });
}
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const show = (f: Figures[]) => f.map((x) => `first frame ${Math.round(x.firstFrameMs)} ms (address ${Math.round(x.addressMs)}, metadata ${Math.round(x.metadataMs)}), page ${mib(x.before)} → peak ${mib(x.peak)} MiB (${(x.peak / x.before).toFixed(2)}×)`).join('; ');
console.log(`video of ${(bytes / 1e6).toFixed(0)} MB (${seconds} s), ${rounds} rounds`);
console.log(`  client, from the shell's loopback address: ${show(client_)}`);
console.log(`  bare web view, from a file: page:          ${show(bare)}`);
console.log(
  `  medians: first frame ${Math.round(median(client_.map((x) => x.firstFrameMs)))} ms against ${Math.round(median(bare.map((x) => x.firstFrameMs)))} ms ` +
    `(ratio ${(median(client_.map((x) => x.firstFrameMs)) / median(bare.map((x) => x.firstFrameMs))).toFixed(2)}); ` +
    `page memory while playing ${median(client_.map((x) => x.peak / x.before)).toFixed(2)}× of the page without it (bare ${median(bare.map((x) => x.peak / x.before)).toFixed(2)}×)`,
);
