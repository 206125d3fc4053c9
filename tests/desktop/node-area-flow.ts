// The node area in the real client through WebDriver, against its own service double and two
// node hosts of the double: the node list through the native commands, rename with real keys
// and Enter, a policy switch, and a quick test measured from the page and stored through the
// native command.
//   node-area-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { click, control, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { openArea, register } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: node-area-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_nodes', password: 'desktop pass 2' };
const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-node-area',
});
const double = desktop.double;
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);

try {
  await step('the node page lists the nodes through the native commands', async () => {
    const driver = await desktop.launch();
    await register(driver, credentials);
    const user = [...double.state.users.values()].find((u) => u.username === credentials.username);
    assert.ok(user);
    const phone = nodes.add(user, { deviceName: 'Desk phone', quotaBytes: 4 * 1024 ** 3 });
    const spare = nodes.add(user, { deviceName: 'Spare tablet', online: false });
    await hosts.start(phone.id, ['lan']);
    await hosts.start(spare.id, ['lan']);
    await openArea(driver, 'Dovrin');
    await control(driver, 'heading', 'Desk phone');
    await control(driver, 'button', 'Rename Desk phone');
    assert.ok(double.requestsTo('/api/nodes').some((r) => r.method === 'GET'));
    await desktop.screenshot('desktop-node-page.png');
  });

  await step('at 1024, 1280 and 1440 px the node page keeps its switches round and its actions on one line', async () => {
    const driver = desktop.running();
    for (const width of [1024, 1280, 1440]) {
      await driver.manage().window().setRect({ width, height: 800 });
      await driver.sleep(400);
      const found = (await driver.executeScript(`
        const lines = (el) => { const r = document.createRange(); r.selectNodeContents(el); return new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size; };
        const knobs = [...document.querySelectorAll('[role=switch] span')].map((k) => { const b = k.getBoundingClientRect(); return Math.abs(b.width - b.height) < 1 && b.width > 10; });
        const actions = [...document.querySelectorAll('.dovrin-page button')].filter((b) => /^(Move content…|Delete Private…|Delete content…)$/.test(b.textContent.trim()));
        return { knobs, wrapped: actions.filter((b) => lines(b) > 1).map((b) => b.textContent.trim()), actions: actions.length };
      `)) as { knobs: boolean[]; wrapped: string[]; actions: number };
      assert.ok(found.knobs.length > 0 && found.knobs.every(Boolean), `${width} px knobs: ${JSON.stringify(found)}`);
      assert.ok(found.actions > 0 && found.wrapped.length === 0, `${width} px: ${JSON.stringify(found)}`);
      await desktop.screenshot(`desktop-node-page-${width}.png`);
      await driver.executeScript(`document.querySelector('.dovrin-page [role=switch]')?.scrollIntoView({ block: 'center' })`);
      await desktop.screenshot(`desktop-node-page-${width}-switches.png`);
    }
    await driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  await step('rename with real keys and Enter', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'button', 'Rename Desk phone'));
    const field = await control(driver, 'textbox', 'Dovrin name');
    await type(driver, field, ' Desk shelf ');
    await field.sendKeys(Key.ENTER);
    await control(driver, 'heading', 'Desk shelf');
    const phone = [...nodes.nodes.values()].find((n) => n.deviceName === 'Desk shelf');
    assert.ok(phone, 'the service stored the trimmed name');
  });

  await step('a policy switch is stored', async () => {
    const driver = desktop.running();
    const wifi = await control(driver, 'switch', 'Wi-Fi only');
    assert.equal(await wifi.getAttribute('aria-checked'), 'false');
    await click(driver, wifi);
    await until(driver, 'the switch on', async () => (await control(driver, 'switch', 'Wi-Fi only')).getAttribute('aria-checked').then((v) => v === 'true'));
    const phone = [...nodes.nodes.values()].find((n) => n.deviceName === 'Desk shelf')!;
    assert.equal(phone.policy.wifiOnly, true);
  });

  await step('a quick test measured from the page and stored through the native command', async () => {
    const driver = desktop.running();
    const phone = [...nodes.nodes.values()].find((n) => n.deviceName === 'Desk shelf')!;
    await click(driver, await control(driver, 'button', 'Run test'));
    await until(driver, 'the disk figures', async () => {
      const card = await driver.findElement(By.css('[data-field=read]'));
      return (await card.getText()).includes('172 MB/s');
    });
    const stored = double.requestsTo(`/api/nodes/${phone.id}/test`).filter((r) => r.method === 'PATCH');
    assert.equal(stored.length, 1);
    assert.match(stored[0]!.headers['user-agent'] ?? '', /^Quorlen\/0\.1 desktop/);
    assert.equal(Object.keys(phone.quickTest ?? {}).length, 13);
    // The measurements went from the page to the node host, not through the service.
    assert.equal(hosts.requestsTo(phone.id, '/v1/diagnostics/').filter((r) => r.method === 'POST').length, 5);
    await desktop.screenshot('desktop-node-quick-test.png');
    await desktop.quit();
  });
} finally {
  await desktop.close();
  await hosts.close();
}

if (failedSteps() > 0) process.exit(1);
