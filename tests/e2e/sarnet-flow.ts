// The spaces area in browser mode, in Debian's Chromium, against the double: two users in two
// browser contexts. The owner creates a private space on a seeded node, the second user joins
// with its invite code, the owner works through every settings section, the member sees them
// read-only. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { sarnetState } from '../../service-double/src/routes/sarnet.ts';
import { seedSpace, setOnline, useGibPublicPool } from '../../service-double/src/routes/sarnetSeed.ts';
import { launchChromium, tabOrder } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


const GiB = 1024 ** 3;
const double = await startServiceDouble({ port: 0, certDir, staticDir });
useGibPublicPool(double.state);
const nodes = nodeState(double.state);
const spaces = sarnetState(double.state);
const ana = double.state.createUser('Ana_space', 'p'.repeat(43));
const bo = double.state.createUser('Bo_space', 'q'.repeat(43));
const studio = nodes.add(ana, {
  deviceName: 'Studio <node>',
  online: true,
  spaces: { private: { quotaBytes: 20 * GiB, usedBytes: 0 }, public: { quotaBytes: 0, usedBytes: 0 } },
});
const attic = nodes.add(ana, {
  deviceName: 'Attic box',
  online: false,
  spaces: { private: { quotaBytes: 4 * GiB, usedBytes: GiB }, public: { quotaBytes: 0, usedBytes: 0 } },
});
// The studio node is up: the private space's rooms live on it.
const hosts = nodeHosts(double.state);
await hosts.start(studio.id, ['lan']);
// Bo already shares a two-room space with Ana, where Bo is the owner.
const shared = seedSpace(double.state, { name: '😀 Party planners', owner: bo, members: [ana], rooms: ['general', 'design'], tiers: ['public'] });
setOnline(double.state, bo, true);
// Names at their longest with no place to break: a space, a room and two members.
const longSpaceName = 'W'.repeat(48);
const longRoomName = 'r'.repeat(48);
const longOwner = double.state.createUser('W'.repeat(32), 'r'.repeat(43));
const longMember = double.state.createUser('M'.repeat(32), 's'.repeat(43));
seedSpace(double.state, { name: longSpaceName, owner: longOwner, members: [longMember], rooms: [longRoomName], tiers: ['public'] });
setOnline(double.state, longMember, true);

const browser = await launchChromium();
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `sarnet-${name}.png`) });

async function openAs(user: typeof ana, width = 1280): Promise<{ page: Page; context: BrowserContext }> {
  const session = double.state.createSession(user, 'Chromium', true);
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width, height: 820 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: double.url });
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"sarnet","version":1}'));
  await page.goto(double.url);
  return { page, context };
}

const settingsSection = (page: Page, name: string) => page.getByRole('navigation', { name: 'Space settings' }).getByRole('button', { name, exact: true });

