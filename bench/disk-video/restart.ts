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
// QUORLEN_BENCH_TRACE=1 prints each round's page times as recorded, with the page's frames that came more
// than 50 ms after the one before (from the press to the first frame).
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

// Records, inside the page, from just after it loaded: the signed-in frame, the press on
// Fennick, the workspace's entry in Files, the press on it and what follows: the media element
// on the canvas, its bytes or address asked for (once it is near the view), the address in
// while the player's code still loads, the player with the address, the metadata and the first
// frame.
const WATCH = `const w = { installed: performance.now(), signedIn: null, areaPress: null, entry: null, press: null, element: null, elementDrawn: null, near: null, addressed: null, player: null, metadata: null, frame: null, error: null, gaps: [] };
window.__videoWatch = w;
const now = () => performance.now();
const entry = () => [...document.querySelectorAll('nav[aria-label="Workspace files"] button')].find((b) => b.querySelector('.name')?.textContent === ${JSON.stringify(`${WORKSPACE}.qkw`)});
addEventListener('pointerdown', (e) => {
  const on = entry();
  if (on && on.contains(e.target)) {
    if (w.press !== null) return;
    w.press = now();
    // The page's frames from the press to the first frame, where one came more than 50 ms after the one before.
    let last = w.press;
    const frame = (t) => { if (t - last > 50) w.gaps.push([Math.round(last - w.press), Math.round(t - w.press)]); last = t; if (w.frame === null) requestAnimationFrame(frame); };
    if (${Boolean(process.env.QUORLEN_BENCH_TRACE)}) requestAnimationFrame(frame);
  }
  else if (w.areaPress === null) w.areaPress = now();
}, { capture: true });
const isVideo = (e) => e.target instanceof HTMLVideoElement;
document.addEventListener('loadedmetadata', (e) => { if (isVideo(e) && w.metadata === null) w.metadata = now(); }, true);
document.addEventListener('loadeddata', (e) => { if (isVideo(e) && w.frame === null) w.frame = now(); }, true);
document.addEventListener('error', (e) => { if ((isVideo(e) || e.target instanceof HTMLSourceElement) && w.error === null) w.error = 'the video failed to load'; }, true);
// The frame and the entry as drawn, looked for in each frame until the entry shows.
const shown = () => {
  if (w.signedIn === null && document.querySelector('main.workspace')) w.signedIn = now();
  const on = entry();
  if (on && on.getClientRects().length > 0) w.entry = now();
  else requestAnimationFrame(shown);
};
shown();
const look = () => {
  const group = document.querySelector('[role=group][aria-label="video large.webm"]');
  if (w.element === null && group) {
    w.element = now();
    if (${Boolean(process.env.QUORLEN_BENCH_TRACE)}) requestAnimationFrame(() => { w.elementDrawn = now(); });
  }
  const waiting = group && group.querySelector('.placeholder[aria-label="Loading media"]');
  if (w.near === null && waiting) w.near = now();
  if (w.addressed === null && waiting && !waiting.querySelector('span')) w.addressed = now();
  const v = document.querySelector('video[title="large.webm"]');
  if (v && w.player === null && v.querySelector('source[src]')) w.player = now();
};
new MutationObserver(look).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src', 'aria-label'] });`;

const SHOWN = `const done = arguments[arguments.length - 1];
const poll = () => (window.__videoWatch.frame !== null || window.__videoWatch.error !== null ? done({ ...window.__videoWatch, origin: performance.timeOrigin }) : setTimeout(poll, 20));
poll();`;

type Watch = Record<'installed' | 'signedIn' | 'areaPress' | 'entry' | 'press' | 'frame' | 'origin', number> &
  Record<'element' | 'elementDrawn' | 'near' | 'addressed' | 'player' | 'metadata', number | null> & { error: string | null };

