// The Pelta area in the real client through WebDriver, with a second user's engine on the
// same double: messages both ways, the second user's PDF and WebM video, downloads that never
// replace a file of the same name, the video played from its cache file through the shell's
// loopback address with a seek to the middle, and "Open local chat files" reaching the desktop's opener (a stub that records
// the folder).
//   pelta-views-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { By, Key, until as until_ } from 'selenium-webdriver';
import { makeVideo, playAndSeekToMiddle } from './diskVideo.ts';
import WebSocket from 'ws';
import { fetch_json, type RequestOptions } from '../../frontend/lib/transport/browser.ts';
import { BrowserDovrinGateway } from '../../frontend/dovrin/DovrinGateway.ts';
import { BrowserChatArchive } from '../../frontend/pelta/chatArchive.ts';
import { PeltaEngine } from '../../frontend/pelta/engine.ts';
import { PeltaBrowserGateway } from '../../frontend/pelta/gateway.ts';
import type { LiveSocket } from '../../frontend/pelta/liveConnection.ts';
import { MemoryPeltaStore } from '../../frontend/pelta/memoryStore.ts';
import { peltaNodeAccess } from '../../frontend/pelta/nodeClient.ts';
import { publicStorageOf } from '../../frontend/pelta/PeltaController.ts';
import { PeltaTransport } from '../../frontend/pelta/transport.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { PDF } from '../e2e/pelta-views-files.ts';
import { filesUnder } from '../filesUnder.ts';
import { failedSteps, step } from '../steps.ts';
import { click, control, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { openArea, register } from './frame.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: pelta-views-flow.ts <quorlen_smoke> [build dir]');

