// Capture in the real client: the web view answers its own page's capture requests (the
// test build captures from WebKit's mock devices), and where WebKit has no WebRTC backend
// a join ends in the error phase with its sentence instead of hanging.
//   voice-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { Desktop, root } from './desktop.ts';
import { signInScreen } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: voice-flow.ts <quorlen_smoke> [build dir]');

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-voice',
});

/** Runs an asynchronous script in the page; its value or its failure's message comes back. */
async function inPage<T>(script: string): Promise<T> {
  const driver = desktop.running();
  await driver.manage().setTimeouts({ script: 30_000 });
  const outcome = await driver.executeAsyncScript<{ ok?: T; error?: string }>(
    `const done = arguments[arguments.length - 1];
     (async () => { ${script} })().then((ok) => done({ ok }), (e) => done({ error: String((e && e.name) + ': ' + (e && e.message || e)) }));`,
  );
  if (outcome.error !== undefined) throw new Error(outcome.error);
  return outcome.ok as T;
}

try {
  await step('the page captures a microphone, and a join without WebRTC says so', async () => {
    const driver = await desktop.launch();
    await signInScreen(driver);
    await driver.executeScript(readFileSync(resolve(root, 'build/desktop-voice-check/voice-check.js'), 'utf8'));
    const opened = await inPage<{ label: string; live: boolean; peer: string }>(`
      const opened = await window.quorlenVoiceCheck.open_microphone('');
      const track = opened.stream.getAudioTracks()[0];
      const result = { label: opened.label, live: track.readyState === 'live', peer: typeof RTCPeerConnection };
      track.stop();
      return result;`);
    assert.equal(opened.live, true);
    assert.notEqual(opened.label, '');
    console.log(`microphone: ${opened.label}; RTCPeerConnection: ${opened.peer}`);
    const joined = await inPage<{ ok: boolean; phase: string; error: string | null }>(`
      const never = () => Promise.reject(new Error('no signalling in this check'));
      const session = new window.quorlenVoiceCheck.VoiceSession({ iceServers: never, join: never, leave: async () => {}, peek: never, signal: never, sync: never });
      const ok = await session.join('space', 'room');
      const { phase, error } = session.snapshot;
      session.leave(false);
      return { ok, phase, error };`);
    if (opened.peer === 'undefined') {
      assert.deepEqual(joined, { ok: false, phase: 'error', error: 'This device does not provide WebRTC media access.' });
    } else {
      // A WebKit with a WebRTC backend gets as far as the node, which this check leaves out.
      assert.deepEqual(joined, { ok: false, phase: 'error', error: 'no signalling in this check' });
    }
    await desktop.quit();
  });
} finally {
  await desktop.close();
}
process.exit(failedSteps() > 0 ? 1 : 0);
