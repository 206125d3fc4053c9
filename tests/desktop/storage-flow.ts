// Storage in the real client through WebDriver, against its own service double and node
// hosts: the storage browser of a node's private space, a storage move whose file uploads
// reach the target from the native side (a zero-byte file and a key that needs "%" go through
// the page) after one whose source stopped sending mid-file failed with its sentence, and the Audio & Video card on WebKit's mock devices, granted by the shell.
//   storage-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { By } from 'selenium-webdriver';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { alertText, click, control, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { openArea, register } from './frame.ts';
import { check, failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: storage-flow.ts <quorlen_smoke> [build dir]');

const GiB = 1024 ** 3;
const credentials = { username: 'Desk_store', password: 'desktop pass 3' };
const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-storage',
});
const double = desktop.double;
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const quota = { quotaBytes: 6 * GiB, spaces: { private: { quotaBytes: 4 * GiB, usedBytes: 0 }, public: { quotaBytes: 2 * GiB, usedBytes: 0 } } };

try {
  const driver = await desktop.launch();
  await register(driver, credentials);
  const user = [...double.state.users.values()].find((u) => u.username === credentials.username)!;
  const source = nodes.add(user, { deviceName: 'Desk source', ...quota });
  const target = nodes.add(user, { deviceName: 'Desk target', ...quota });
  const sourceHost = await hosts.start(source.id, ['lan']);
  const targetHost = await hosts.start(target.id, ['lan']);
  sourceHost.add('private', { storageKey: 'photo', name: 'photo.jpg', mimeType: 'image/jpeg', bytes: Buffer.alloc(150_000, 7) });
  sourceHost.add('private', { storageKey: 'empty', name: 'empty.txt', bytes: Buffer.alloc(0) });
  sourceHost.add('public', { storageKey: 'a b%c', id: 'a b%c', name: 'odd key.bin', bytes: Buffer.alloc(2_000, 1) });
  sourceHost.add('public', { storageKey: 'post', kind: 'strell-post', name: 'A post', bytes: Buffer.from('post') });
  hosts.syncUsage(sourceHost);

  await step('the storage browser lists a node\'s private space', async () => {
    await openArea(driver, 'Dovrin');
    await control(driver, 'heading', 'Desk source');
    await click(driver, await control(driver, 'button', 'List Private data on Desk source'));
    await control(driver, 'heading', 'Desk source · Private');
    await until(driver, 'two cards', async () => (await driver.findElements(By.css('.storage-browser li'))).length === 2);
    await desktop.screenshot('desktop-storage-browser.png');
    await click(driver, await control(driver, 'button', 'Back to Dovrin'));
    await control(driver, 'heading', 'Desk source');
  });

  await step('a move whose source stops mid-file ends with its sentence, and the dialog closes', async () => {
    // The first file's reply head and first bytes come, then nothing more.
    hosts.fault({
      method: 'GET',
      path: '/v1/files/*',
      nodeId: source.id,
      stallBody: true,
      headers: { 'content-type': 'image/jpeg', 'content-length': '150000' },
      body: 'x'.repeat(4096),
    });
    await click(driver, await control(driver, 'button', 'Move content…'));
    await click(driver, await control(driver, 'button', 'Desk target'));
    await click(driver, await control(driver, 'button', 'Move content'));
    const sentence = 'Copying file “photo.jpg” to the destination Dovrin failed. Dovrin stopped sending its reply.';
    assert.equal(await alertText(driver, 40_000), sentence);
    assert.equal(sourceHost.items.private.size + sourceHost.items.public.size, 4);
    await click(driver, await control(driver, 'button', 'Close'));
    await until(driver, 'the dialog closed', async () => (await driver.findElements(By.css('[role=dialog]'))).length === 0);
  });

  await step('a move sends its files from the native side, except those the native route cannot take', async () => {
    await click(driver, await control(driver, 'button', 'Move content…'));
    await click(driver, await control(driver, 'button', 'Desk target'));
    await click(driver, await control(driver, 'button', 'Move content'));
    await until(driver, 'the move done', async () => sourceHost.items.private.size + sourceHost.items.public.size === 0, 60_000);
    assert.deepEqual([...targetHost.items.private.keys(), ...targetHost.items.public.keys()].sort(), ['a b%c', 'empty', 'photo', 'post']);
    const puts = hosts.requestsTo(target.id, '/v1/storage/move/').filter((r) => r.method === 'PUT');
    const agent = (key: string) => puts.find((r) => r.path.endsWith(`/${key}`))?.headers['user-agent'] ?? '';
    assert.match(agent('photo'), /^Quorlen\/0\.1 desktop/);
    assert.doesNotMatch(agent('empty'), /^Quorlen/);
    assert.doesNotMatch(agent(encodeURIComponent('a b%c')), /^Quorlen/);
    await desktop.screenshot('desktop-storage-moved.png');
  });

  await check('the Audio & Video card lists the mock devices and hears the mock microphone', async () => {
    await click(driver, await control(driver, 'button', 'Open application settings'));
    await control(driver, 'heading', 'Audio & Video');
    await until(driver, 'the mock microphones', async () => {
      const labels = await driver.executeScript<string[]>(
        'return [...document.querySelectorAll("select")[0]?.options ?? []].map((o) => o.textContent)',
      );
      return labels.some((label) => label.startsWith('Mock audio device'));
    });
    await click(driver, await control(driver, 'button', 'Test microphone'));
    await until(driver, 'a level above 0', async () =>
      driver.executeScript<boolean>('return Number(document.querySelector("meter[aria-label=\\"Microphone level\\"]")?.value ?? 0) > 0'),
    );
    // WebKitGTK exposes no audio outputs: only the system default is offered.
    const speakers = await driver.executeScript<string[]>(
      'return [...document.querySelectorAll("select")[1]?.options ?? []].map((o) => o.textContent)',
    );
    assert.deepEqual(speakers, ['System default']);
    await desktop.screenshot('desktop-media-card.png');
    await click(driver, await control(driver, 'button', 'Stop test'));
    await click(driver, await control(driver, 'button', 'Test camera'));
    await until(driver, 'the camera preview playing', async () =>
      driver.executeScript<boolean>('return (document.querySelector(".panel video")?.videoWidth ?? 0) > 0'),
    );
    const size = await driver.executeScript<number[]>(
      'const v = document.querySelector(".panel video"); return [v.videoWidth, v.videoHeight]',
    );
    console.log(`desktop camera preview ${size[0]}×${size[1]}`);
    await click(driver, await control(driver, 'button', 'Stop camera'));
  });
} finally {
  await desktop.close();
  await hosts.close();
}
if (failedSteps() > 0) process.exit(1);
