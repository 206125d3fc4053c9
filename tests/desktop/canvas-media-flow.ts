// Canvas media in the real client through WebDriver: a 9 MiB file sent as three chunks into
// the workspace's blobs folder and read back after a restart, deletion of its bytes, an upload
// that cannot be written, a WebM video playing in WebKitGTK, a large video played from disk
// through the shell's loopback address with a seek to the middle while the page's memory stays
// flat, and two downloads of a picture from the photo viewer that keep both files.
//   canvas-media-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { launchChromium } from '../e2e/chromium.ts';
import { pagePng, wavTone } from '../e2e/canvasMediaFixtures.ts';
import { webm } from '../e2e/pelta-views-files.ts';
import { check, failedSteps, step } from '../steps.ts';
import { click, control, focusSettled, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { makeVideo, pageMemoryKiB, playAndSeekToMiddle } from './diskVideo.ts';
import { register } from './frame.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: canvas-media-flow.ts <quorlen_smoke> [build dir]');

const CHUNK = 4 * 1024 * 1024;
const fixtures = mkdtempSync(join(tmpdir(), 'quorlen-canvas-media-'));
const { clip, png } = await (async () => {
  const browser = await launchChromium();
  try {
    const page = await (await browser.newContext()).newPage();
    return { clip: await webm(browser), png: await pagePng(page, 800, 600, '#3d7a8c') };
  } finally {
    await browser.close();
  }
})();
// About 9.4 MB of tone: three chunks of 4 MiB.
const big = wavTone(590);
assert.ok(big.length > 2 * CHUNK && big.length < 3 * CHUNK);
const files = { big: join(fixtures, 'long tone.wav'), clip: join(fixtures, 'square.webm'), png: join(fixtures, 'harbour.png'), large: join(fixtures, 'large.webm') };
// About 44 MB over 10 s (snow in VP8 tops out near 4.5 MB a second): large against what a
// page's player holds, so bytes read into the page would show.
const LARGE_SECONDS = 10;
const large = makeVideo(files.large, LARGE_SECONDS, 64_000_000);
assert.ok(large.length > 30 * 1024 * 1024, `the large video has ${large.length} bytes`);
writeFileSync(files.big, big);
writeFileSync(files.clip, clip);
writeFileSync(files.png, png);

