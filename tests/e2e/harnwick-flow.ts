// The administration area in browser mode against the service double: the loading
// placeholder, both sections, ban / unban / reset seed / erase through the page, a failed
// dashboard with "Try again", the usage notice, the keyboard, and the role gate.
// Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { AdminState, completeErase, seedUsers } from '../../service-double/src/routes/admin.ts';
import { applyRunOptions, parseRunOptions } from '../../service-double/src/runOptions.ts';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { focusedName, launchChromium, tabOrder } from './chromium.ts';
import { failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


const ADMIN = 'Root_admin';
const PASSWORD = 'harnwick pass 1';



function visitsInOrder(names: string[], expected: string[]): boolean {
  return names.some((_, i) => expected.every((name, j) => names[i + j] === name));
}

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const admin = double.state.feature('admin', () => new AdminState());
const browser = await launchChromium();
try {
  // The administrator is named as the run command's switch names one: before registering.
  await applyRunOptions(double.state, parseRunOptions(['--superadmin', ADMIN]));
  const victim = double.state.createUser('victim', 'x'.repeat(43));
  const rebel = double.state.createUser('<img src=x onerror="window.__pwned=1">', 'x'.repeat(43));
  double.state.createSession(rebel, 'Elsewhere');
  double.state.createUser('elder', 'x'.repeat(43), 'superadmin');

  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  const harnwick = page.getByRole('main', { name: 'Quorlen application workspace' });
  const rowOf = (name: string) => harnwick.getByRole('row').filter({ has: page.getByText(name, { exact: true }) });
  const dialog = page.getByRole('dialog');

  await step('a superadmin sees the loading placeholder, then both sections', async () => {
    await page.goto(double.url);
    await page.getByRole('button', { name: 'Register' }).click();
    await page.getByLabel('Username').fill(ADMIN);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByLabel('Confirm password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('heading', { name: 'Strell', level: 2 }).waitFor();
    // The registration already carries the role.
    await page.getByRole('button', { name: 'Harnwick' }).waitFor();
    admin.dashboardDelayMs = 1500;
    double.clearRequests();
    await page.getByRole('button', { name: 'Harnwick' }).click();
    await page.getByRole('status', { name: 'Loading Harnwick' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Refresh', exact: true }).isDisabled(), true);
    await page.screenshot({ path: resolve(artifacts, 'harnwick-loading.png') });
    admin.dashboardDelayMs = 0;
    await page.getByRole('heading', { name: 'Cloudflare capacity' }).waitFor();
    await page.getByRole('heading', { name: 'Users', exact: true }).waitFor();
    assert.equal(await page.title(), 'Harnwick · Quorlen');
    // The first visit asks for nothing fresh.
    assert.deepEqual(
      double.requestsTo('/api/admin/').map((r) => r.path).sort(),
      ['/api/admin/cloudflare', '/api/admin/dashboard'],
    );
    await page.getByText('Sampled Just now · refreshes at most once per minute').waitFor();
    await page.getByText('$0.05/GB after free tier').waitFor();
    assert.equal(await rowOf('elder').getByText('Protected').count(), 1);
    // A user name is text, never markup.
    await rowOf('<img src=x onerror="window.__pwned=1">').waitFor();
    assert.equal(await page.evaluate(() => (window as { __pwned?: number }).__pwned), undefined);
    await page.screenshot({ path: resolve(artifacts, 'harnwick-dashboard.png'), fullPage: true });
  });

  await step('every control is reached by Tab with its name', async () => {
    await page.getByRole('button', { name: 'Refresh', exact: true }).focus();
    const names = [await focusedName(page), ...(await tabOrder(page, 8))];
    const expected = ['Refresh', 'Refresh Cloudflare usage', 'Refresh users'];
    assert.ok(visitsInOrder(names, expected), names.join(' | '));
    await rowOf('victim').getByRole('button', { name: 'Ban' }).focus();
    const row = [await focusedName(page), ...(await tabOrder(page, 2))];
    assert.deepEqual(row, ['Ban', 'Reset seed', 'Erase']);
  });

  await step('a user refresh asks for fresh figures', async () => {
    double.clearRequests();
    await page.getByRole('button', { name: 'Refresh', exact: true }).click();
    await page.getByRole('button', { name: 'Refresh', exact: true }).waitFor({ state: 'visible' });
    await page.waitForFunction(() => !document.querySelector('[aria-label="Loading users and account data"]'));
    const paths = double.requestsTo('/api/admin/').map((r) => r.path).sort();
    assert.deepEqual(paths, ['/api/admin/cloudflare?fresh=1', '/api/admin/dashboard?fresh=1']);
    assert.ok(admin.forcedRefreshes >= 1);
  });

  await step('ban through the dialog: the row then offers "Unban" and the focus returns to it', async () => {
    await rowOf('victim').getByRole('button', { name: 'Ban' }).click();
    await dialog.waitFor();
    assert.equal(await dialog.getAttribute('aria-modal'), 'true');
    await page.getByRole('dialog', { name: 'Ban account' }).waitFor();
    assert.match((await page.locator('#harnwick-dialog-text').textContent()) ?? '', /^victim will be signed out/);
    assert.equal(await focusedName(page), 'Cancel');
    const names = await tabOrder(page, 3);
    assert.deepEqual(names, ['Ban user', 'Close', 'Cancel']);
    await page.screenshot({ path: resolve(artifacts, 'harnwick-dialog-ban.png') });
    await dialog.getByRole('button', { name: 'Ban user' }).click();
    await dialog.waitFor({ state: 'detached' });
    await rowOf('victim').getByRole('button', { name: 'Unban' }).waitFor();
    await rowOf('victim').getByText('Banned').waitFor();
    assert.equal(await focusedName(page), 'Unban');
    assert.equal(victim.banned, true);
  });

  await step('a failed unban is shown inline, naming the account', async () => {
    double.script('POST', `/api/admin/users/${victim.id}/unban`, {
      status: 403,
      body: JSON.stringify({ error: 'This account is under review.' }),
    });
    await rowOf('victim').getByRole('button', { name: 'Unban' }).click();
    await page.getByRole('alert').filter({ hasText: 'Unbanning victim failed: This account is under review.' }).waitFor();
    assert.equal(victim.banned, true);
    await rowOf('victim').getByRole('button', { name: 'Unban' }).click();
    await rowOf('victim').getByRole('button', { name: 'Ban' }).waitFor();
    assert.equal(victim.banned, false);
  });

  await step('reset a seed; Escape closes the dialog and Cancel too', async () => {
    victim.seedIssued = true;
    await rowOf('victim').getByRole('button', { name: 'Reset seed' }).click();
    await page.getByRole('dialog', { name: 'Reset sign-in seed' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Reset seed');
    await rowOf('victim').getByRole('button', { name: 'Reset seed' }).click();
    await page.screenshot({ path: resolve(artifacts, 'harnwick-dialog-reset-seed.png') });
    await dialog.getByRole('button', { name: 'Reset seed' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(victim.seedIssued, false);
  });

  await step('a refused erase keeps the dialog with the text; a later one queues the account', async () => {
    double.script('POST', `/api/admin/users/${victim.id}/erase`, {
      status: 500,
      body: JSON.stringify({ error: 'The nodes could not be reached.' }),
    });
    await rowOf('victim').getByRole('button', { name: 'Erase' }).click();
    await page.getByRole('dialog', { name: 'Erase account' }).waitFor();
    await dialog.getByText('This cannot be undone.').waitFor();
    assert.equal(await dialog.locator('strong', { hasText: 'This cannot be undone.' }).count(), 1);
    await page.screenshot({ path: resolve(artifacts, 'harnwick-dialog-erase.png') });
    double.clearRequests();
    await dialog.getByRole('button', { name: 'Erase everything' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'The nodes could not be reached.' }).waitFor();
    assert.equal(double.requestsTo('/api/admin/dashboard').length, 0);
    await dialog.getByRole('button', { name: 'Erase everything' }).click();
    await dialog.waitFor({ state: 'detached' });
    await rowOf('victim').getByText('Queued').waitFor();
    await rowOf('victim').getByText('Erasing…').waitFor();
    assert.equal(await focusedName(page), 'Refresh users');
    completeErase(double.state, victim.id);
  });

  await step('a long list draws the rows on screen and the rest as the page scrolls', async () => {
    seedUsers(double.state, 400);
    await page.getByRole('button', { name: 'Refresh users' }).click();
    const table = page.getByRole('table', { name: 'Registered users' });
    await page.waitForFunction(() => document.querySelector('[role="table"]')?.getAttribute('aria-rowcount') === '404');
    const drawn = await table.getByRole('row').count();
    assert.ok(drawn < 100, `${drawn} rows drawn`);
    assert.equal(await page.getByText('member399', { exact: true }).count(), 0);
    await harnwick.evaluate((main) => main.scrollTo(0, main.scrollHeight));
    await page.getByText('member399', { exact: true }).waitFor();
    assert.equal(await page.getByText('member0', { exact: true }).count(), 0);
    await harnwick.evaluate((main) => main.scrollTo(0, 0));
    await page.getByRole('heading', { name: 'Cloudflare capacity' }).waitFor();
  });

  await step('an empty usage reply shows the notice', async () => {
    admin.cloudflare = null;
    await page.getByRole('button', { name: 'Refresh Cloudflare usage' }).click();
    await page.getByText('Live Cloudflare analytics unavailable').waitFor();
    await page.getByText('Cloudflare telemetry is unavailable.').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'harnwick-notice.png') });
  });

  await step('a failed dashboard shows the error card and "Try again" loads it', async () => {
    double.script('GET', '/api/admin/dashboard', { status: 500, body: JSON.stringify({ error: 'The dashboard is resting.' }) });
    await page.reload();
    await page.getByRole('heading', { name: 'Harnwick could not load' }).waitFor();
    await page.getByText('The dashboard is resting.').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'harnwick-error.png') });
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.getByRole('heading', { name: 'Cloudflare capacity' }).waitFor();
  });

  await step('a superadmin demoted while the area is open lands on Strell at the next check', async () => {
    const account = double.state.userByName(ADMIN)!;
    admin.superadminNames.delete(ADMIN);
    account.role = 'user';
    await page.reload();
    await page.getByRole('heading', { name: 'Strell', level: 2 }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Harnwick' }).count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('quorlen.app.v1')), '{"lastSection":"strell","version":1}');
  });

  await step('a user who is not a superadmin never sees the area', async () => {
    const other = await browser.newContext({ ignoreHTTPSErrors: true });
    const visitor = await other.newPage();
    await visitor.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"harnwick","version":1}'));
    await visitor.goto(double.url);
    await visitor.getByRole('button', { name: 'Register' }).click();
    await visitor.getByLabel('Username').fill('Plain_user');
    await visitor.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await visitor.getByLabel('Confirm password').fill(PASSWORD);
    await visitor.getByRole('button', { name: 'Create account' }).click();
    await visitor.getByRole('heading', { name: 'Strell', level: 2 }).waitFor();
    assert.equal(await visitor.getByRole('button', { name: 'Harnwick' }).count(), 0);
    assert.equal(await visitor.getByRole('heading', { name: 'Harnwick' }).count(), 0);
    await other.close();
  });
} finally {
  await browser.close();
  await double.close();
}
console.log(`${failedSteps() === 0 ? 'harnwick flow passed' : 'harnwick flow failed'}`);
process.exit(failedSteps() === 0 ? 0 : 1);
