// The spaces area in the real client through WebDriver, against its own service double: a
// space created on the user's node through the native commands, its room's composer and
// settings, a message sent to the room's node, and "Join voice" answered with a sentence
// (the desktop's WebKit has no peer connections) while the room stays in text.
//   sarnet-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { sarnetState } from '../../service-double/src/routes/sarnet.ts';
import { click, control, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { register } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: sarnet-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_spaces', password: 'desktop pass 3' };
const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-sarnet',
});
const double = desktop.double;
const nodes = nodeState(double.state);
const spaces = sarnetState(double.state);
const hosts = nodeHosts(double.state);

try {
  await step('a space is created on the user\'s node through the native commands', async () => {
    const driver = await desktop.launch();
    await register(driver, credentials);
    const user = [...double.state.users.values()].find((u) => u.username === credentials.username)!;
    const node = nodes.add(user, {
      deviceName: 'Desk node',
      online: true,
      spaces: { private: { quotaBytes: 8 * 1024 ** 3, usedBytes: 0 }, public: { quotaBytes: 0, usedBytes: 0 } },
    });
    await hosts.start(node.id, ['lan']);
    // The area's own heading is visually hidden; its empty state shows that it is open.
    await click(driver, await control(driver, 'radio', 'Sarnet'));
    await control(driver, 'heading', 'Your circles, in one place');
    // The rail and the empty state both offer "Create a Space"; the empty state's is the big one.
    await click(driver, await driver.findElement(By.css('.empty button.primary')));
    await control(driver, 'heading', 'Create a Space');
    await type(driver, await control(driver, 'textbox', 'Space name'), 'Desk circle');
    await click(driver, await driver.findElement(By.css(`input[value="${node.id}"]`)));
    await desktop.screenshot('desktop-sarnet-create.png');
    await (await control(driver, 'textbox', 'Space name')).sendKeys(Key.ENTER);
    await control(driver, 'heading', 'Desk circle');
    const created = [...spaces.spaces.values()].find((s) => s.name === 'Desk circle');
    assert.ok(created, 'the service stored the space');
    assert.equal(created.tiers[0]!.nodeId, node.id);
    assert.ok(double.requestsTo('/api/sarnet/spaces').some((r) => r.method === 'POST'));
  });

  await step('a message typed with real keys goes to the room\'s node and shows as text', async () => {
    const driver = desktop.running();
    const box = await control(driver, 'textbox', 'Message #general');
    await box.sendKeys('hello <b>desk</b>', Key.ENTER);
    await until(driver, 'the message', async () =>
      (await driver.executeScript<string>("return document.querySelector('main').textContent")).includes('hello <b>desk</b>'),
    );
    await desktop.screenshot('desktop-sarnet-room.png');
  });

  await step('"Join voice" is refused with its sentence as the tooltip and the room stays in text', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'button', 'Join voice'));
    await until(driver, 'the tooltip', async () => {
      const join = await driver.findElement(By.css('button.join'));
      return (await join.getAttribute('title')) === 'This device does not provide WebRTC media access.';
    });
    await control(driver, 'textbox', 'Message #general');
  });

  await step('the settings open with the space\'s fields and its invite code', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'button', 'Space settings'));
    await until(driver, 'the General section', async () => (await driver.findElement(By.css('#settings-section-title')).getText()) === 'General');
    assert.equal(await (await control(driver, 'textbox', 'Space name')).getProperty('value'), 'Desk circle');
    await click(driver, await control(driver, 'button', 'Invites'));
    const created = [...spaces.spaces.values()].find((s) => s.name === 'Desk circle')!;
    await until(driver, 'the invite code', async () => (await driver.findElement(By.css('.row .code')).getText()) === created.invites[0]!.code);
    await desktop.screenshot('desktop-sarnet-settings.png');
  });
} finally {
  await hosts.close();
  await desktop.close();
}

const failed = failedSteps();
if (failed > 0) {
  console.log(`${failed} step(s) failed`);
  process.exit(1);
}