try {
  const { page: a } = await openAs(ana);
  const { page: b } = await openAs(bo);
  let code = '';
  let spaceId = '';

  await step('entering lists the spaces and opens none', async () => {
    await a.getByRole('heading', { name: 'Your circles, in one place' }).waitFor();
    const open = a.getByRole('button', { name: 'Open 😀 Party planners' });
    assert.equal((await open.textContent())?.trim(), '😀P');
    assert.equal(await open.getAttribute('aria-pressed'), 'false');
    assert.equal(await a.locator('#sarnet-title').textContent(), 'Sarnet');
    await shot(a, 'empty-light');
    await a.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await shot(a, 'empty-dark');
    await a.evaluate(() => document.documentElement.removeAttribute('data-theme'));
  });

  await check('keyboard: the rail and the empty state are reachable by Tab with their names', async () => {
    await a.locator('body').click({ position: { x: 600, y: 10 } });
    await a.getByRole('button', { name: 'Open 😀 Party planners' }).focus();
    const names = await tabOrder(a, 4);
    assert.deepEqual(names, ['Create a Space', 'Join a Space', 'Create a Space', 'Join with code']);
  });

  await step('the create form opens on the public card and creates a private space on the chosen node', async () => {
    await a.getByRole('button', { name: 'Create a Space' }).first().click();
    await a.getByRole('heading', { name: 'Create a Space' }).waitFor();
    const form = a.locator('form[aria-labelledby=create-space-title]');
    await form.getByText('Shared storage pool · up to 1 GB').waitFor();
    assert.equal(await form.locator('.storage-card--selected').getAttribute('class').then((c) => c?.includes('storage-card')), true);
    assert.equal(await form.locator('.storage-card--selected input').getAttribute('value'), 'public');
    assert.equal(await form.locator(`input[value="${attic.id}"]`).isDisabled(), true);
    await form.getByText('Studio <node>').waitFor();
    const name = form.getByRole('textbox', { name: 'Space name' });
    await name.fill('  D  ');
    await form.getByText('5/48').waitFor();
    assert.equal(await form.getByRole('button', { name: 'Create Space' }).isDisabled(), true);
    await name.fill('Design circle');
    await form.getByRole('textbox', { name: /Description/ }).fill('Sketches & <b>ideas</b>');
    await form.locator(`input[value="${studio.id}"]`).check();
    await name.focus();
    const order = await tabOrder(a, 4);
    assert.equal(order[0], 'Description Optional');
    assert.match(order[1], /^Studio <node>/);
    assert.deepEqual(order.slice(2), ['Cancel', 'Create Space']);
    await shot(a, 'create-form');
    double.clearRequests();
    await name.press('Enter');
    await a.getByRole('heading', { name: 'Design circle', level: 2 }).waitFor();
    const sent = double.requestsTo('/api/sarnet/spaces').find((r) => r.method === 'POST');
    assert.ok(sent);
    assert.deepEqual(JSON.parse(sent.body.toString()), { description: 'Sketches & <b>ideas</b>', name: 'Design circle', nodeId: studio.id, storage: 'private' });
    const created = [...spaces.spaces.values()].find((s) => s.name === 'Design circle')!;
    spaceId = created.id;
    code = created.invites[0].code!;
    assert.equal(await a.getByRole('button', { name: 'Open Design circle' }).getAttribute('aria-pressed'), 'true');
    await a.locator('.space-button--active').waitFor();
  });

  await check("the new room shows its chat from the space's node and a message goes there as text", async () => {
    await a.getByRole('navigation', { name: 'Rooms' }).getByRole('button', { name: /general/ }).waitFor();
    const field = a.getByRole('textbox', { name: 'Message #general' });
    await field.fill('Hello <b>room</b>');
    await field.press('Enter');
    await a.getByText('Hello <b>room</b>', { exact: true }).waitFor();
    assert.equal(await a.getByRole('alert').count(), 0);
    await shot(a, 'room-chat');
  });

  await check('"Join voice" without a microphone fails with a sentence as the tooltip and the room stays in text', async () => {
    const join = a.getByRole('button', { name: 'Join voice' });
    await join.click();
    await a.waitForFunction(() => (document.querySelector('button.join')?.getAttribute('title') ?? '').trim() !== '');
    await a.getByRole('textbox', { name: 'Message #general' }).waitFor();
  });

  await step('the invite code of the new space shows in its settings and copies', async () => {
    await a.getByRole('button', { name: 'Space settings' }).click();
    await a.getByRole('heading', { name: 'General', level: 3 }).waitFor();
    assert.equal(await a.getByRole('textbox', { name: 'Space name' }).inputValue(), 'Design circle');
    await shot(a, 'settings-general');
    await settingsSection(a, 'Invites').click();
    const row = a.locator('.row').filter({ hasText: code });
    await row.getByText('7d remaining · 0 uses').waitFor();
    await row.getByRole('button', { name: 'Copy' }).click();
    await row.getByRole('button', { name: 'Copied' }).waitFor();
    assert.equal(await a.evaluate(() => navigator.clipboard.readText()), code);
    await row.getByRole('button', { name: 'Copy' }).waitFor({ timeout: 3000 });
    await shot(a, 'settings-invites');
  });

  await step('the second user joins with the code typed as given, shown in capitals', async () => {
    await b.getByRole('button', { name: 'Join with code' }).click();
    const field = b.getByRole('textbox', { name: 'Invite code' });
    await field.fill(code.slice(0, 9));
    assert.equal(await b.getByRole('button', { name: 'Join Space' }).isDisabled(), true);
    await field.fill(`  ${code}  `);
    assert.equal(await field.evaluate((el) => getComputedStyle(el).textTransform), 'uppercase');
    await shot(b, 'join-form');
    await field.focus();
    assert.deepEqual(await tabOrder(b, 2), ['Cancel', 'Join Space']);
    double.clearRequests();
    // The room's first load fails: its route answers 503 once.
    const general = spaces.spaces.get(spaceId)!.rooms[0]!;
    double.script('GET', `/api/sarnet/spaces/${spaceId}/rooms/${general.id}/route`, { status: 503, body: JSON.stringify({ error: 'Sarnet is busy.' }), headers: { 'content-type': 'application/json' } });
    await b.getByRole('button', { name: 'Join Space' }).click();
    await b.getByRole('heading', { name: 'Design circle', level: 2 }).waitFor();
    const sent = double.requestsTo('/api/sarnet/join')[0];
    assert.deepEqual(JSON.parse(sent.body.toString()), { inviteCode: code });
    const members = b.getByRole('complementary', { name: 'Space members' });
    await members.getByText('Bo_space').waitFor();
  });

  await check("a room whose first load failed: the member's send works, the room polls again and the owner's messages arrive", async () => {
    await b.getByRole('alert').filter({ hasText: 'Room messages could not reach their Dovrin.' }).waitFor();
    assert.equal(await b.getByText('Hello <b>room</b>', { exact: true }).count(), 0);
    await shot(b, 'room-first-load-failed');
    const own = b.getByRole('textbox', { name: 'Message #general' });
    await own.fill('Bo is here');
    await own.press('Enter');
    await b.getByText('Bo is here', { exact: true }).waitFor();
    await b.getByText('Hello <b>room</b>', { exact: true }).waitFor({ timeout: 8_000 });
    await a.getByRole('button', { name: 'Close settings' }).click();
    const field = a.getByRole('textbox', { name: 'Message #general' });
    await field.fill('Second from Ana');
    await field.press('Enter');
    await a.getByText('Second from Ana', { exact: true }).waitFor();
    // The member's chat polls 5 s after its last poll ended.
    await b.getByText('Second from Ana', { exact: true }).waitFor({ timeout: 8_000 });
    // ... and the arrival is read out politely, the member's own message never.
    const region = b.getByRole('region', { name: '#general messages' }).getByRole('status');
    await b.waitForFunction(() => [...document.querySelectorAll('[role=status]')].some((el) => el.textContent?.includes('New message from Ana_space: Second from Ana')));
    assert.doesNotMatch((await region.allTextContents()).join(' '), /Bo is here/);
    // The owner goes back to the settings the next checks work in.
    await a.getByRole('button', { name: 'Space settings' }).click();
    await a.getByRole('heading', { name: 'General', level: 3 }).waitFor();
  });

  await check('the member sees read-only settings and no revoke', async () => {
    await b.getByRole('button', { name: 'Space info' }).click();
    await b.getByText('Only the Space owner can change these settings.').waitFor();
    assert.equal(await b.getByRole('textbox', { name: 'Space name' }).isDisabled(), true);
    await settingsSection(b, 'Invites').click();
    await b.getByText('No active invite codes.').waitFor();
    assert.equal(await b.getByRole('button', { name: 'Create invite' }).count(), 0);
    await settingsSection(b, 'Rooms').click();
    assert.equal(await b.getByRole('button', { name: 'Delete' }).count(), 0);
    await settingsSection(b, 'Dovrin hierarchy').click();
    assert.equal(await b.getByRole('button', { name: 'Remove' }).count(), 0);
    await b.getByRole('button', { name: 'Close settings' }).click();
  });

  await check('invites: a limit that is not a whole number in range keeps "Create invite" disabled', async () => {
    await settingsSection(a, 'Invites').click();
    const uses = a.getByRole('spinbutton', { name: 'Maximum uses' });
    const create = a.getByRole('button', { name: 'Create invite' });
    for (const bad of ['2.5', '-1', '1001']) {
      await uses.fill(bad);
      assert.equal(await create.isDisabled(), true, bad);
    }
    await uses.fill('');
    assert.equal(await create.isDisabled(), false);
    await uses.fill('5');
    await a.getByRole('combobox', { name: 'Expires' }).selectOption({ label: 'Never' });
    double.clearRequests();
    await create.click();
    await a.getByText('Never expires · 0/5 uses').waitFor();
    const sent = double.requestsTo(`/api/sarnet/spaces/${spaceId}/invites`).find((r) => r.method === 'POST');
    assert.deepEqual(JSON.parse(sent!.body.toString()), { expiresInDays: 0, maxUses: 5 });
    const row = a.locator('.row').filter({ hasText: 'Never expires · 0/5 uses' });
    await row.getByRole('button', { name: 'Revoke' }).click();
    await a.getByText('Never expires · 0/5 uses').waitFor({ state: 'detached' });
  });

  await check('rooms: add one by Enter, numbered with two digits, then delete it', async () => {
    await settingsSection(a, 'Rooms').click();
    assert.equal(await a.locator('.row').filter({ hasText: '#general' }).getByRole('button', { name: 'Delete' }).isDisabled(), true);
    const field = a.getByRole('textbox', { name: 'New room' });
    await field.fill('product-ideas');
    await field.press('Enter');
    await a.getByText('#product-ideas').waitFor();
    assert.equal(await field.inputValue(), '');
    await a.locator('.row').filter({ hasText: '02' }).filter({ hasText: '#product-ideas' }).waitFor();
    await shot(a, 'settings-rooms');
    await a.locator('.row').filter({ hasText: '#product-ideas' }).getByRole('button', { name: 'Delete' }).click();
    await a.getByText('#product-ideas').waitFor({ state: 'detached' });
  });

  await check('tiers: add the offline node and the public pool, move, remove', async () => {
    await settingsSection(a, 'Dovrin hierarchy').click();
    const choice = a.getByRole('combobox', { name: 'Add storage tier' });
    const labels = await choice.locator('option').allTextContents();
    assert.deepEqual(labels, ['Choose Dovrin…', 'Public Node · up to 1 GB', 'Attic box · 3 GB available']);
    assert.equal(await a.getByRole('button', { name: 'Remove' }).isDisabled(), true);
    await choice.selectOption({ label: 'Attic box · 3 GB available' });
    await a.getByRole('button', { name: 'Add Dovrin' }).click();
    await a.locator('.tier').filter({ hasText: 'Attic box' }).locator('.dot.offline').waitFor();
    assert.equal(await choice.inputValue(), '');
    await choice.selectOption('public');
    await a.getByRole('button', { name: 'Add Dovrin' }).click();
    await a.locator('.tier').filter({ hasText: 'Public tier' }).waitFor();
    assert.deepEqual(await choice.locator('option').allTextContents(), ['Choose Dovrin…']);
    await a.getByText('No additional Dovrin storage is currently available.').waitFor();
    await shot(a, 'settings-tiers');
    const names = () => a.locator('.tier strong').allTextContents();
    assert.deepEqual(await names(), ['Studio <node>', 'Attic box', 'Public storage']);
    assert.equal(await a.locator('.tier').first().getByRole('button', { name: 'Move Dovrin up' }).isDisabled(), true);
    assert.equal(await a.locator('.tier').last().getByRole('button', { name: 'Move Dovrin down' }).isDisabled(), true);
    double.clearRequests();
    await a.locator('.tier').nth(2).getByRole('button', { name: 'Move Dovrin up' }).click();
    await a.waitForFunction(() => document.querySelectorAll('.tier strong')[1]?.textContent === 'Public storage');
    const order = JSON.parse(double.requestsTo(`/api/sarnet/spaces/${spaceId}/nodes`).find((r) => r.method === 'PATCH')!.body.toString());
    assert.equal(order.tierIds.length, 3);
    double.clearRequests();
    await a.locator('.tier').filter({ hasText: 'Public storage' }).getByRole('button', { name: 'Remove' }).click();
    await a.locator('.tier').filter({ hasText: 'Public storage' }).waitFor({ state: 'detached' });
    // A public tier's removal reads the public option again.
    for (let i = 0; i < 50 && double.requestsTo('/api/sarnet/bootstrap').length === 0; i += 1) await a.waitForTimeout(20);
    assert.equal(double.requestsTo('/api/sarnet/bootstrap').length, 1);
    assert.deepEqual(await names(), ['Studio <node>', 'Attic box']);
  });

  await check('general: a rename keeps the typed fields and renames the rail entry', async () => {
    await settingsSection(a, 'General').click();
    await a.getByRole('textbox', { name: 'Space name' }).fill('  Design guild  ');
    await a.getByRole('button', { name: 'Save changes' }).click();
    await a.getByRole('button', { name: 'Open Design guild' }).waitFor();
    assert.equal(await a.getByRole('textbox', { name: 'Space name' }).inputValue(), '  Design guild  ');
    await a.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await shot(a, 'settings-general-dark');
    await a.evaluate(() => document.documentElement.removeAttribute('data-theme'));
  });

  await check('keyboard: the settings navigation and close are reachable by Tab', async () => {
    await settingsSection(a, 'General').focus();
    const names = await tabOrder(a, 4);
    assert.deepEqual(names, ['Invites', 'Rooms', 'Dovrin hierarchy', 'Close settings']);
    await a.getByRole('button', { name: 'Close settings' }).click();
  });

  await check('another space: the shared two-room space opens for its member with its owner online', async () => {
    await a.getByRole('button', { name: 'Open 😀 Party planners' }).click();
    const rooms = a.getByRole('navigation', { name: 'Rooms' });
    await rooms.getByRole('button', { name: /design/ }).waitFor();
    // Both are online: Bo was marked so, Ana has just asked for the space.
    await a.getByText('Online — 2').waitFor();
    await rooms.getByRole('button', { name: /design/ }).click();
    await a.getByRole('textbox', { name: 'Message #design' }).waitFor();
    assert.equal(await a.getByRole('button', { name: 'Space info' }).count(), 1);
    assert.equal(shared.rooms.length, 2);
  });

  await check('narrow windows: members hidden at 1 120 px, caption and settings text at 720 px', async () => {
    await a.setViewportSize({ width: 1100, height: 800 });
    assert.equal(await a.getByRole('complementary', { name: 'Space members' }).isVisible(), false);
    assert.equal(await a.getByText('Text · Voice').isVisible(), true);
    await a.setViewportSize({ width: 700, height: 800 });
    assert.equal(await a.getByText('Text · Voice').isVisible(), false);
    await shot(a, 'room-narrow');
    await a.setViewportSize({ width: 1280, height: 820 });
  });

  await check('long names: at 1 024 px no name reaches past its box, cut ones keep the whole name in a title', async () => {
    const { page: w, context } = await openAs(longOwner, 1024);
    await w.getByRole('button', { name: `Open ${longSpaceName}` }).click();
    await w.getByRole('navigation', { name: 'Rooms' }).getByRole('button', { name: new RegExp(longRoomName) }).waitFor();
    // Wide enough for the members column as well.
    await w.setViewportSize({ width: 1440, height: 820 });
    await w.getByRole('complementary', { name: 'Space members' }).getByText('M'.repeat(32)).waitFor();
    const overflowing = () =>
      w.evaluate((names) => {
        const found: string[] = [];
        const walker = document.createTreeWalker(document.querySelector('.sarnet-area')!, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const text = node.textContent ?? '';
          if (!names.some((name) => text.includes(name))) continue;
          const element = node.parentElement!;
          const box = element.getBoundingClientRect();
          if (box.width === 0) continue;
          const cut = getComputedStyle(element).textOverflow === 'ellipsis' && element.scrollWidth > element.clientWidth;
          if (cut && !names.some((name) => element.title.includes(name))) found.push(`${element.className}: cut without a title`);
          // Past its own box without being cut, or its box past the container it sits in.
          if (!cut && element.scrollWidth > element.clientWidth + 1) found.push(`${element.className}: ${element.scrollWidth} > ${element.clientWidth}`);
          for (let parent = element.parentElement; parent && parent !== document.body; parent = parent.parentElement) {
            const outer = parent.getBoundingClientRect();
            if (getComputedStyle(parent).overflowX !== 'visible') break;
            if (box.right > outer.right + 1) found.push(`${element.className} past ${parent.className}: ${box.right} > ${outer.right}`);
          }
        }
        return found;
      }, [longSpaceName, longRoomName, 'W'.repeat(32), 'M'.repeat(32)]);
    for (const width of [1024, 1440]) {
      await w.setViewportSize({ width, height: 820 });
      assert.deepEqual(await overflowing(), [], `room view at ${width} px`);
      await shot(w, `long-names-room-${width}`);
    }
    await w.getByRole('button', { name: 'Space settings' }).click();
    await w.getByRole('heading', { name: 'General', level: 3 }).waitFor();
    await settingsSection(w, 'Rooms').click();
    for (const width of [1024, 1440]) {
      await w.setViewportSize({ width, height: 820 });
      assert.deepEqual(await overflowing(), [], `settings at ${width} px`);
      await shot(w, `long-names-settings-${width}`);
    }
    await context.close();
  });
} finally {
  await browser.close();
  await hosts.close();
  await double.close();
}

const failed = failedSteps();
if (failed > 0) {
  console.log(`${failed} step(s) failed`);
  process.exit(1);
}
