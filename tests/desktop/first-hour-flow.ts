// A new user's first hour in the real client, against the double exactly as the run command
// starts it (its own process, --demo, nothing set up by the test) plus the superadmin switch.
// The desktop client is one user; the second is a Chromium page against the same double.
// They find each other by a name with capitals, send Pelta messages both ways while each shows
// the other online, the desktop user publishes a public post and creates the free public space,
// and both chat in its room. The desktop user finds the node the account came with in the node
// area and saves a Selfa profile on it, read back after a restart.
//   first-hour-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { chromium, type Page } from 'playwright-core';
import { By, Key, type WebDriver, type WebElement } from 'selenium-webdriver';
import { startRunDouble } from '../../service-double/testing/runDouble.ts';
import { click, control, type, until, xpathLiteral } from './controls.ts';
import { Desktop, artifacts, root } from './desktop.ts';
import { openArea, register, signedInAt } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: first-hour-flow.ts <quorlen_smoke> [build dir]');
const certDir = resolve(buildDir, 'certs');

const DESK = { username: 'Desk_Wren', password: 'desktop pass 1' };
const AUDITOR = 'Auditor_two';

const double = await startRunDouble(certDir, ['--demo', '--superadmin', DESK.username]);
const desktop = await Desktop.start({ client, certDir, name: 'first-hour', serviceBase: double.url });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });

/** The first shown element whose whole text is `text`, waiting for it. */
function shownText(driver: WebDriver, text: string, ms = 20_000): Promise<WebElement> {
  return until(driver, `"${text}" shown`, async () => {
    for (const element of await driver.findElements(By.xpath(`//*[normalize-space(.)=${xpathLiteral(text)}]`))) {
      if (await element.isDisplayed().catch(() => false)) return element;
    }
    return undefined;
  }, ms);
}