interface Round {
  /** Press on the entry to the first frame, and its parts from the press. */
  pressToFrame: number;
  element: number | null;
  elementDrawn: number | null;
  near: number | null;
  addressed: number | null;
  player: number | null;
  metadata: number | null;
  /** The client's start (the driver's session asked for, which starts it) to the first frame. */
  startToFrame: number;
  /**
   * The client's own part of it: its start to the signed-in frame, the press on Fennick to the
   * workspace's entry shown, and the press on the entry to the first frame (the driver's turns
   * between them left out).
   */
  ownToFrame: number;
  /** The client's start to its page's start, and to the signed-in frame. */
  startToPage: number;
  startToSignedIn: number;
}

async function restartAndShow(desktop: Desktop): Promise<Round> {
  const started = Date.now();
  const driver = await desktop.launch();
  await driver.executeScript(WATCH);
  await driver.manage().setTimeouts({ script: 120_000 });
  await openArea(driver, 'Fennick');
  // Found by its name as a user reads it, as the flows find it.
  const entry = await control(driver, 'button', `${WORKSPACE}.qkw Workspace file`, 60_000);
  await driver.actions().move({ origin: entry }).click().perform();
  const w = (await driver.executeAsyncScript(SHOWN)) as Watch;
  if (w.error) throw new Error(w.error);
  if (process.env.QUORLEN_BENCH_TRACE) console.log(JSON.stringify({ ...w, started }));
  const since = (t: number | null) => (t === null ? null : t - w.press);
  const startToFrame = w.origin + w.frame - started;
  return {
    pressToFrame: w.frame - w.press,
    element: since(w.element),
    elementDrawn: since(w.elementDrawn),
    near: since(w.near),
    addressed: since(w.addressed),
    player: since(w.player),
    metadata: since(w.metadata),
    startToFrame,
    // A frame signed in before the watch began counts from then, which can only add to this;
    // a press on Fennick's tab before the frame was signed in waits for it.
    ownToFrame: w.origin + w.signedIn - started + Math.max(0, w.entry - Math.max(w.areaPress, w.signedIn)) + (w.frame - w.press),
    startToPage: w.origin - started,
    startToSignedIn: w.origin + w.signedIn - started,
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
console.log(`canvas video of ${(bytes / 1e6).toFixed(0)} MB after a restart, ${rounds} rounds (each a new start of the client); first frame = the video's loadeddata`);
shown.forEach((r, i) =>
  console.log(
    `  round ${i + 1}: press on the entry → first frame ${ms(r.pressToFrame)} ms (element on the canvas ${ms(r.element)}, the next animation frame ${ms(r.elementDrawn)}, its media asked for ${ms(r.near)}, address in ${ms(r.addressed)}, player with the address ${ms(r.player)}, metadata ${ms(r.metadata)}); ` +
      `client start → first frame ${ms(r.startToFrame)} ms, ${ms(r.ownToFrame)} ms without the driver's turns (page started ${ms(r.startToPage)}, signed-in frame ${ms(r.startToSignedIn)}); ` +
      `bare window's file: page, first frame ${ms(bare[i]!.firstFrameMs)} ms (its page started ${ms(bare[i]!.startToPageMs ?? null)} ms after the window's start)`,
  ),
);
const press = median(shown.map((r) => r.pressToFrame));
const start = median(shown.map((r) => r.startToFrame));
const own = median(shown.map((r) => r.ownToFrame));
const reference = median(bare.map((b) => b.firstFrameMs));
const ratio = (t: number) => (t / reference).toFixed(2);
console.log(
  `  medians: press → first frame ${ms(press)} ms (ratio ${ratio(press)} to the bare window's ${ms(reference)} ms); ` +
    `client start → first frame ${ms(start)} ms (ratio ${ratio(start)}), without the driver's turns ${ms(own)} ms (ratio ${ratio(own)}); ` +
    `within 2 s: from the press ${press <= 2000 ? 'yes' : 'no'}, from the start ${start <= 2000 ? 'yes' : 'no'}, from the start without the driver's turns ${own <= 2000 ? 'yes' : 'no'}`,
);
