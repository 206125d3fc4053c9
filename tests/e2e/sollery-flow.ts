// The settings page in browser mode against the service double: opened from the header,
// the user-name and password change dialog with its checks, the sign-in seed shown, copied
// and hidden, the theme, every interface scale filling the window, the keyboard, and Log out. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { focusedName, launchChromium, tabOrder } from './chromium.ts';
import { failedSteps, step } from '../steps.ts';
import { SCALE_CHOICES, SCALE_FACTS_SCRIPT, type ScaleFacts } from '../scale-check.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


const USER = 'Sol_user';
const RENAMED = 'Renamed_Sol';
const PASSWORD = 'settings pass 1';
const NEW_PASSWORD = 'settings pass 2';



const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: double.url });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  const dialog = page.getByRole('dialog');

  await step('the settings page opens from the header', async () => {
    await page.goto(double.url);
    await page.getByRole('button', { name: 'Register' }).click();
    await page.getByLabel('Username').fill(USER);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByLabel('Confirm password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('heading', { name: 'Strell', level: 2 }).waitFor();
    await page.getByRole('button', { name: 'Open application settings' }).click();
    await page.getByRole('heading', { name: 'Sollery', level: 2 }).waitFor();
    await page.getByText('Saved locally').waitFor();
    await page.getByRole('heading', { name: 'Private account settings' }).waitFor();
    await page.getByText('Web browser').waitFor();
    await page.getByText('Protected browser session').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'sollery-top.png') });
  });

  await step('public storage figures from the double; a refused summary shows its sentence', async () => {
    const card = page.getByRole('article', { name: 'Public Dovrin' });
    await card.getByText('0 B of 1.00 GB').waitFor();
    await card.getByText(/0 B · 1\.00 GB limit · Not allocated/).waitFor();
    // Back within 15 s: no second summary request; the spaces are asked again.
    const asked = double.requestsTo('/api/strell/public-storage').length;
    const spaces = double.requestsTo('/api/sarnet/bootstrap').length;
    await page.getByText('Tamsel', { exact: true }).click();
    await page.getByRole('button', { name: 'Open application settings' }).click();
    await card.getByText('0 B of 1.00 GB').waitFor();
    await page.waitForFunction(() => !document.body.textContent?.includes('Loading…'));
    assert.equal(double.requestsTo('/api/strell/public-storage').length, asked);
    assert.equal(double.requestsTo('/api/sarnet/bootstrap').length, spaces + 1);
    double.script('GET', '/api/sarnet/bootstrap', { status: 403, body: JSON.stringify({ error: 'Spaces are closed to you.' }) });
    double.script('GET', '/api/strell/public-storage', { status: 403, body: JSON.stringify({ error: 'Public storage is closed to you.' }) });
    await page.reload();
    await card.getByText('— Public storage is closed to you.').waitFor();
    await card.getByText('— Spaces are closed to you.').waitFor();
    await page.reload();
    await card.getByText('0 B of 1.00 GB').waitFor();
  });

  await step('every control of the page is reached by Tab with its name', async () => {
    await page.getByRole('button', { name: 'Reset appearance' }).focus();
    await page.getByRole('button', { name: 'Terminate' }).waitFor();
    const names = [await focusedName(page), ...(await tabOrder(page, 8))];
    assert.deepEqual(names, [
      'Reset appearance',
      'Change username',
      'Change password',
      'Show sign-in seed',
      'Terminate',
      'List Public Dovrin data',
      'Log out',
      'Light',
      'Text size',
    ]);
  });

  await step('the user-name dialog checks the name and shows the new one', async () => {
    await page.getByRole('button', { name: 'Change username' }).click();
    await page.getByRole('dialog', { name: 'Change username' }).waitFor();
    assert.equal(await focusedName(page), 'New username');
    assert.equal(await page.getByLabel('New username').inputValue(), USER);
    // Focus stays inside the dialog.
    const cycle = await tabOrder(page, 5);
    assert.deepEqual(cycle, ['Current password', 'Cancel', 'Save username', 'Close', 'New username']);
    await page.getByLabel('New username').fill('_ab');
    await dialog.getByRole('button', { name: 'Save username' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Username must be 3–32 characters using letters, numbers, or inner underscores.' }).waitFor();
    assert.equal(await focusedName(page), 'New username');
    await page.screenshot({ path: resolve(artifacts, 'sollery-dialog-error.png') });
    await page.getByLabel('New username').fill(` ${RENAMED} `);
    await dialog.getByRole('button', { name: 'Save username' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Enter your current password.' }).waitFor();
    await dialog.getByLabel('Current password').fill('not my password');
    await dialog.getByRole('button', { name: 'Save username' }).click();
    // The service's own sentence, in the dialog, which stays open.
    await dialog.getByRole('alert').filter({ hasText: 'The password is incorrect.' }).waitFor();
    await dialog.getByLabel('Current password').fill(PASSWORD);
    await dialog.getByRole('button', { name: 'Save username' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText(RENAMED, { exact: true }).waitFor();
  });

  await step('a second browser appears among the devices; Terminate ends it at the service', async () => {
    const other = await browser.newContext({ ignoreHTTPSErrors: true });
    const second = await other.newPage();
    await second.goto(double.url);
    await second.getByLabel('Username').fill(RENAMED);
    await second.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await second.getByRole('button', { name: 'Continue' }).click();
    await second.getByRole('heading', { name: 'Strell', level: 2 }).waitFor();
    // Entering the page again loads the list again.
    await page.getByText('Tamsel', { exact: true }).click();
    await page.getByRole('button', { name: 'Open application settings' }).click();
    const devices = page.getByRole('list', { name: 'Signed-in devices' });
    await devices.getByRole('listitem').nth(1).waitFor();
    assert.equal(await devices.getByRole('listitem').count(), 2);
    await devices.getByRole('listitem').filter({ hasText: 'Active on this device' }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'sollery-sessions.png') });
    await devices.getByRole('listitem').filter({ hasNotText: 'Active on this device' }).getByRole('button', { name: 'Terminate' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Signed-in devices"] li').length === 1);
    const status = await second.evaluate(async () => (await fetch('/api/auth/me', { credentials: 'include' })).status);
    assert.equal(status, 401);
    await other.close();
  });

  await step('the password dialog checks in order; Escape cancels and gives the focus back', async () => {
    await page.getByRole('button', { name: 'Change password' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Change password' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Change password');
    await page.getByRole('button', { name: 'Change password' }).click();
    assert.equal(await focusedName(page), 'Current password');
    await dialog.getByLabel('Current password').fill(PASSWORD);
    await dialog.getByLabel('New password', { exact: true }).fill('12345');
    await dialog.getByRole('button', { name: 'Change password' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'New password must be 6–32 characters.' }).waitFor();
    await dialog.getByLabel('New password', { exact: true }).fill(NEW_PASSWORD);
    await dialog.getByLabel('Confirm new password').fill(NEW_PASSWORD + 'x');
    await dialog.getByRole('button', { name: 'Change password' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'New passwords do not match.' }).waitFor();
    await dialog.getByLabel('Confirm new password').fill(NEW_PASSWORD);
    const listed = double.requestsTo('/api/auth/sessions').length;
    await dialog.getByRole('button', { name: 'Change password' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Change password');
    // A changed password reloads the device list.
    for (let i = 0; i < 50 && double.requestsTo('/api/auth/sessions').length === listed; i++) await page.waitForTimeout(100);
    assert.ok(double.requestsTo('/api/auth/sessions').length > listed, 'the session list was loaded again');
  });

  await step('the seed is shown once, copied and hidden; a reload keeps it revealed', async () => {
    await page.getByRole('button', { name: 'Show sign-in seed' }).click();
    const code = page.getByLabel('Sign-in seed', { exact: true });
    await code.waitFor();
    const seed = (await code.textContent())!.trim();
    assert.match(seed, /^[0-9a-f]{8}( [0-9a-f]{8}){7}$/);
    await page.screenshot({ path: resolve(artifacts, 'sollery-seed.png') });
    await page.getByRole('button', { name: 'Copy seed' }).click();
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), seed);
    await page.getByRole('button', { name: 'Hide seed' }).click();
    await page.getByText('This seed has already been revealed. Ask an administrator to reset it if you need a new one.').waitFor();
    // The seed is kept nowhere in the page.
    const kept = await page.evaluate((s) => JSON.stringify(localStorage).includes(s) || document.body.innerHTML.includes(s), seed);
    assert.equal(kept, false);
    await page.reload();
    await page.getByText('Seed already revealed').waitFor();
  });

  await step('the theme and the text size apply and are stored', async () => {
    await page.getByText('Dark', { exact: true }).click();
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
    await page.getByRole('radio', { name: '120 percent' }).check();
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--app-scale') === '1.2');
    assert.equal(await page.evaluate(() => localStorage.getItem('quorlen.appearance.v1')), '{"scale":1.2,"textScale":1,"theme":"dark"}');
    await page.getByRole('button', { name: 'Reset appearance' }).click();
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  });

  await step('every interface scale fills the window and cuts no text', async () => {
    for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
      await page.setViewportSize(size);
      for (const choice of SCALE_CHOICES) {
        await page.getByRole('radio', { name: choice }).check();
        const scale = String(Number(choice.split(' ')[0]) / 100);
        await page.waitForFunction((s) => document.documentElement.style.getPropertyValue('--app-scale') === s, scale);
        const facts = (await page.evaluate(`(() => {${SCALE_FACTS_SCRIPT}})()`)) as ScaleFacts;
        await page.screenshot({ path: resolve(artifacts, `sollery-scale-${size.width}-${choice.split(' ')[0]}.png`) });
        const where = `${choice} at ${size.width} × ${size.height}`;
        assert.deepEqual(facts.window, size, where);
        assert.deepEqual(facts.uncovered, [], `${where}: corners not covered by the application`);
        assert.deepEqual(facts.overflow, { x: 0, y: 0 }, `${where}: the page reaches past the window`);
        assert.deepEqual(facts.clipped, [], `${where}: cut texts`);
      }
    }
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.getByRole('button', { name: 'Reset appearance' }).click();
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--app-scale') === '1');
  });

  await step('while Log out runs no device can be terminated; then sign in with the new name and password', async () => {
    // A slow sign-out, answered as the service would.
    double.script('POST', '/api/auth/logout', {
      status: 200,
      delayMs: 1500,
      body: '{"ok":true}',
      headers: { 'content-type': 'application/json', 'set-cookie': 'quorlen_session=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0' },
    });
    await page.getByRole('button', { name: 'Log out' }).click();
    await page.getByRole('button', { name: 'Logging out…' }).waitFor();
    const terminate = page.getByRole('list', { name: 'Signed-in devices' }).getByRole('button', { name: 'Terminate' });
    assert.equal(await terminate.count(), 1);
    assert.equal(await terminate.isDisabled(), true, 'Terminate is disabled while signing out');
    assert.equal(await page.getByText('The current session could not be terminated.').count(), 0);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await page.getByLabel('Username').fill(RENAMED);
    await page.getByLabel('Password', { exact: true }).fill(NEW_PASSWORD);
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('heading', { name: 'Sollery', level: 2 }).waitFor();
  });
} finally {
  await browser.close();
  await double.close();
}
console.log(failedSteps() === 0 ? 'sollery flow passed' : 'sollery flow failed');
process.exit(failedSteps() === 0 ? 0 : 1);
