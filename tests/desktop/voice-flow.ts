// Capture in the real client: the web view answers its own page's capture requests (the
// test build captures from WebKit's mock devices) and refuses them to any other page; where
// WebKit has no WebRTC backend a join ends in the error phase with its sentence.
//   voice-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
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
  await step('the page captures a microphone, and a join goes as far as the platform\'s peer connections let it', async () => {
    const driver = await desktop.launch();
    await signInScreen(driver);
    await driver.executeScript(readFileSync(resolve(root, 'build/desktop-voice-check/voice-check.js'), 'utf8'));
    const opened = await inPage<{ label: string; live: boolean; peer: string; shellCalls: boolean }>(`
      const opened = await window.quorlenVoiceCheck.open_microphone(navigator.mediaDevices, '');
      const track = opened.stream.getAudioTracks()[0];
      const result = { label: opened.label, live: track.readyState === 'live', peer: typeof RTCPeerConnection,
        shellCalls: typeof window.__QUORLEN__.listen === 'function' };
      track.stop();
      return result;`);
    assert.equal(opened.live, true);
    assert.notEqual(opened.label, '');
    console.log(`microphone: ${opened.label}; RTCPeerConnection: ${opened.peer}; shell calls: ${opened.shellCalls}`);
    const joined = await inPage<{ ok: boolean; phase: string; error: string | null }>(`
      const never = () => Promise.reject(new Error('no signalling in this check'));
      const session = new window.quorlenVoiceCheck.VoiceSession({ iceServers: never, join: never, leave: async () => {}, peek: never, signal: never, sync: never });
      const ok = await session.join('space', 'room');
      const { phase, error } = session.snapshot;
      session.leave(false);
      return { ok, phase, error };`);
    if (opened.peer === 'undefined' && !opened.shellCalls) {
      assert.deepEqual(joined, { ok: false, phase: 'error', error: 'This device does not provide WebRTC media access.' });
    } else {
      // Peer connections of the web view's own or of the shell's get as far as the node,
      // which this check leaves out.
      assert.deepEqual(joined, { ok: false, phase: 'error', error: 'no signalling in this check' });
    }
    await desktop.quit();
  });

  await step('the web view has what a call’s media bridge needs, at the rates it needs', async () => {
    const driver = await desktop.launch();
    await signInScreen(driver);
    const worklet = readdirSync(resolve(root, 'frontend/dist/assets')).find((f) => /^pcmWorklet-.*\.js$/.test(f));
    assert.ok(worklet, 'the built page carries its audio worklet');
    const probe = readFileSync(resolve(root, 'tests/desktop/call-media-probe.js'), 'utf8');
    type Rate = { samplesPerSecond: number } | string;
    const found = await inPage<{
      has: Record<string, string>;
      worklet: Rate;
      scriptProcessor: Rate;
      destinationTrack: string;
      canvasCapture: { videoWidth: number } | string;
      loopbackSocket: string;
    }>(`const WORKLET = ${JSON.stringify(`/assets/${worklet}`)};\n${probe}`).catch(async (failure: unknown) => {
      console.log(`call media probe, as far as it got: ${JSON.stringify(await driver.executeScript('return window.__callProbe'))}`);
      throw failure;
    });
    console.log(`call media in the web view: ${JSON.stringify(found)}`);
    const rate = (r: Rate) => (typeof r === 'string' ? 0 : r.samplesPerSecond);
    // One second of a 48 kHz context read by either processor: the bridge's audio road.
    assert.ok(Math.max(rate(found.worklet), rate(found.scriptProcessor)) > 40_000, 'an audio processor runs in real time');
    assert.equal(found.destinationTrack, 'live');
    assert.equal(typeof found.canvasCapture === 'string' ? 0 : found.canvasCapture.videoWidth, 640);
    assert.equal(found.loopbackSocket, 'allowed');
    await desktop.quit();
  });

  await step('without a driver, the shell grants capture to its own page and refuses it to another', async () => {
    // Under WebDriver, WebKit's automation session grants capture itself, so the shell's
    // answer is seen only in a client that no driver controls: a page script reports what
    // getUserMedia answers on the shell's page, then on a plain-http loopback page (a secure
    // context, so only the shell's answer can refuse it).
    const foreign = createServer((_req, res) => res.end('<!doctype html><title>foreign</title>'));
    await new Promise<void>((r) => foreign.listen(0, '127.0.0.1', r));
    const port = (foreign.address() as AddressInfo).port;
    const home = mkdtempSync(join(tmpdir(), 'quorlen-voice-'));
    const script = join(home, 'capture.js');
    writeFileSync(script, `
      (async () => {
        const post = (m) => window.webkit.messageHandlers.quorlenTest.postMessage(m);
        const answer = await navigator.mediaDevices.getUserMedia({ audio: true }).then(
          (s) => { s.getTracks().forEach((t) => t.stop()); return 'opened'; }, (e) => e.name);
        post({ event: 'print', data: { page: location.protocol, answer } });
        if (location.protocol === 'quorlen:') location.href = 'http://127.0.0.1:${port}/';
        else post({ event: 'quit', code: 0 });
      })();`);
    const lines: string[] = [];
    const child = spawn(client, [], {
      env: {
        ...process.env,
        HOME: home,
        XDG_CACHE_HOME: join(home, 'cache'),
        XDG_CONFIG_HOME: join(home, 'config'),
        XDG_DATA_HOME: join(home, 'data'),
        QUORLEN_TEST_SERVICE_BASE: desktop.double.url,
        QUORLEN_TEST_CA_FILE: resolve(process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), 'ca.pem'),
        QUORLEN_TEST_PAGE_SCRIPT: script,
      },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    child.stdout!.on('data', (chunk: Buffer) => lines.push(...chunk.toString('utf8').split('\n').filter((l) => l.startsWith('{'))));
    const ended = await Promise.race([
      new Promise<number | null>((r) => child.on('exit', r)),
      new Promise<'late'>((r) => setTimeout(() => r('late'), 30_000)),
    ]);
    if (ended === 'late') child.kill();
    foreign.close();
    assert.deepEqual(lines.map((l) => JSON.parse(l)), [
      { page: 'quorlen:', answer: 'opened' },
      { page: 'http:', answer: 'NotAllowedError' },
    ]);
    assert.equal(ended, 0);
  });
} finally {
  await desktop.close();
}
process.exit(failedSteps() > 0 ? 1 : 0);
