// The node area in browser mode, in Debian's Chromium, against the double's /api and two
// node hosts: the page's figures, rename by Enter, a policy switch, a quota split of an odd
// total, the empty case and keyboard reach. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { launchChromium, tabOrder } from './chromium.ts';
import { failedSteps, check } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';



const GiB = 1024 ** 3;
const double = await startServiceDouble({ port: 0, certDir, staticDir });
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const user = double.state.createUser('Ines_e2e', 'p'.repeat(43));
const now = Math.floor(Date.now() / 1000);

// An Android phone with telemetry and stored items, and a Linux host without a battery
// whose odd limit shows that the split goes out in whole bytes.
const phone = nodes.add(user, {
  deviceName: 'Attic phone <b>',
  quotaBytes: 8 * GiB,
  spaces: { private: { quotaBytes: 6 * GiB, usedBytes: 0 }, public: { quotaBytes: 2 * GiB, usedBytes: 0 } },
  quickTest: {
    batteryPercent: 64,
    charging: true,
    memoryAvailableBytes: 2 * GiB,
    memoryTotalBytes: 8 * GiB,
    networkType: 'wifi',
    networkMetered: false,
    coordinatorLatencyMs: 35,
    networkDownBps: 40_000_000,
    networkUpBps: 9_000_000,
    diskReadBps: null,
    diskWriteBps: null,
    storageAvailableBytes: 20 * GiB,
    completedAt: now - 60,
  },
});
const server = nodes.add(user, {
  deviceName: 'Basement server',
  quotaBytes: 1_000_001,
  spaces: { private: { quotaBytes: 1_000_001, usedBytes: 0 }, public: { quotaBytes: 0, usedBytes: 0 } },
  androidSdk: null,
  appVersion: '0.3.0',
  lastSeenAt: now - 3 * 86_400,
  online: false,
});
const phoneHost = await hosts.start(phone.id, ['lan']);
phoneHost.add('private', { name: 'notes.txt', bytes: Buffer.alloc(3 * 1024 * 1024, 1) });
phoneHost.add('public', { name: 'photo.jpg', bytes: Buffer.alloc(1024 * 1024, 2) });
hosts.syncUsage(phoneHost);
await hosts.start(server.id, ['lan']);

const browser = await launchChromium();

async function openAs(username: string): Promise<Page> {
  const account = [...double.state.users.values()].find((u) => u.username === username) ?? double.state.createUser(username, 'q'.repeat(43));
  const session = double.state.createSession(account, 'Chromium', true);
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"dovrin","version":1}'));
  await page.goto(double.url);
  return page;
}

const detail = (page: Page, name: string) => page.getByRole('region', { name: `${name} controls` });

