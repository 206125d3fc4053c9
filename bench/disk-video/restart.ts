// A large canvas video shown after a restart, as a user meets it: the real client under Xvfb
// signs up, creates a workspace in Fennick and adds the video to its canvas through the file
// chooser (the bytes go in chunks into the workspace's blobs, as every upload does). Then, each
// round, the client is quit and started again with the same home and keyring, Fennick opened
// and the workspace's entry pressed; timed inside the page from that press until the canvas's
// video has its first frame (`loadeddata`; the player shows no poster), with its parts, and
// from the client's start until the same frame. Beside each round, the same file's first frame
// from a file: page in a newly started bare WebKitGTK window. Not a test: figures only.
// Usage, after a native build with shell_bench_bare:
//   QUORLEN_BENCH_VIDEO=… QUORLEN_BENCH_ROUNDS=3 taskset -c 4-7 tests/desktop/run-flow.sh bench/disk-video/restart.ts
// QUORLEN_BENCH_VIDEO names a WebM made by make_video.py (`make_video.py OUT 23 64000000` makes
// about 100 MB); without it one of QUORLEN_BENCH_SECONDS (23) is made for the run.
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { By } from 'selenium-webdriver';
import { click, control, type, until } from '../../tests/desktop/controls.ts';
import { Desktop, root } from '../../tests/desktop/desktop.ts';
import { openArea, register } from '../../tests/desktop/frame.ts';
import { bareRound, median, stageVideo, type Figures } from './bareWindow.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: restart.ts <quorlen_smoke> [build dir]');
const seconds = Number(process.env.QUORLEN_BENCH_SECONDS ?? 23);
const rounds = Number(process.env.QUORLEN_BENCH_ROUNDS ?? 3);
const WORKSPACE = 'Restart video';
// The canvas's player asks for no more than the metadata; the reference asks the same.
const PRELOAD = 'metadata';

const folder = mkdtempSync(join(tmpdir(), 'quorlen-restart-video-'));
const video = join(folder, 'large.webm');
const bytes = stageVideo(video, seconds, process.env.QUORLEN_BENCH_VIDEO);

// Records, inside the page, the press on the entry and what follows it: the media element on
// the canvas, its player with the address, the metadata, the first frame (and the first frame
// handed to the compositor where the view reports it).
const WATCH = `const w = { press: null, element: null, player: null, metadata: null, frame: null, frameEpoch: null, painted: null, error: null };
window.__videoWatch = w;
const now = () => performance.now();
addEventListener('pointerdown', () => { if (w.press === null) w.press = now(); }, { capture: true });
const isVideo = (e) => e.target instanceof HTMLVideoElement;
document.addEventListener('loadedmetadata', (e) => { if (isVideo(e) && w.metadata === null) w.metadata = now(); }, true);
document.addEventListener('loadeddata', (e) => { if (isVideo(e) && w.frame === null) { w.frame = now(); w.frameEpoch = Date.now(); } }, true);
document.addEventListener('error', (e) => { if ((isVideo(e) || e.target instanceof HTMLSourceElement) && w.error === null) w.error = 'the video failed to load'; }, true);
const look = () => {
  if (w.element === null && document.querySelector('[role=group][aria-label="video large.webm"]')) w.element = now();
  const v = document.querySelector('video[title="large.webm"]');
  if (v && w.player === null && v.querySelector('source[src]')) {
    w.player = now();
    if (typeof v.requestVideoFrameCallback === 'function') v.requestVideoFrameCallback(() => { w.painted = now(); });
  }
};
new MutationObserver(look).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });`;

const SHOWN = `const done = arguments[arguments.length - 1];
const poll = () => (window.__videoWatch.frame !== null || window.__videoWatch.error !== null ? done({ ...window.__videoWatch, origin: performance.timeOrigin }) : setTimeout(poll, 20));
poll();`;

interface Watch {
  press: number;
  element: number | null;
  player: number | null;
  metadata: number | null;
  frame: number;
  frameEpoch: number;
  painted: number | null;
  error: string | null;
  origin: number;
}

interface Round {
  /** Press on the entry to the first frame, and its parts from the press. */
  pressToFrame: number;
  element: number | null;
  player: number | null;
  metadata: number | null;
  painted: number | null;
  /** The client's start (the session asked for, which starts it) to the first frame. */
  startToFrame: number;
  /** The client's start to its page's start, to the page loaded, and to the press. */
  startToPage: number;
  startToLoaded: number;
  startToPress: number;
}

