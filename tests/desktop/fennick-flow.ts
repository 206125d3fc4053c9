// The knowledge editor's library in the real client through WebDriver against its own
// service double: the desktop texts, the create-workspace dialog with real keys (the field's
// focus, Tab kept inside, Escape), a native sentence in the dialog, and a workspace created
// under Documents/Quorlen.
//   fennick-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { alertText, click, control, focusSettled, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { register } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: fennick-flow.ts <quorlen_smoke> [build dir]');

/** The accessible name of the focused element. */
async function focused(driver: WebDriver): Promise<string> {
  await focusSettled(driver);
  return (await driver.switchTo().activeElement().getAccessibleName()).replace(/\s+/g, ' ').trim();
}

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-fennick',
});
try {
  const driver = await desktop.launch();
  const dialogField = () => control(driver, 'textbox', 'Workspace name');

  await step('register and open Fennick: the empty library names the portable file', async () => {
    await register(driver, { username: 'Fen_desk', password: 'desktop pass 1' });
    await click(driver, await control(driver, 'radio', 'Fennick'));
    await control(driver, 'heading', 'Create a workspace');
    const text = await driver.findElement(By.css('.empty .text'));
    assert.equal((await text.getText()).trim(), 'Create a portable .qkw workspace for your knowledge.');
    assert.equal(await text.findElement(By.css('strong')).getText(), '.qkw');
    await desktop.screenshot('desktop-fennick-empty.png');
  });

  await step('the dialog takes the focus, keeps Tab inside and Escape returns to Create Workspace', async () => {
    await click(driver, await control(driver, 'button', 'Create Workspace'));
    await dialogField();
    assert.equal(await focused(driver), 'Workspace name');
    const names: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      await driver.switchTo().activeElement().sendKeys(Key.TAB);
      names.push(await focused(driver));
    }
    assert.deepEqual(names, ['Cancel', 'Create workspace', 'Close', 'Workspace name']);
    assert.equal((await driver.findElement(By.css('[role=dialog]')).getText()).includes('Documents/Quorlen'), true);
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await until(driver, 'the dialog to close', async () => (await driver.findElements(By.css('[role=dialog]'))).length === 0);
    assert.equal(await focused(driver), 'Create Workspace');
  });

  await step('typing drops the extension; spaces and "con" are refused in the dialog', async () => {
    await click(driver, await control(driver, 'button', 'Create Workspace'));
    const field = await dialogField();
    await field.sendKeys('Notes.QKW');
    assert.equal(await field.getProperty('value'), 'Notes');
    await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE, '   ', Key.ENTER);
    assert.equal(await alertText(driver), 'Enter a workspace name.');
    await type(driver, field, 'con');
    await field.sendKeys(Key.ENTER);
    await until(driver, 'the native sentence', async () => (await alertText(driver)) === 'Choose a workspace name that is portable across operating systems.');
    assert.equal(existsSync(join(desktop.home, 'Documents', 'Quorlen', 'con.qkw')), false);
    // A few frames, so that the screenshot shows the sentence the page already holds.
    await focusSettled(driver);
    await desktop.screenshot('desktop-fennick-dialog-error.png');
  });

  await step('creating Notes makes Documents/Quorlen/Notes.qkw with its manifest', async () => {
    const field = await dialogField();
    await type(driver, field, 'Notes');
    await field.sendKeys(Key.ENTER);
    await until(driver, 'the dialog to close', async () => (await driver.findElements(By.css('[role=dialog]'))).length === 0);
    assert.ok(existsSync(join(desktop.home, 'Documents', 'Quorlen', 'Notes.qkw', 'manifest.qkm')));
    assert.equal(await focused(driver), 'Back');
    await control(driver, 'button', 'Notes.qkw Workspace file');
  });
} finally {
  await desktop.close();
}
if (failedSteps() > 0) process.exit(1);