try {
  const page = await openAs(user.username);

  await check('the node page shows the fleet, the list and the first node with its usage from the host', async () => {
    await page.getByRole('heading', { name: 'Dovrin', level: 2 }).waitFor();
    const summary = page.getByRole('region', { name: 'Node fleet summary' });
    await summary.getByText('1 online now').waitFor();
    await summary.getByText('Mixed modes').waitFor();
    const list = page.getByRole('navigation', { name: 'Your nodes' });
    await list.getByText('1/2 online').waitFor();
    await list.getByText('Last seen 3d ago').waitFor();
    await list.getByText('Hosts refresh automatically every minute.').waitFor();
    // The device name is text: the markup in it is shown, not obeyed.
    const phoneDetail = detail(page, 'Attic phone <b>');
    await phoneDetail.getByRole('heading', { name: 'Attic phone <b>' }).waitFor();
    await phoneDetail.getByText('4.00 MB of 8.00 GB').waitFor(); // 3 MiB + 1 MiB read from the host
    await phoneDetail.getByText('Dovrin 0.2.6').waitFor();
    await phoneDetail.getByText('64% · charging').waitFor();
    assert.equal(await phoneDetail.locator('[data-field=battery]').getAttribute('data-grade'), 'Excellent');
    assert.equal(await phoneDetail.locator('[data-field=read]').getAttribute('title'), 'Disk read: Waiting for data');
    await phoneDetail.getByText('· 20.0 GB free on device.', { exact: false }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'node-page-light.png'), fullPage: true });
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await page.screenshot({ path: resolve(artifacts, 'node-page-dark.png'), fullPage: true });
    await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
  });

  await check('at 1024 px, in both themes, each policy switch shows a round light knob in both states and "Move content…" keeps one line', async () => {
    await page.setViewportSize({ width: 1024, height: 768 });
    const phone = detail(page, 'Attic phone <b>');
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => (t === 'dark' ? document.documentElement.setAttribute('data-theme', 'dark') : document.documentElement.removeAttribute('data-theme')), theme);
      const seen = await phone.getByRole('switch').evaluateAll((switches) =>
        switches.map((el) => {
          const knob = el.querySelector('span')!;
          const box = knob.getBoundingClientRect();
          return { name: el.getAttribute('aria-label'), checked: el.getAttribute('aria-checked'), width: box.width, height: box.height, knob: getComputedStyle(knob).backgroundColor, track: getComputedStyle(el).backgroundColor };
        }),
      );
      const lum = (color: string) => {
        const [r, g, b] = (color.match(/[\d.]+/g) ?? ['0', '0', '0']).map(Number);
        return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
      };
      const knobs = seen.map((k) => ({
        ...k,
        round: Math.abs(k.width - k.height) < 1 && k.width > 10,
        // The knob stands out from its track and is light in both states.
        contrast: Math.abs(lum(k.knob) - lum(k.track)),
        light: lum(k.knob) > 200,
      }));
      assert.ok(new Set(knobs.map((k) => k.checked)).size === 2, `both states shown: ${JSON.stringify(knobs)}`);
      for (const k of knobs) assert.ok(k.round && k.light && k.contrast > 20, `${theme} ${k.name} (${k.checked}): ${JSON.stringify(k)}`);
    }
    for (const name of ['Move content…', 'Delete Private…', 'Delete content…']) {
      const button = phone.getByRole('button', { name, exact: true });
      await button.scrollIntoViewIfNeeded();
      const lines = await button.evaluate((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      });
      assert.equal(lines, 1, `${name} on one line`);
    }
    await page.screenshot({ path: resolve(artifacts, 'node-page-dark-1024.png'), fullPage: true });
    await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
    await page.setViewportSize({ width: 1280, height: 900 });
  });

  await check('rename with Enter sends the trimmed name', async () => {
    await page.getByRole('button', { name: 'Rename Attic phone <b>' }).click();
    const field = page.getByRole('textbox', { name: 'Dovrin name' });
    assert.equal(await field.getAttribute('maxlength'), '80');
    await field.fill('   ');
    assert.equal(await page.getByRole('button', { name: 'Save Dovrin name' }).isDisabled(), true);
    await field.fill('  Attic shelf  ');
    await field.press('Enter');
    await detail(page, 'Attic shelf').getByRole('heading', { name: 'Attic shelf' }).waitFor();
    assert.equal(nodes.nodes.get(phone.id)!.deviceName, 'Attic shelf');
  });

  await check('a policy switch is stored by the service without the owner-only flag', async () => {
    double.clearRequests();
    const wifi = page.getByRole('switch', { name: 'Wi-Fi only' });
    assert.equal(await wifi.getAttribute('aria-checked'), 'false');
    await wifi.click();
    await page.locator('[role=switch][aria-label="Wi-Fi only"][aria-checked=true]').waitFor();
    assert.equal(nodes.nodes.get(phone.id)!.policy.wifiOnly, true);
    const sent = double.requestsTo(`/api/nodes/${phone.id}`).find((r) => r.method === 'PATCH');
    assert.ok(sent);
    assert.deepEqual(Object.keys(JSON.parse(sent.body.toString())).sort(), ['allowDownloads', 'allowUploads', 'chargingOnly', 'wifiOnly']);
    assert.equal(await page.getByRole('switch', { name: 'Authenticated access' }).isDisabled(), true);
  });

  await check('a quick test: a slow latency step spins, then fills; a failing disk step marks read and write', async () => {
    hosts.fault({ method: 'POST', path: '/v1/diagnostics/latency', nodeId: phone.id, delayMs: 1_500 });
    hosts.fault({ method: 'POST', path: '/v1/diagnostics/disk', nodeId: phone.id, status: 500, body: JSON.stringify({ error: 'Disk benchmark failed.' }) });
    phoneHost.diagnostics.latency = { coordinatorLatencyMs: 123 };
    const card = (field: string) => page.locator(`[data-field=${field}]`);
    await page.getByRole('button', { name: 'Run test' }).click();
    await page.getByRole('button', { name: 'Testing…' }).waitFor();
    await page.locator('[data-field=latency][aria-busy=true]').waitFor();
    await card('memory').getByText('3.00 GB free of 8.00 GB').waitFor(); // an early group is already in
    await page.screenshot({ path: resolve(artifacts, 'node-quick-test-running.png'), fullPage: true });
    await page.getByRole('alert').filter({ hasText: 'Some Dovrin diagnostics could not be refreshed. read/write: Disk benchmark failed.' }).waitFor();
    assert.equal(await card('latency').getAttribute('aria-busy'), 'false');
    await card('latency').getByText('123 ms to coordinator').waitFor();
    for (const field of ['read', 'write']) {
      assert.equal(await card(field).getByText('!').count(), 1);
      assert.match((await card(field).getAttribute('title')) ?? '', /^Disk (read|write) could not be refreshed$/);
    }
    assert.equal(nodes.nodes.get(phone.id)!.quickTest!.coordinatorLatencyMs, 35); // a failed run stores nothing
  });

  await check('a quick test that completes is stored with all thirteen keys', async () => {
    double.clearRequests();
    await page.getByRole('button', { name: 'Run test' }).click();
    await page.locator('[data-field=read]').getByText('172 MB/s').waitFor();
    const stored = nodes.nodes.get(phone.id)!.quickTest!;
    assert.equal(Object.keys(stored).length, 13);
    assert.equal(stored.diskReadBps, 180_000_000);
    assert.equal(await page.getByRole('alert').count(), 0);
    const statusProbes = hosts.requestsTo(phone.id, '/v1/status?fresh=');
    assert.ok(statusProbes.length >= 1);
  });

  await check('an offline batteryless Linux host: no battery, no charging switch, disabled test and deletes', async () => {
    await page.getByRole('navigation', { name: 'Your nodes' }).getByRole('button', { name: /Basement server/ }).click();
    const linux = detail(page, 'Basement server');
    await linux.getByText('Linux Dovrin 0.3.0').waitFor();
    await linux.getByText('Not available on Linux').waitFor();
    assert.equal(await linux.locator('[data-field=battery]').getAttribute('data-grade'), 'Not applicable');
    assert.equal(await linux.locator('[data-field=memory]').getAttribute('data-grade'), 'Poor');
    await linux.getByText('Charging condition').waitFor();
    assert.equal(await linux.getByRole('switch', { name: 'Charging only' }).count(), 0);
    assert.equal(await linux.getByRole('button', { name: 'Run test' }).isDisabled(), true);
    assert.equal(await linux.getByRole('button', { name: 'Delete content…' }).isDisabled(), true);
    assert.equal(await linux.getByRole('button', { name: 'Remove…' }).isDisabled(), false);
  });

  await check('"Public + Private" on an odd limit applies whole bytes', async () => {
    const linux = detail(page, 'Basement server');
    await linux.getByRole('button', { name: 'Public + Private', exact: true }).click();
    await linux.getByRole('button', { name: 'Apply split' }).click();
    await linux.getByRole('button', { name: 'Apply split' }).and(page.locator(':disabled')).waitFor();
    const spaces = nodes.nodes.get(server.id)!.spaces;
    assert.deepEqual([spaces.private.quotaBytes, spaces.public.quotaBytes], [500_001, 500_000]);
  });

  await check('every control of the node is reached by Tab with its name', async () => {
    await page.getByRole('navigation', { name: 'Your nodes' }).getByRole('button', { name: /Attic shelf/ }).click();
    await page.getByRole('button', { name: 'Refresh' }).focus();
    const names = await tabOrder(page, 40);
    for (const name of ['Rename Attic shelf', 'Run test', 'Public + Private', 'Public storage allocation', 'Allow uploads', 'Wi-Fi only', 'Charging only', 'Remove…']) {
      assert.ok(names.includes(name), `${name} not in ${names.join(' | ')}`);
    }
    // The editor takes the focus; Tab goes on to Save.
    await page.getByRole('button', { name: 'Rename Attic shelf' }).click();
    const next = await tabOrder(page, 1);
    assert.deepEqual(next, ['Save Dovrin name']);
    await page.getByRole('button', { name: 'Cancel' }).click();
  });

  await check('a user without nodes sees the set-up case', async () => {
    const empty = await openAs('Otto_e2e');
    await empty.getByRole('heading', { name: 'Set up your first Dovrin' }).waitFor();
    await empty.getByRole('button', { name: 'Check again' }).waitFor();
    await empty.screenshot({ path: resolve(artifacts, 'node-page-empty.png') });
  });
} finally {
  await browser.close();
  await hosts.close();
  await double.close();
}

if (failedSteps() > 0) {
  console.log(`${failedSteps()} check(s) failed`);
  process.exit(1);
}
