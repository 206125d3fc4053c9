// The Selfa profile page in the real client through WebDriver, against its own service double
// and a node host: the profile requests go through the native commands, the files to the node
// from the page, and the saved profile is read back after the client restarts.
//   selfa-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { click, control, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { register, signedInAt } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: selfa-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_selfa', password: 'desktop pass 7' };
const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-selfa',
});
const double = desktop.double;
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const strell = strellState(double.state);
const GiB = 1024 ** 3;

try {
  await step('a profile saved through the native commands lands on the node', async () => {
    const driver = await desktop.launch();
    await register(driver, credentials);
    const user = [...double.state.users.values()].find((u) => u.username === credentials.username);
    assert.ok(user);
    const node = nodes.add(user, {
      deviceName: 'Desk server',
      quotaBytes: 8 * GiB,
      spaces: { private: { quotaBytes: 4 * GiB, usedBytes: 0 }, public: { quotaBytes: 4 * GiB, usedBytes: 0 } },
    });
    const host = await hosts.start(node.id, ['lan']);
    strell.publicNodes = [{ nodeId: node.id, availableBytes: GiB }];
    await click(driver, await control(driver, 'button', 'Selfa'));
    await signedInAt(driver, 'Selfa');
    await control(driver, 'heading', credentials.username);
    await click(driver, await control(driver, 'button', 'Edit profile'));
    const nickname = await control(driver, 'textbox', 'Nickname');
    await nickname.clear();
    await type(driver, nickname, 'Desk Selma');
    await type(driver, await control(driver, 'textbox', 'Headline'), 'Profiles from the desktop');
    await type(driver, await control(driver, 'textbox', 'Website'), 'https://selma.example/desk');
    await click(driver, await control(driver, 'button', 'Save profile'));
    await control(driver, 'heading', 'Desk Selma');
    const pointer = strell.profiles.get(user.id);
    assert.equal(pointer?.nodeId, node.id);
    const files = [...host.items.public.values()].filter((item) => item.completed).map((item) => item.name);
    assert.deepEqual(files, ['quorlen-profile.json']);
    for (const path of ['/api/profile/reservations']) {
      const sent = double.requestsTo(path);
      assert.ok(sent.length > 0, `${path} was sent`);
      assert.match(sent[0]!.headers['user-agent'] ?? '', /^Quorlen\/0\.1 desktop/);
    }
    await desktop.screenshot('desktop-selfa.png');
  });

  await step('the website opens in the desktop browser, never in the client', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'link', 'selma.example/desk'));
    await until(driver, 'the address handed over', async () => desktop.openedExternally().length > 0);
    assert.deepEqual(desktop.openedExternally(), ['https://selma.example/desk']);
    // The client still shows its own page.
    await control(driver, 'heading', 'Desk Selma');
  });

  await step('after a restart the profile is read back from the node', async () => {
    await desktop.quit();
    const driver = await desktop.launch();
    await signedInAt(driver, 'Selfa');
    await control(driver, 'heading', 'Desk Selma');
    await until(driver, 'the headline', async () =>
      (await driver.executeScript<string>("return document.querySelector('main').textContent")).includes('Profiles from the desktop'),
    );
    assert.ok(double.requestsTo('/api/profile').some((r) => r.method === 'GET'));
  });
} finally {
  await desktop.close();
}

if (failedSteps() > 0) {
  console.log(`${failedSteps()} step(s) failed`);
  process.exit(1);
}