// The desktop's opener, first on the PATH the client inherits: it records what it was asked to open.
const stubs = mkdtempSync(join(tmpdir(), 'quorlen-opener-'));
const opened = join(stubs, 'opened.txt');
writeFileSync(join(stubs, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
chmodSync(join(stubs, 'xdg-open'), 0o755);
process.env.PATH = `${stubs}:${process.env.PATH}`;

// Two seconds with a duration and cues, so the desktop's player can seek in it.
const clip = makeVideo(join(mkdtempSync(join(tmpdir(), 'quorlen-pelta-clip-')), 'clip.webm'), 2, 2_000_000);

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-pelta-views',
});
const double = desktop.double;
const downloads = join(desktop.home, 'Downloads');
mkdirSync(downloads, { recursive: true });
writeFileSync(join(desktop.home, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\nXDG_DOCUMENTS_DIR="$HOME/Documents"\n');
// The user's own file of the same name, which no download may replace.
writeFileSync(join(downloads, 'doc.pdf'), 'my own notes');

// A public node that everyone may reach, and the second user's engine in this process.
const hostOwner = double.state.createUser('hostowner', 'h'.repeat(43));
const publicNode = nodeState(double.state).add(hostOwner, { deviceName: 'Public box' });
await nodeHosts(double.state).start(publicNode.id, ['lan']);
strellState(double.state).feedNodeIds.push(publicNode.id);
strellState(double.state).publicNodes = [{ nodeId: publicNode.id, availableBytes: 1 << 30 }];
const bea = double.state.createUser('bea', 'b'.repeat(43));
const session = double.state.createSession(bea, 'Chromium', true);
const beaFetch = (path: string, init: RequestOptions, fallback: string) =>
  fetch_json(`${double.url}${path}`, { ...init, headers: { ...(init.headers ?? {}), cookie: `quorlen_session=${session.token}` } }, fallback);
const api = new PeltaBrowserGateway(beaFetch);
const dovrin = new BrowserDovrinGateway(beaFetch as never);
const publicStorage = publicStorageOf(dovrin);
const local = new MemoryPeltaStore();
const beaEngine = new PeltaEngine({
  api,
  transport: new PeltaTransport(api, peltaNodeAccess(dovrin), publicStorage),
  local,
  loadNodes: () => dovrin.listNodes(),
  loadPublicStorage: () => publicStorage.publicStorage(),
  openLiveSocket: (url) => new WebSocket(url) as unknown as LiveSocket,
  fileArchive: new BrowserChatArchive(),
});

// A row and a link carry more than their names (times, previews, sizes): found by their parts.
const ROW_BEA = By.xpath(`//ul[@aria-label='Conversations']//button[.//span[contains(@class,'name')][normalize-space(.)='bea']]`);
const PDF_LINK = By.xpath(`//a[@download='doc.pdf']`);

try {
  const driver = await desktop.launch();
  await step('register and open the Pelta area', async () => {
    await register(driver, { username: 'Desk_ann', password: 'desktop pass 1' });
    await openArea(driver, 'Pelta');
    await control(driver, 'heading', 'Your private conversations');
  });
  const ann = double.state.userByName('Desk_ann')!;

  await step('the second user sends a text, a PDF and a WebM video; the desktop shows them', async () => {
    beaEngine.configure(bea.id);
    beaEngine.enter();
    await new Promise((r) => setTimeout(r, 300));
    await beaEngine.openConversation({ id: ann.id, username: ann.username, online: true });
    beaEngine.setDraft('files from bea');
    beaEngine.addFiles([new File([new Uint8Array(PDF)], 'doc.pdf', { type: 'application/pdf' }), new File([new Uint8Array(clip)], 'clip.webm', { type: 'video/webm' })]);
    beaEngine.send();
    const sent = () => beaEngine.snapshot.messages.find((m) => m.body === 'files from bea');
    await until(driver, 'the files stored for delivery', async () => sent()?.status !== 'sending', 20_000);
    assert.notEqual(sent()?.status, 'failed', beaEngine.snapshot.error ?? '');
    await click(driver, await driver.wait(until_.elementLocated(ROW_BEA), 20_000));
    await driver.wait(until_.elementLocated(PDF_LINK), 20_000);
    await desktop.screenshot('desktop-pelta-views-conversation.png');
  });

  await step('a reply typed with Enter reaches the second user', async () => {
    const field = await control(driver, 'textbox', 'Message');
    await type(driver, field, 'thanks from the desktop');
    await field.sendKeys(Key.ENTER);
    await until(driver, 'the reply at bea', async () => beaEngine.snapshot.messages.some((m) => m.body === 'thanks from the desktop'), 15_000);
  });

  await step('downloading the PDF twice leaves two files beside the user\'s own', async () => {
    await click(driver, await driver.findElement(PDF_LINK));
    await until(driver, 'the first download', async () => existsSync(join(downloads, 'doc (1).pdf')) && statSync(join(downloads, 'doc (1).pdf')).size === PDF.length, 15_000);
    await click(driver, await driver.findElement(PDF_LINK));
    await until(driver, 'the second download', async () => existsSync(join(downloads, 'doc (2).pdf')) && statSync(join(downloads, 'doc (2).pdf')).size === PDF.length, 15_000);
    assert.equal(readFileSync(join(downloads, 'doc.pdf'), 'utf8'), 'my own notes');
    assert.deepEqual(readFileSync(join(downloads, 'doc (2).pdf')), PDF);
    // The page stayed where it was.
    await control(driver, 'textbox', 'Message');
  });

  await step('the WebM video is written to its cache file and plays', async () => {
    const cache = join(desktop.home, 'cache', 'io.quorlen.editor', 'pelta-media');
    await until(driver, 'the cache file', async () => filesUnder(cache).some((f) => f.endsWith('.webm') && statSync(f).size === clip.length), 20_000);
    const file = filesUnder(cache).find((f) => f.endsWith('.webm'))!;
    assert.match(file, /quorlen_media_[^/]+\.webm$/);
    const state = async () =>
      (await driver.executeScript(`
        const v = document.querySelector('video[title="clip.webm"]');
        if (!v) return null;
        const s = v.querySelector('source');
        return { src: s ? s.src : v.currentSrc, ready: v.readyState, error: v.error ? v.error.code : null,
                 notice: document.body.innerText.includes('Video format is not supported') };
      `)) as { src: string; ready: number; error: number | null; notice: boolean } | null;
    await until(driver, 'the video element', async () => (await state()) !== null, 20_000);
    // A user's press of play, then a seek to the middle: the player reads the cache file
    // through the shell's loopback address, not a blob of the page's.
    const played = await playAndSeekToMiddle(driver, await driver.findElement(By.css('video[title="clip.webm"]')));
    const shown = (await state())!;
    assert.equal(shown.notice, false, 'no unsupported notice');
    assert.equal(shown.error, null);
    assert.match(played.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\?v=.+-\d+$/);
    assert.ok(Math.abs(played.time - played.duration / 2) < 0.8 && played.ready >= 2, JSON.stringify(played));
    await desktop.screenshot('desktop-pelta-views-video.png');
  });

  await step('"Open local chat files" hands the chat folder to the desktop\'s opener', async () => {
    const documents = join(desktop.home, 'Documents', 'Quorlen', 'Pelta');
    // Chat files carry their date, name and identifiers: "<date>_doc__quorlen_<ids>.pdf".
    const chatPdf = (f: string) => /_doc__quorlen_[^/]+\.pdf$/.test(f);
    await until(driver, 'the chat files', async () => filesUnder(documents).some(chatPdf), 15_000);
    await click(driver, await control(driver, 'button', 'Open local chat files'));
    await until(driver, 'the opener', async () => existsSync(opened), 10_000);
    const folder = readFileSync(opened, 'utf8').trim();
    assert.ok(folder.includes(join('Documents', 'Quorlen', 'Pelta')), folder);
    assert.ok(filesUnder(folder.replace(/^file:\/\//, '')).some(chatPdf), folder);
  });
} finally {
  beaEngine.reset();
  await desktop.close();
}
if (failedSteps() > 0) process.exit(1);
