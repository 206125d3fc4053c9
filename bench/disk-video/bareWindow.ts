// The video-from-disk benchmarks' common parts: one round of a video in a page (memory before,
// the first frame's time, a seek to the middle, memory while it plays), and the reference road
// that runs it in a bare WebKitGTK window (shell_bench_bare) from a file: page.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { makeVideo, pageMemoryKiB } from '../../tests/desktop/diskVideo.ts';

export interface Figures {
  firstFrameMs: number;
  // Of the first frame's time: until the address was in the page, until the metadata.
  addressMs: number;
  metadataMs: number;
  before: number;
  peak: number;
  /** The window's start (its process spawned) to its page's start; the bare road only. */
  startToPageMs?: number;
}

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * The video at `path`: a copy of `reuse` (a WebM made by make_video.py) or one made now, read
 * once so that every road finds it in the page cache. Answers its size in bytes.
 */
export function stageVideo(path: string, seconds: number, reuse?: string): number {
  if (reuse) copyFileSync(reuse, path);
  const bytes = reuse ? statSync(path).size : makeVideo(path, seconds, 64_000_000).length;
  execFileSync('cat', [path], { stdio: ['ignore', 'ignore', 'inherit'] });
  return bytes;
}

/**
 * One round in a page, as the source of an async function taking `report`. `start` gives the
 * video its address and answers when that was asked for. `settleMs`: how long the page rests
 * before its memory is read (the client's page rests in a script of its own first, so that the
 * bench reads its memory at the same point).
 */
export const roundScript = (start: string, preload: string, settleMs = 1500) => `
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
    report({ phase: 'playing', firstFrameMs, addressMs, metadataMs, startedAt, origin: performance.timeOrigin, at: v.currentTime, duration: v.duration, error: v.error && v.error.code });
    await new Promise((r) => setTimeout(r, 500));
    v.pause(); v.removeAttribute('src'); v.load(); v.remove();
  }`;

/** Samples the page's memory every 50 ms until stopped; answers the peak. */
export function sampler(pids: () => number[]): { stop(): number } {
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

export interface BareRoad {
  /** The build with bench/shell/shell_bench_bare. */
  buildDir: string;
  /** A scratch folder for the page and its script. */
  folder: string;
  video: string;
  preload: string;
  /** The video's address in the page: the file itself unless given (e.g. the shell's loopback address). */
  src?: string;
  /** Plays the video once before the measured round, so the window's media player is no longer new. */
  warm?: boolean;
  /**
   * The page from the window's own scheme, registered as local (as the client's page would have
   * to be to play a file: video), instead of a file: page.
   */
  ownScheme?: boolean;
}

/** One round in a newly started bare WebKitGTK window, the video from a file: page. */
export function bareRound({ buildDir, folder, video, preload, src = `file://${video}`, warm = false, ownScheme = false }: BareRoad): Promise<Figures> {
  const page = join(folder, 'page.html');
  writeFileSync(page, '<!doctype html><html><body></body></html>');
  const script = join(folder, 'page.js');
  writeFileSync(
    script,
    `(async () => {
      const post = (data) => window.webkit.messageHandlers.quorlenTest.postMessage({ event: 'print', data });
      const round = ${roundScript(`v.src = ${JSON.stringify(src)};`, preload)};
      if (${warm}) await round(() => {});
      await round(post);
      window.webkit.messageHandlers.quorlenTest.postMessage({ event: 'quit', code: 0 });
    })().catch((e) => window.webkit.messageHandlers.quorlenTest.postMessage({ event: 'print', data: { error: String(e) } }));`,
  );
  return new Promise((done, fail) => {
    const spawned = Date.now();
    const child = spawn(join(buildDir, 'bench', 'shell', 'shell_bench_bare'), [], {
      env: {
        ...process.env,
        ...(ownScheme ? { QUORLEN_BARE_PAGE_ORIGIN: '1', QUORLEN_BARE_LOCAL_SCHEME: '1' } : { QUORLEN_BARE_PAGE_URI: `file://${page}` }),
        QUORLEN_TEST_PAGE_SCRIPT: script,
      },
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
      const line = JSON.parse(text) as { phase?: string; firstFrameMs?: number; addressMs?: number; metadataMs?: number; origin?: number; error?: unknown };
      if (line.error) fail(new Error(String(line.error)));
      if (line.phase === 'before') {
        figures.before = pageMemoryKiB(web());
        sampling = sampler(web);
      }
      if (line.phase === 'playing' && sampling) Object.assign(figures, { peak: sampling.stop(), firstFrameMs: line.firstFrameMs, addressMs: line.addressMs, metadataMs: line.metadataMs, startToPageMs: line.origin! - spawned });
    });
    child.on('exit', (code) => (code === 0 && figures.peak ? done(figures as Figures) : fail(new Error(`shell_bench_bare ended with ${code}`))));
  });
}