async function restartAndShow(desktop: Desktop): Promise<Round> {
  const started = Date.now();
  const driver = await desktop.launch();
  const loaded = Date.now();
  await driver.manage().setTimeouts({ script: 120_000 });
  await openArea(driver, 'Fennick');
  // Found before the clock starts, by its name as a user reads it, as the flows find it.
  const entry = await control(driver, 'button', `${WORKSPACE}.qkw Workspace file`, 60_000);
  await driver.executeScript(WATCH);
  await driver.actions().move({ origin: entry }).click().perform();
  const w = (await driver.executeAsyncScript(SHOWN)) as Watch;
  if (w.error) throw new Error(w.error);
  // The frame painted after loadeddata, if at all, comes in the next frames.
  if (w.painted === null) w.painted = (await driver.executeScript('return window.__videoWatch.painted')) as number | null;
  const since = (t: number | null) => (t === null ? null : t - w.press);
  const pressEpoch = w.origin + w.press;
  return {
    pressToFrame: w.frame - w.press,
    element: since(w.element),
    player: since(w.player),
    metadata: since(w.metadata),
    painted: since(w.painted),
    startToFrame: w.frameEpoch - started,
    startToPage: w.origin - started,
    startToLoaded: loaded - started,
    startToPress: pressEpoch - started,
  };
}

const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'bench-restart-video' });
const shown: Round[] = [];
const bare: Figures[] = [];
try {
  const driver = await desktop.launch();
  await register(driver, { username: 'Bench_restart', password: 'desktop pass 1' });
  await openArea(driver, 'Fennick');
  await click(driver, await control(driver, 'button', 'Create Workspace'));
  await type(driver, await control(driver, 'textbox', 'Workspace name'), WORKSPACE);
  await click(driver, await control(driver, 'button', 'Create workspace'));
  await control(driver, 'button', 'Add media');
  const added = Date.now();
  await driver.findElement(By.css('input[type=file][aria-label="Choose canvas media"]')).sendKeys(video);
  const text = 'large.webm added to the canvas.';
  await until(
    driver,
    `"${text}"`,
    async () => String(await driver.findElement(By.css('[data-testid="canvas-announcement"]')).getAttribute('textContent')).replace(/\u200b/g, '') === text,
    15 * 60_000,
  );
  const blobs = join(desktop.home, 'Documents', 'Quorlen', `${WORKSPACE}.qkw`, 'blobs');
  const stored = readdirSync(blobs).filter((name) => name.endsWith('.blob'));
  if (stored.length !== 1 || statSync(join(blobs, stored[0]!)).size !== bytes) throw new Error(`blobs/ holds ${stored.join(', ')}, not the ${bytes}-byte video`);
  console.log(`added through the file chooser in ${((Date.now() - added) / 1000).toFixed(1)} s`);
  await desktop.quit();
  for (let round = 0; round < rounds; round++) {
    shown.push(await restartAndShow(desktop));
    await desktop.quit();
    bare.push(await bareRound({ buildDir, folder, video, preload: PRELOAD }));
  }
} finally {
  await desktop.close();
  rmSync(folder, { recursive: true, force: true });
}

const ms = (t: number | null) => (t === null ? '–' : `${Math.round(t)}`);
console.log(`canvas video of ${(bytes / 1e6).toFixed(0)} MB after a restart, ${rounds} rounds (each a new start of the client)`);
shown.forEach((r, i) =>
  console.log(
    `  round ${i + 1}: press on the entry → first frame ${ms(r.pressToFrame)} ms (element on the canvas ${ms(r.element)}, player with its address ${ms(r.player)}, metadata ${ms(r.metadata)}, frame painted ${ms(r.painted)}); ` +
      `client start → first frame ${ms(r.startToFrame)} ms (page started ${ms(r.startToPage)}, page loaded ${ms(r.startToLoaded)}, press ${ms(r.startToPress)}); ` +
      `bare window's file: page, first frame ${ms(bare[i]!.firstFrameMs)} ms`,
  ),
);
const press = median(shown.map((r) => r.pressToFrame));
const start = median(shown.map((r) => r.startToFrame));
const reference = median(bare.map((b) => b.firstFrameMs));
console.log(
  `  medians: press → first frame ${ms(press)} ms (ratio ${(press / reference).toFixed(2)} to the bare window's ${ms(reference)} ms); ` +
    `client start → first frame ${ms(start)} ms (ratio ${(start / reference).toFixed(2)}); goal 2,000 ms ${press <= 2000 ? 'met' : 'missed'} from the press, ${start <= 2000 ? 'met' : 'missed'} from the start`,
);
