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
    posts.add(node.id, i % 2 ? 'private' : 'public', { author: 'writer_views', body: `${name} post ${i}`, createdAt: now - (i * 2 + n) * 60_000, attachments });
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
      return text.includes('north post 0') && text.includes('south post 0');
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
} finally {
  await desktop.close();
}
process.exitCode = failedSteps() > 0 ? 1 : 0;
