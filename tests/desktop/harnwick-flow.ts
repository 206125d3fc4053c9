// The administration area in the real client through WebDriver, against its own service
// double: the six administration commands behind the dashboard, a user refresh that asks
// for fresh figures, ban / unban (a refusal shown inline) / reset seed / erase, and the
// usage notice.
//   harnwick-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { AdminState } from '../../service-double/src/routes/admin.ts';
import { applyRunOptions, parseRunOptions } from '../../service-double/src/runOptions.ts';
import { alertText, click, control, type, until, xpathLiteral } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: harnwick-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_root', password: 'desktop pass 1' };


/** A shown button of the users table's row for the named account, waiting for it. */
function rowButton(driver: WebDriver, username: string, name: string): Promise<WebElement> {
  const xpath =
    `//*[@role='row'][.//*[normalize-space(.)=${xpathLiteral(username)}]]` +
    `//button[normalize-space(.)=${xpathLiteral(name)}]`;
  return until(driver, `"${name}" for ${username}`, async () => {
    const [button] = await driver.findElements(By.xpath(xpath));
    return button && (await button.isDisplayed()) && (await button.isEnabled()) && button;
  });
}

function rowText(driver: WebDriver, username: string, text: string): Promise<boolean> {
  const xpath = `//*[@role='row'][.//*[normalize-space(.)=${xpathLiteral(username)}]]//*[normalize-space(.)=${xpathLiteral(text)}]`;
  return until(driver, `"${text}" in the row of ${username}`, async () => (await driver.findElements(By.xpath(xpath))).length > 0);
}

/** A button of the open dialog (the rows behind it carry buttons of the same name). */
function dialogButton(driver: WebDriver, name: string): Promise<WebElement> {
  const xpath = `//*[@role='dialog']//button[normalize-space(.)=${xpathLiteral(name)}]`;
  return until(driver, `"${name}" in the dialog`, async () => {
    const [button] = await driver.findElements(By.xpath(xpath));
    return button && (await button.isEnabled()) && button;
  });
}

async function dialogGone(driver: WebDriver): Promise<void> {
  await until(driver, 'the dialog to close', async () => (await driver.findElements(By.css('[role=dialog]'))).length === 0);
}

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-harnwick',
});
const double = desktop.double;
const admin = double.state.feature('admin', () => new AdminState());
const victim = double.state.createUser('victim', 'x'.repeat(43));
try {
  await step('a superadmin opens Harnwick: both loads go through the commands, unforced', async () => {
    // The administrator is named as the run command's switch names one: before registering.
    await applyRunOptions(double.state, parseRunOptions(['--superadmin', credentials.username]));
    const driver = await desktop.launch();
    await click(driver, await control(driver, 'button', 'Register'));
    await type(driver, await control(driver, 'textbox', 'Username'), credentials.username);
    await type(driver, await control(driver, 'textbox', 'Password'), credentials.password);
    await type(driver, await control(driver, 'textbox', 'Confirm password'), credentials.password);
    await click(driver, await control(driver, 'button', 'Create account'));
    await control(driver, 'main', 'Quorlen application workspace');
    double.clearRequests();
    await click(driver, await control(driver, 'button', 'Harnwick'));
    await control(driver, 'heading', 'Cloudflare capacity');
    await control(driver, 'heading', 'Users');
    await rowButton(driver, 'victim', 'Ban');
    const paths = double.requestsTo('/api/admin/').map((r) => r.path).sort();
    assert.deepEqual(paths, ['/api/admin/cloudflare', '/api/admin/dashboard']);
    // The desktop sends the session token, never a cookie.
    assert.ok(double.requestsTo('/api/admin/').every((r) => r.headers['authorization']?.startsWith('Bearer ')));
    await desktop.screenshot('desktop-harnwick.png');
  });

  await step('"Refresh" asks the service for fresh figures', async () => {
    const driver = desktop.running();
    double.clearRequests();
    const before = admin.forcedRefreshes;
    // Disabled while either first load still runs.
    const refresh = await control(driver, 'button', 'Refresh');
    await until(driver, '"Refresh" to be enabled', () => refresh.isEnabled());
    await click(driver, refresh);
    await until(driver, 'the forced loads', async () => double.requestsTo('/api/admin/').length === 2);
    const paths = double.requestsTo('/api/admin/').map((r) => r.path).sort();
    assert.deepEqual(paths, ['/api/admin/cloudflare?fresh=1', '/api/admin/dashboard?fresh=1']);
    assert.equal(admin.forcedRefreshes, before + 1);
  });

  await step('ban, a refused unban shown inline, unban, reset seed, erase', async () => {
    const driver = desktop.running();
    await click(driver, await rowButton(driver, 'victim', 'Ban'));
    await control(driver, 'heading', 'Ban account');
    await click(driver, await dialogButton(driver, 'Ban user'));
    await dialogGone(driver);
    await rowButton(driver, 'victim', 'Unban');
    assert.equal(victim.banned, true);

    double.script('POST', `/api/admin/users/${victim.id}/unban`, {
      status: 403,
      body: JSON.stringify({ error: 'This account is under review.' }),
    });
    await click(driver, await rowButton(driver, 'victim', 'Unban'));
    assert.match(await alertText(driver), /^Unbanning victim failed: This account is under review\.\s+Dismiss$/);
    await click(driver, await rowButton(driver, 'victim', 'Unban'));
    await rowButton(driver, 'victim', 'Ban');
    assert.equal(victim.banned, false);

    victim.seedIssued = true;
    await click(driver, await rowButton(driver, 'victim', 'Reset seed'));
    await control(driver, 'heading', 'Reset sign-in seed');
    await click(driver, await dialogButton(driver, 'Reset seed'));
    await dialogGone(driver);
    assert.equal(victim.seedIssued, false);

    await click(driver, await rowButton(driver, 'victim', 'Erase'));
    await control(driver, 'heading', 'Erase account');
    await desktop.screenshot('desktop-harnwick-erase.png');
    await click(driver, await dialogButton(driver, 'Erase everything'));
    await dialogGone(driver);
    await rowText(driver, 'victim', 'Queued');
    await rowText(driver, 'victim', 'Erasing…');
    const actions = double.requestsTo('/api/admin/users/').map((r) => `${r.method} ${r.path.split('/').at(-1)}`);
    assert.deepEqual(actions, ['POST ban', 'POST unban', 'POST unban', 'POST reset-seed', 'POST erase']);
  });

  await step('an empty usage reply shows the notice', async () => {
    const driver = desktop.running();
    admin.cloudflare = null;
    await click(driver, await control(driver, 'button', 'Refresh Cloudflare usage'));
    await until(driver, 'the notice', async () =>
      (await driver.findElement(By.css('main')).getText()).includes('Live Cloudflare analytics unavailable'),
    );
    assert.ok((await driver.findElement(By.css('main')).getText()).includes('Cloudflare telemetry is unavailable.'));
    await desktop.screenshot('desktop-harnwick-notice.png');
    await desktop.quit();
  });
} finally {
  await desktop.close();
}
if (failedSteps() === 0) console.log('desktop harnwick flow passed');
process.exit(failedSteps() === 0 ? 0 : 1);