const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'desktop-canvas-media' });
const downloads = join(desktop.home, 'Downloads');
mkdirSync(downloads, { recursive: true });
mkdirSync(join(desktop.home, 'config'), { recursive: true });
writeFileSync(join(desktop.home, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DOCUMENTS_DIR="$HOME/Documents"\n');
const workspace = join(desktop.home, 'Documents', 'Quorlen', 'Media.qkw');
const blobs = join(workspace, 'blobs');
const sha = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');

const announcement = async (driver: WebDriver) =>
  String(await driver.findElement(By.css('[data-testid="canvas-announcement"]')).getAttribute('textContent')).replace(/\u200b/g, '');
const announced = (driver: WebDriver, text: string, ms = 30_000) => until(driver, `"${text}"`, async () => (await announcement(driver)) === text, ms);

async function choose(driver: WebDriver, path: string): Promise<void> {
  await driver.findElement(By.css('input[type=file][aria-label="Choose canvas media"]')).sendKeys(path);
}

/** The media elements of the stored canvas document. */
function storedMedia(): { id: string; mediaId: string; name: string }[] {
  const path = join(workspace, '.quorlen', 'canvas.json');
  if (!existsSync(path)) return [];
  const document = JSON.parse(readFileSync(path, 'utf8')) as { elements: { type: string; id: string; mediaId: string; name: string }[] };
  return document.elements.filter((e) => e.type === 'media');
}

async function openMedia(driver: WebDriver): Promise<void> {
  await click(driver, await control(driver, 'button', 'Media.qkw Workspace file'));
  await control(driver, 'button', 'Add media');
}

/** Opens the element's context menu and chooses an item by its label. */
async function contextMenu(driver: WebDriver, target: By, item: string): Promise<void> {
  await driver.actions().contextClick(await driver.findElement(target)).perform();
  const items = await driver.wait(async () => {
    const found = await driver.findElements(By.css('[role=menuitem]'));
    return found.length > 0 ? found : undefined;
  }, 10_000);
  for (const candidate of items ?? []) {
    if ((await candidate.getText()).includes(item)) return click(driver, candidate);
  }
  throw new Error(`no menu item ${item}`);
}

try {
  let driver = await desktop.launch();

  await step('register, open Fennick and create the Media workspace', async () => {
    await register(driver, { username: 'Media_desk', password: 'desktop pass 1' });
    await click(driver, await control(driver, 'radio', 'Fennick'));
    await click(driver, await control(driver, 'button', 'Create Workspace'));
    const field = await control(driver, 'textbox', 'Workspace name');
    await type(driver, field, 'Media');
    await click(driver, await control(driver, 'button', 'Create workspace'));
    await until(driver, 'the editor', async () => (await driver.findElements(By.css('[role=dialog]'))).length === 0);
    await control(driver, 'button', 'Add media');
    assert.ok(existsSync(blobs));
  });

  await step('a 9 MiB file goes out in chunks and lands whole in blobs/', async () => {
    await choose(driver, files.big);
    await announced(driver, 'long tone.wav added to the canvas.', 60_000);
    // The shell takes at most 8 MiB per call, so this file can only have come in chunks (their
    // sizes and order are the gateway's unit tests'; the page's channel is sealed to scripts).
    assert.ok(big.length > 8 * 1024 * 1024);
    const [media] = storedMedia();
    const stored = join(blobs, `media-${media.mediaId}.blob`);
    assert.equal(sha(readFileSync(stored)), sha(big));
    assert.deepEqual(readdirSync(blobs).filter((f) => f.endsWith('.part')), []);
    await control(driver, 'group', 'audio long tone.wav');
    await desktop.screenshot('desktop-canvas-media-audio.png');
  });

  await step('after a restart the bytes are read back in chunks and the audio knows its length', async () => {
    await desktop.quit();
    driver = await desktop.launch();
    await click(driver, await control(driver, 'radio', 'Fennick'));
    await openMedia(driver);
    // The audio reads its duration from the bytes read back: 590 s.
    await until(driver, 'the audio duration', async () => (await driver.findElement(By.css('.audio .time')).getText()).endsWith('/ 9:50'), 60_000);
    await control(driver, 'button', 'Play audio');
  });

  await step('deleting the element removes its bytes from blobs/', async () => {
    const [media] = storedMedia();
    await contextMenu(driver, By.css(`[data-element-id="${media.id}"]`), 'Delete Media');
    await click(driver, await driver.wait(async () => (await driver.findElements(By.css('[data-confirm]')))[0], 10_000));
    await announced(driver, 'Element deleted.');
    await until(driver, 'the bytes gone', async () => !existsSync(join(blobs, `media-${media.mediaId}.blob`)));
    assert.deepEqual(storedMedia(), []);
  });

  await step('an upload that cannot be written is announced and leaves the document without it', async () => {
    renameSync(blobs, `${blobs}.kept`);
    writeFileSync(blobs, 'not a folder');
    try {
      await choose(driver, files.png);
      await announced(driver, 'Media could not be added to the canvas.');
      assert.deepEqual(storedMedia(), []);
    } finally {
      rmSync(blobs);
      renameSync(`${blobs}.kept`, blobs);
    }
  });

  await step('a WebM video plays in the client', async () => {
    await choose(driver, files.clip);
    await announced(driver, 'square.webm added to the canvas.');
    const video = await driver.wait(async () => (await driver.findElements(By.css('video[title="square.webm"]')))[0], 20_000);
    const played = await driver.executeAsyncScript(
      `const [v, done] = arguments; v.muted = true;
       v.play().then(() => setTimeout(() => done([v.currentTime > 0, v.videoWidth > 0]), 600), (e) => done(['refused', String(e)]));`,
      video,
    );
    assert.deepEqual(played, [true, true]);
    await desktop.screenshot('desktop-canvas-media-video.png');
  });

  await step("a large video plays from disk, seeks to the middle, and the page's memory stays flat", async () => {
    await choose(driver, files.large);
    await announced(driver, 'large.webm added to the canvas.', 120_000);
    // After a restart the page has never held these bytes: only the player reads them.
    await desktop.quit();
    driver = await desktop.launch();
    await click(driver, await control(driver, 'radio', 'Fennick'));
    await openMedia(driver);
    const video = await driver.wait(async () => (await driver.findElements(By.css('video[title="large.webm"]')))[0], 30_000);
    await until(driver, 'its metadata', async () => Number(await driver.executeScript('return arguments[0].readyState', video)) >= 1, 30_000);
    const before = pageMemoryKiB(desktop.webProcesses());
    const shown = await playAndSeekToMiddle(driver, video);
    const after = pageMemoryKiB(desktop.webProcesses());
    console.log(`large video (${(large.length / 2 ** 20).toFixed(1)} MiB) from ${shown.src.split('/').slice(0, 3).join('/')}: page ${Math.round(before / 1024)} → ${Math.round(after / 1024)} MiB, at ${shown.time.toFixed(2)} of ${shown.duration.toFixed(2)} s`);
    assert.match(shown.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}$/);
    assert.equal(shown.error, null);
    assert.ok(Math.abs(shown.duration - LARGE_SECONDS) < 0.5, `duration ${shown.duration}`);
    assert.ok(Math.abs(shown.time - shown.duration / 2) < 1.2 && shown.ready >= 2, JSON.stringify(shown));
    // Bytes read into the page would add the whole file at least once; the player's own buffers
    // (it runs in the page's process) may add tens of MiB while it plays, so the bound is the file.
    assert.ok((after - before) * 1024 < large.length, `the page grew by ${after - before} KiB`);
    await desktop.screenshot('desktop-canvas-media-large-video.png');
  });

  await check('with gstreamer1.0-libav the usual MP4 video and AAC audio can play', async () => {
    const answers = await driver.executeScript(
      `const v = document.createElement('video');
       return [v.canPlayType('video/mp4; codecs="avc1.42E01E"'), v.canPlayType('audio/mp4; codecs="mp4a.40.2"')];`,
    );
    assert.deepEqual(answers, ['probably', 'probably']);
  });

  await step('"Download image" twice leaves two files in the download folder', async () => {
    await choose(driver, files.png);
    await announced(driver, 'harbour.png added to the canvas.');
    const picture = await driver.wait(async () => (await driver.findElements(By.css('img[alt="harbour.png"]')))[0], 20_000);
    await driver.wait(async () => (await driver.executeScript('return arguments[0].complete && arguments[0].naturalWidth', picture)) === 800, 10_000);
    await focusSettled(driver);
    await desktop.screenshot('desktop-canvas-media-picture.png');
    await contextMenu(driver, By.css('img[alt="harbour.png"]'), 'View');
    const download = await control(driver, 'button', 'Download image');
    await click(driver, download);
    await until(driver, 'the first file', async () => existsSync(join(downloads, 'harbour.png')) && statSync(join(downloads, 'harbour.png')).size === png.length, 20_000);
    await until(driver, 'the note to go', async () => !(await driver.findElement(By.css('.photo-viewer')).getText()).includes('Preparing'));
    await click(driver, download);
    await until(driver, 'the second file', async () => existsSync(join(downloads, 'harbour (1).png')) && statSync(join(downloads, 'harbour (1).png')).size === png.length, 20_000);
    assert.deepEqual(readFileSync(join(downloads, 'harbour.png')), png);
    await desktop.screenshot('desktop-canvas-media-viewer.png');
  });
} finally {
  await desktop.close();
  rmSync(fixtures, { recursive: true, force: true });
}
if (failedSteps() > 0) process.exit(1);