async function registerInChromium(): Promise<Page> {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error (${AUDITOR}): ${e.message}`));
  await page.goto(double.url);
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill(AUDITOR);
  await page.getByLabel('Password', { exact: true }).fill('first hour pass 1');
  await page.getByLabel('Confirm password').fill('first hour pass 1');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('heading', { name: 'Strell', level: 2 }).waitFor();
  return page;
}

let other: Page | undefined;
try {
  const driver = await desktop.launch();

  await step('both register; the desktop user named by --superadmin has Harnwick at once', async () => {
    await register(driver, DESK);
    await control(driver, 'button', 'Harnwick');
    other = await registerInChromium();
  });
  const auditor = other!;

  await step('a search with capitals finds the other user online; messages go both ways, each side online', async () => {
    await openArea(driver, 'Pelta');
    const search = await driver.findElement(By.css('input[aria-label="Search users"]'));
    await type(driver, search, 'Auditor_T');
    const people = `//ul[@aria-label='People']//button[.//*[normalize-space(.)=${xpathLiteral(AUDITOR)}]]`;
    const result = await until(driver, 'the search result', async () => (await driver.findElements(By.xpath(people)))[0], 20_000);
    assert.match(await result.getText(), /Online/);
    await click(driver, result);
    await shownText(driver, 'Online now');
    const field = await control(driver, 'textbox', 'Message');
    await type(driver, field, 'Hello from the desktop');
    await field.sendKeys(Key.ENTER);

    await auditor.locator('label[data-area="pelta"]').click();
    const row = auditor.getByRole('list', { name: 'Conversations' }).getByRole('button', { name: new RegExp(DESK.username) });
    await row.getByText('Hello from the desktop').waitFor({ timeout: 20_000 });
    await row.click();
    await auditor.getByRole('region', { name: `Conversation with ${DESK.username}` }).getByText('Online now').waitFor();
    await auditor.getByRole('textbox', { name: 'Message' }).fill('Hello back from Chromium');
    await auditor.getByRole('button', { name: 'Send message' }).click();
    await shownText(driver, 'Hello back from Chromium');
    await shownText(driver, 'Online now');
    await desktop.screenshot('first-hour-desktop-pelta.png');
  });

  await step('a public Strell post is published and shows in the feed', async () => {
    await openArea(driver, 'Strell');
    await click(driver, await control(driver, 'button', 'Create a post'));
    await type(driver, await control(driver, 'textbox', 'Post text'), 'First desktop post');
    await click(driver, await control(driver, 'button', 'Post'));
    await until(driver, 'the composer closed', async () => (await driver.findElements(By.css('#post-composer-title'))).length === 0, 30_000);
    await until(driver, 'the post in the feed', async () =>
      (await driver.findElements(By.xpath(`//article[contains(@class,'post-card')][.//*[normalize-space(.)='First desktop post']]`))).length > 0, 20_000);
    await desktop.screenshot('first-hour-desktop-strell.png');
  });

  await step('the free public space is created; both chat in its room and show each other online', async () => {
    await openArea(driver, 'Sarnet');
    await click(driver, (await driver.findElements(By.xpath(`//button[normalize-space(.)='Create a Space']`)))[0]!);
    await shownText(driver, 'Shared storage pool · up to 1 GB');
    await type(driver, await control(driver, 'textbox', 'Space name'), 'Desk club');
    await click(driver, await control(driver, 'button', 'Create Space'));
    await control(driver, 'heading', 'Desk club');
    const field = await control(driver, 'textbox', 'Message #general');
    await type(driver, field, 'Welcome to the desk club');
    await field.sendKeys(Key.ENTER);
    await shownText(driver, 'Welcome to the desk club');

    await click(driver, await control(driver, 'button', 'Space settings'));
    await click(driver, await control(driver, 'button', 'Invites'));
    const code = (await (await until(driver, 'the invite code', async () => (await driver.findElements(By.css('strong.code')))[0])).getText()).trim();
    assert.match(code, /^SRN-[A-Z0-9]{5}-[A-Z0-9]{5}$/);
    await click(driver, await control(driver, 'button', 'Close settings'));

    await auditor.locator('label[data-area="sarnet"]').click();
    await auditor.getByRole('button', { name: 'Join with code' }).click();
    await auditor.getByRole('textbox', { name: 'Invite code' }).fill(code);
    await auditor.getByRole('button', { name: 'Join Space' }).click();
    await auditor.getByText('Welcome to the desk club', { exact: true }).waitFor({ timeout: 20_000 });
    await auditor.getByRole('textbox', { name: 'Message #general' }).fill('Hello from the member');
    await auditor.getByRole('textbox', { name: 'Message #general' }).press('Enter');
    await auditor.getByRole('complementary', { name: 'Space members' }).getByText('Online — 2').waitFor();
    // The desktop's open room shows it within one poll; its member list is read anew on entering.
    await shownText(driver, 'Hello from the member');
    await openArea(driver, 'Strell');
    await openArea(driver, 'Sarnet');
    await click(driver, await control(driver, 'button', 'Open Desk club'));
    await shownText(driver, 'Online — 2');
    await desktop.screenshot('first-hour-desktop-sarnet.png');
  });

  await step('the node area lists the node the account came with, online and lending public space', async () => {
    await openArea(driver, 'Dovrin');
    await control(driver, 'heading', 'This computer');
    await control(driver, 'button', 'Rename This computer');
    await shownText(driver, 'Linux Dovrin 0.2.6');
    await shownText(driver, '127.0.0.1');
    await desktop.screenshot('first-hour-desktop-dovrin.png');
  });

  await step('a Selfa profile is saved on that node and read back after a restart', async () => {
    await click(driver, await control(driver, 'button', 'Selfa'));
    await signedInAt(driver, 'Selfa');
    await shownText(driver, 'Not published yet');
    await click(driver, await control(driver, 'button', 'Edit profile'));
    const nickname = await control(driver, 'textbox', 'Nickname');
    await nickname.clear();
    await type(driver, nickname, 'Wren at the desk');
    await click(driver, await control(driver, 'button', 'Save profile'));
    await control(driver, 'heading', 'Wren at the desk');
    await desktop.screenshot('first-hour-desktop-selfa.png');
    await desktop.quit();
    const again = await desktop.launch();
    await signedInAt(again, 'Selfa');
    await control(again, 'heading', 'Wren at the desk');
  });
} catch {
  // the step has reported the failure; the screens show where it stood
  await desktop.screenshot('first-hour-desktop-failed.png').catch(() => {});
  await other?.screenshot({ path: resolve(artifacts, 'first-hour-desktop-other-failed.png') }).catch(() => {});
} finally {
  await desktop.close();
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) {
  console.log(double.output());
  process.exit(1);
}
