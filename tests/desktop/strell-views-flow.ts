// The Strell timeline in the real client through WebDriver, against its own service double
// and two feed nodes with media: the timeline from the nodes, what the web view's media
// stack can play (H.264/AAC only with GStreamer's libav plugins), and a WebM video from a
// node that reaches "playing".
//   strell-views-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { resolve } from 'node:path';
import { By } from 'selenium-webdriver';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { strellPosts } from '../../service-double/src/routes/strell-posts.ts';
import { addStrellMedia } from '../../service-double/src/routes/strell-media.ts';
import { control, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { register } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: strell-views-flow.ts <quorlen_smoke> [build dir]');

const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'desktop-strell-views' });
const state = desktop.double.state;
const writer = state.createUser('writer_views', 'q'.repeat(43));
const posts = strellPosts(state);
const now = Date.now();
for (const [n, name] of ['north', 'south'].entries()) {
  const node = nodeState(state).add(writer, { deviceName: name });
  await nodeHosts(state).start(node.id, ['lan']);
  strellState(state).feedNodeIds.push(node.id);
  for (let i = 0; i < 8; i += 1) {
    const attachments = n === 0 && i === 0 ? [addStrellMedia(state, node.id, 'public', 'clip', { label: 'Evening clip.webm' })] : n === 1 && i === 0 ? [addStrellMedia(state, node.id, 'public', 'square')] : [];
    const body = n === 0 && i === 0 ? Array.from({ length: 11 }, (_, l) => `${name} clip line ${l + 1}`).join('\n') : `${name} post ${i}`;
    posts.add(node.id, i % 2 ? 'private' : 'public', { author: 'writer_views', body, createdAt: now - (i * 2 + n) * 60_000, attachments });
  }
}

const libav = (() => {
  try {
    return execFileSync('dpkg-query', ['-W', '-f=${Status}', 'gstreamer1.0-libav'], { encoding: 'utf8' }).includes('install ok installed');
  } catch {
    return false;
  }
})();

try {
  const driver = await desktop.launch();

  await step('the timeline shows the posts of both feed nodes', async () => {
    await register(driver, { username: 'Desk_views', password: 'desktop pass 4' });
    await control(driver, 'heading', 'Global timeline');
    await until(driver, 'posts from both nodes', async () => {
      const text = (await driver.findElement(By.css('.post-list')).getText().catch(() => '')) ?? '';
      return text.includes('north post 1') && text.includes('south post 0');
    }, 30_000);
    await control(driver, 'button', 'Refresh feed');
  });

  await step(`the web view plays WebM, Ogg and MP3${libav ? ' and, with the libav plugins, H.264/AAC' : ''}`, async () => {
    const answers = (await driver.executeScript(`
      const v = document.createElement('video');
      return Object.fromEntries(['video/webm; codecs="vp9, opus"', 'audio/ogg; codecs="opus"', 'audio/mpeg', 'video/mp4; codecs="avc1.42E01E, mp4a.40.2"'].map((t) => [t, v.canPlayType(t)]));
    `)) as Record<string, string>;
    console.log(`canPlayType: ${JSON.stringify(answers)}`);
    assert.equal(answers['video/webm; codecs="vp9, opus"'], 'probably');
    assert.notEqual(answers['audio/ogg; codecs="opus"'], '');
    assert.notEqual(answers['audio/mpeg'], '');
    if (libav) assert.notEqual(answers['video/mp4; codecs="avc1.42E01E, mp4a.40.2"'], '');
    else assert.equal(answers['video/mp4; codecs="avc1.42E01E, mp4a.40.2"'], '');
  });

  await step('a WebM video from its node reaches playing', async () => {
    const video = 'document.querySelector(\'video[title="Evening clip.webm"]\')';
    await until(driver, 'the video player', async () => (await driver.executeScript(`return !!${video};`)) as boolean, 30_000);
    await driver.executeScript(`const v = ${video}; window.__clipPlaying = false; v.addEventListener('playing', () => (window.__clipPlaying = true)); v.muted = true; v.play().catch(() => {});`);
    await until(driver, 'the playing event', async () => (await driver.executeScript('return window.__clipPlaying === true;')) as boolean, 30_000);
    const shown = (await driver.executeScript(`const v = ${video}; return { error: v.error ? v.error.code : null, src: v.currentSrc };`)) as { error: number | null; src: string };
    assert.equal(shown.error, null);
    assert.match(shown.src, /^http:\/\/127\.0\.0\.1:\d+\/v1\/spaces\/public\/content\/.+access_token=/);
    await desktop.screenshot('desktop-strell-views.png');
  });

  await step('the video that played still shows a frame after its post page opens and closes', async () => {
    const video = 'document.querySelector(\'.feed video[title="Evening clip.webm"]\')';
    await driver.executeScript(`const card = ${video}.closest('article.post-card'); [...card.querySelectorAll('button')].find((b) => b.textContent === 'Show full post').click();`);
    await until(driver, 'the post page video', async () => (await driver.executeScript(`return !!document.querySelector('.post-page video');`)) as boolean, 10_000);
    await driver.executeScript(`const v = document.querySelector('.post-page video'); v.muted = true; v.play().catch(() => {});`);
    await until(driver, 'the page video playing', async () => (await driver.executeScript(`const v = document.querySelector('.post-page video'); return !v.paused && v.currentTime > 0;`)) as boolean, 15_000);
    await driver.executeScript(`[...document.querySelectorAll('button')].find((b) => b.textContent === '← Back to timeline').click();`);
    const drawn = async () => (await driver.executeScript(`const v = ${video}; return v ? { src: v.currentSrc, ready: v.readyState, width: v.videoWidth } : null;`)) as { src: string; ready: number; width: number } | null;
    await until(driver, 'the played video ready again', async () => { const d = await drawn(); return !!d && d.src !== '' && d.ready >= 2 && d.width > 0; }, 10_000);
    // The element's state survives being hidden in either case; what WebKit left undrawn shows
    // only in the pixels: the middle of the video's box is the frame, not the box's light grey.
    const box = (await driver.executeScript(`const r = ${video}.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2, ratio: devicePixelRatio };`)) as { x: number; y: number; ratio: number };
    // A slow machine may paint the page a few frames after the element is ready: the pixels
    // are looked at again for a while before the box counts as undrawn.
    const at = `${Math.round(box.x * box.ratio) - 5}+${Math.round(box.y * box.ratio) - 5}`;
    let mean = 1;
    for (const deadline = Date.now() + 8_000; mean >= 0.8 && Date.now() < deadline; ) {
      await new Promise((done) => setTimeout(done, 500));
      const shot = await desktop.screenshot('desktop-strell-views-back.png');
      mean = Number(execFileSync('convert', [shot, '-crop', `10x10+${at}`, '+repage', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));
    }
    assert.ok(mean < 0.8, `the middle of the video's box is light grey (mean ${mean.toFixed(2)}): no frame drawn`);
  });
} finally {
  await desktop.close();
}
process.exitCode = failedSteps() > 0 ? 1 : 0;
