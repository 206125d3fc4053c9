// The Audio & Video card in browser mode, in Debian's Chromium with its fake devices and a
// tone made here as the microphone, against the double: the first check refused, access
// granted, a microphone chosen and stored, the level moving, the speakers switched, the
// camera preview playing, Reset. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { chromium, type Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { check, failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


/** Two seconds of a 440 Hz tone, 16-bit mono: the default fake microphone is mostly silent. */
function toneWav(path: string): void {
  const rate = 48_000;
  const samples = rate * 2;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) data.writeInt16LE(Math.round(12_000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([head, data]));
}

const tone = resolve(artifacts, 'media-tone.wav');
toneWav(tone);
const double = await startServiceDouble({ port: 0, certDir, staticDir });
const user = double.state.createUser('Ines_media', 'p'.repeat(43));
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--no-first-run',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-audio-capture=${tone}`,
    '--autoplay-policy=no-user-gesture-required',
  ],
});
const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 1000 } });
const session = double.state.createSession(user, 'Chromium', true);
await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
const page: Page = await context.newPage();
page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
await page.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"sollery","version":1}'));
const card = page.getByRole('article', { name: 'Audio & Video' });
const stored = () => page.evaluate(() => localStorage.getItem('quorlen.media.v1'));

try {
  await step('the first check is refused and says so', async () => {
    await page.goto(double.url);
    await card.waitFor();
    await card.getByRole('alert').getByText('Permission was denied. Allow microphone and camera access in system settings.').waitFor();
    await card.getByText('Device access is required before choosing call hardware.').waitFor();
    assert.equal(await card.getByRole('combobox', { name: 'Microphone' }).isDisabled(), true);
    await card.getByRole('option', { name: 'Waiting for device access…' }).first().waitFor({ state: 'attached' });
  });

  await step('granting access lists the microphones and speakers', async () => {
    await context.grantPermissions(['microphone', 'camera'], { origin: double.url });
    await card.getByRole('button', { name: 'Grant device access' }).click();
    const microphone = card.getByRole('combobox', { name: 'Microphone' });
    await page.waitForFunction(() => !document.querySelector('select')?.disabled);
    const mics = await microphone.locator('option').allTextContents();
    const speakers = await card.getByRole('combobox', { name: 'Speakers' }).locator('option').allTextContents();
    console.log(`microphones ${JSON.stringify(mics)}; speakers ${JSON.stringify(speakers)}`);
    assert.equal(mics[0], 'System default');
    assert.ok(mics.length >= 3, 'fake microphones listed');
    assert.ok(speakers.length >= 2, 'fake speakers listed');
    assert.equal(await card.getByRole('alert').count(), 0);
  });

  await check('choosing a microphone stores it with its key order', async () => {
    const microphone = card.getByRole('combobox', { name: 'Microphone' });
    const options = microphone.locator('option');
    const value = await options.nth(2).getAttribute('value');
    await microphone.selectOption(value!);
    await page.waitForFunction((id) => (localStorage.getItem('quorlen.media.v1') ?? '').includes(id), value!);
    assert.deepEqual(Object.keys(JSON.parse((await stored())!)), ['microphoneId', 'microphoneVolume', 'speakerId', 'speakerVolume']);
    assert.equal(JSON.parse((await stored())!).microphoneId, value);
  });

  await check('the microphone test shows a level above 0', async () => {
    await card.getByRole('button', { name: 'Test microphone' }).click();
    await card.getByRole('button', { name: 'Stop test' }).waitFor();
    await card.getByText('· You hear yourself with a short delay.', { exact: false }).waitFor();
    await page.waitForFunction(() => Number((document.querySelector('meter[aria-label="Microphone level"]') as HTMLMeterElement | null)?.value ?? 0) > 0, null, { timeout: 10_000 });
    await page.screenshot({ path: resolve(artifacts, 'sollery-media-card.png'), fullPage: true });
  });

  await check('switching the speakers succeeds and is stored', async () => {
    const speakers = card.getByRole('combobox', { name: 'Speakers' });
    const value = await speakers.locator('option').nth(1).getAttribute('value');
    await speakers.selectOption(value!);
    await page.waitForFunction((id) => JSON.parse(localStorage.getItem('quorlen.media.v1') ?? '{}').speakerId === id, value!);
    assert.equal(await card.getByRole('alert').count(), 0);
    await card.getByRole('button', { name: 'Stop test' }).click();
    await card.getByText('Ready').waitFor();
  });

  await check('a failed switch leaves both lists on the devices in force', async () => {
    const microphone = card.getByRole('combobox', { name: 'Microphone' });
    const speakers = card.getByRole('combobox', { name: 'Speakers' });
    const inForce = JSON.parse((await stored())!);
    const otherMic = await microphone.locator('option').nth(1).getAttribute('value');
    const otherSpeaker = await speakers.locator('option').nth(0).getAttribute('value');
    assert.notEqual(otherMic, inForce.microphoneId);
    assert.notEqual(otherSpeaker, inForce.speakerId);
    await page.evaluate(() => {
      const w = window as unknown as Record<string, unknown>;
      w.realSetSinkId = HTMLMediaElement.prototype.setSinkId;
      w.realGetUserMedia = navigator.mediaDevices.getUserMedia;
      HTMLMediaElement.prototype.setSinkId = () => Promise.reject(new Error('The speakers are busy.'));
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new Error('The microphone is busy.'));
    });
    try {
      await speakers.selectOption(otherSpeaker!);
      await card.getByRole('alert').getByText('The speakers are busy.').waitFor();
      await page.waitForFunction(() => !document.querySelectorAll('select')[1]?.disabled);
      assert.equal(await speakers.inputValue(), inForce.speakerId);
      await microphone.selectOption(otherMic!);
      await card.getByRole('alert').getByText('The microphone is busy.').waitFor();
      await page.waitForFunction(() => !document.querySelector('select')?.disabled);
      assert.equal(await microphone.inputValue(), inForce.microphoneId);
      assert.deepEqual(JSON.parse((await stored())!), inForce);
    } finally {
      await page.evaluate(() => {
        const w = window as unknown as Record<string, unknown>;
        HTMLMediaElement.prototype.setSinkId = w.realSetSinkId as typeof HTMLMediaElement.prototype.setSinkId;
        navigator.mediaDevices.getUserMedia = w.realGetUserMedia as typeof navigator.mediaDevices.getUserMedia;
      });
    }
  });

  await check('the camera preview plays', async () => {
    await card.getByRole('button', { name: 'Test camera' }).click();
    await card.getByText('Camera is working').waitFor();
    await page.waitForFunction(() => (document.querySelector('video[aria-label="Camera preview"]') as HTMLVideoElement | null)?.videoWidth ?? 0 > 0);
    const size = await page.evaluate(() => {
      const video = document.querySelector('video[aria-label="Camera preview"]') as HTMLVideoElement;
      return [video.videoWidth, video.videoHeight, video.muted];
    });
    console.log(`camera preview ${size[0]}×${size[1]}`);
    assert.equal(size[2], true);
    await card.getByRole('button', { name: 'Stop camera' }).click();
  });

  await check('volumes move by the slider; Reset stores the defaults', async () => {
    await card.getByRole('slider', { name: 'Microphone volume' }).fill('150');
    await card.getByText('150%').waitFor();
    await card.getByRole('button', { name: 'Reset' }).click();
    await page.waitForFunction(() => localStorage.getItem('quorlen.media.v1') === '{"microphoneId":"","microphoneVolume":100,"speakerId":"","speakerVolume":100}');
  });
} finally {
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
