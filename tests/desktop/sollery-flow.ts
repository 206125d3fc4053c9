// The settings page in the real client through WebDriver, against its own service double:
// the user-name change through the dialog, the seed copied by a real click, the device
// list (and a hostile one nested 100,000 levels deep), every interface scale filling the
// window, and Log out removing the Secret Service entry.
//   sollery-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { resolve } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { alertText, click, control, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { failedSteps, step } from '../steps.ts';
import { SCALE_CHOICES, SCALE_FACTS_SCRIPT, type ScaleFacts } from '../scale-check.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: sollery-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_settings', password: 'desktop pass 1' };


/** The neighbouring interface scale by an arrow key, from the chosen one. */
async function moveScale(driver: WebDriver, key: string): Promise<void> {
  await driver.executeScript("document.querySelector('input[name=sollery-scale]:checked').focus()");
  await driver.actions().sendKeys(key).perform();
}

/** Whether the Secret Service holds the client's session entry. */
function sessionStored(): boolean {
  const found = spawnSync('secret-tool', ['lookup', 'service', 'io.quorlen.editor.auth', 'account', 'session.v1'], {
    encoding: 'utf8',
    timeout: 5_000,
  });
  return found.status === 0 && found.stdout.trim() !== '';
}

// The page's own text: WebKit's driver leaves out text clipped with an ellipsis.
const mainText = (driver: WebDriver) => driver.executeScript<string>("return document.querySelector('main').textContent");

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-sollery',
});
const double = desktop.double;
try {
  await step('the settings page of a desktop session', async () => {
    const driver = await desktop.launch();
    await click(driver, await control(driver, 'button', 'Register'));
    await type(driver, await control(driver, 'textbox', 'Username'), credentials.username);
    await type(driver, await control(driver, 'textbox', 'Password'), credentials.password);
    await type(driver, await control(driver, 'textbox', 'Confirm password'), credentials.password);
    await click(driver, await control(driver, 'button', 'Create account'));
    await control(driver, 'main', 'Quorlen application workspace');
    await click(driver, await control(driver, 'button', 'Open application settings'));
    await control(driver, 'heading', 'Private account settings');
    const text = await mainText(driver);
    assert.ok(text.includes('Desktop application') && text.includes('Key stored in the system keychain'), text);
    await until(driver, 'the device list', async () => (await mainText(driver)).includes('Active on this device'));
    assert.ok(sessionStored(), 'the session is in the Secret Service');
    await desktop.screenshot('desktop-sollery.png');
  });

  await step('the user name changes through the dialog', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'button', 'Change username'));
    await control(driver, 'heading', 'Change username');
    await type(driver, await control(driver, 'textbox', 'New username'), 'ab_');
    await click(driver, await control(driver, 'button', 'Save username'));
    assert.equal(await alertText(driver), 'Username must be 3–32 characters using letters, numbers, or inner underscores.');
    await type(driver, await control(driver, 'textbox', 'New username'), 'Desk_renamed');
    await type(driver, await control(driver, 'textbox', 'Current password'), credentials.password);
    await click(driver, await control(driver, 'button', 'Save username'));
    await until(driver, 'the dialog to close', async () => (await driver.findElements(By.css('[role=dialog]'))).length === 0);
    await until(driver, 'the new name', async () => (await mainText(driver)).includes('Desk_renamed'));
    assert.equal(double.requestsTo('/api/auth/account/username').length, 1);
  });

  await step('the seed is shown and copied by a real click', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'button', 'Show sign-in seed'));
    const code = await until(driver, 'the seed', async () => {
      const [element] = await driver.findElements(By.css('code[aria-label="Sign-in seed"]'));
      return element;
    });
    const seed = (await code.getText()).trim();
    assert.match(seed, /^[0-9a-f]{8}( [0-9a-f]{8}){7}$/);
    await click(driver, await control(driver, 'button', 'Copy seed'));
    await control(driver, 'button', 'Copied');
    assert.equal(execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5_000 }), seed);
    await click(driver, await control(driver, 'button', 'Hide seed'));
    await until(driver, 'the revealed state', async () => (await mainText(driver)).includes('Seed already revealed'));
  });

  await step('every interface scale fills the window and cuts no text', async () => {
    const driver = desktop.running();
    const scaleIs = (scale: string) => async () =>
      (await driver.executeScript("return document.documentElement.style.getPropertyValue('--app-scale')")) === scale;
    for (const size of [{ width: 1440, height: 900 }, { width: 1024, height: 700 }]) {
      await driver.manage().window().setRect(size);
      // From 100 %, the arrow key moves along the group one scale at a time.
      for (const [index, choice] of SCALE_CHOICES.entries()) {
        if (index === 0) await click(driver, await control(driver, 'radio', choice));
        else await moveScale(driver, Key.ARROW_RIGHT);
        const scale = String(Number(choice.split(' ')[0]) / 100);
        await until(driver, `the scale ${scale}`, scaleIs(scale));
        // The window zooms the page; wait until its layout has taken the zoom.
        let facts = await driver.executeScript<ScaleFacts>(SCALE_FACTS_SCRIPT);
        await until(driver, `the page zoomed to ${scale}`, async () => {
          facts = await driver.executeScript<ScaleFacts>(SCALE_FACTS_SCRIPT);
          return facts.mode === 'page' && Math.abs(facts.window.width - size.width) <= 2;
        });
        await desktop.screenshot(`desktop-sollery-scale-${size.width}-${choice.split(' ')[0]}.png`);
        const where = `${choice} at ${size.width} × ${size.height}`;
        // Window pixels from the page's zoomed ones: off by at most the rounding of a pixel.
        for (const side of ['width', 'height'] as const)
          assert.ok(Math.abs(facts.window[side] - size[side]) <= 2, `${where}: the window's ${side} is ${facts.window[side]}`);
        assert.deepEqual(facts.uncovered, [], `${where}: corners not covered by the application`);
        assert.deepEqual(facts.overflow, { x: 0, y: 0 }, `${where}: the page reaches past the window`);
        assert.deepEqual(facts.clipped, [], `${where}: cut texts`);
      }
      for (let i = 1; i < SCALE_CHOICES.length; i += 1) await moveScale(driver, Key.ARROW_LEFT);
      await until(driver, 'the scale back at 1', scaleIs('1'));
    }
    await driver.manage().window().setRect({ width: 1440, height: 900 });
  });

  await step('a session list nested 100,000 objects deep shows the sentence and the client keeps running', async () => {
    const driver = desktop.running();
    const depth = 100_000;
    double.script('GET', '/api/auth/sessions', { status: 200, body: `[${'{"a":'.repeat(depth)}1${'}'.repeat(depth)}]` });
    await click(driver, await control(driver, 'radio', 'Fennick'));
    await click(driver, await control(driver, 'button', 'Open application settings'));
    await control(driver, 'heading', 'Private account settings');
    // The desktop gateway's refusal is the command's sentence; the list shows its own for it.
    assert.equal(await alertText(driver), 'Sessions could not be loaded.');
    await desktop.screenshot('desktop-sollery-nested-sessions.png');
    // The same client answers the next load.
    await click(driver, await control(driver, 'radio', 'Fennick'));
    await click(driver, await control(driver, 'button', 'Open application settings'));
    await until(driver, 'the device list again', async () => (await mainText(driver)).includes('Active on this device'));
  });

  await step('Log out leaves no Secret Service entry', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'button', 'Log out'));
    await control(driver, 'heading', 'Welcome back');
    assert.equal(sessionStored(), false);
    await desktop.quit();
  });
} finally {
  await desktop.close();
}
if (failedSteps() === 0) console.log('desktop sollery flow passed');
process.exit(failedSteps() === 0 ? 0 : 1);
