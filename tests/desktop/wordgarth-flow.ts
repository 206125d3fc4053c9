// The Wordgarth learning area in the real client through WebDriver: ten cards graded through
// tamsel_grade open the reward sequence, the learning record is kept across a restart, and
// the golden sequence of learning pulses gives in WebKit's engine what Node gives.
//   wordgarth-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { build } from 'esbuild';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { TamselState as DoubleTamsel } from '../../service-double/src/routes/tamsel.ts';
import { GOLDEN_OUTCOMES } from '../../frontend/tamsel/wordgarth/golden.fixture.ts';
import { click, control, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { openArea, register, signedInAt } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: wordgarth-flow.ts <quorlen_smoke> [build dir]');

const pageText = (driver: WebDriver) => driver.findElement(By.css('body')).getText();
const shows = (driver: WebDriver, text: string) => until(driver, `"${text}"`, async () => (await pageText(driver)).includes(text));

/** The learning record the page stored for its user. */
function storedRecord(driver: WebDriver): Promise<Record<string, unknown> | null> {
  return driver.executeScript(`
    const key = Object.keys(localStorage).find((k) => k.startsWith('quorlen.wordgarth.game.v3.'));
    return key ? JSON.parse(localStorage.getItem(key)) : null;`);
}

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-wordgarth',
});
const double = desktop.double;
const study = double.state.feature('tamsel', () => new DoubleTamsel());
try {
  let driver = await desktop.launch();

  await step('ten cards graded through the command open the reward sequence', async () => {
    await register(driver, { username: 'Desk_garth', password: 'desktop pass 1' });
    const user = [...double.state.users.values()].find((u) => u.username === 'Desk_garth')!;
    study.addCards(user.id, Array.from({ length: 10 }, (_, i) => ({ german: `Baum ${i}`, translation: `tree ${i}` })));
    await openArea(driver, 'Tamsel');
    await shows(driver, 'Every word changes this place.');
    await click(driver, await control(driver, 'tab', 'Train'));
    for (let i = 0; i < 10; i += 1) {
      await click(driver, await control(driver, 'button', 'Reveal answer'));
      await click(driver, await control(driver, 'button', 'Remember'));
      if (i < 9) await shows(driver, `${i + 1}/10 remembered`);
    }
    await shows(driver, 'Ten words remembered');
    assert.equal(double.requestsTo('/api/tamsel/train/grade').length, 10);
    await desktop.screenshot('desktop-wordgarth-reward.png');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until(driver, 'the dialog to close', async () => !(await pageText(driver)).includes('Ten words remembered'));
    const game = await storedRecord(driver);
    assert.equal(game?.actionCount, 1);
    await desktop.quit();
  });

  await step('the record is kept across a restart', async () => {
    driver = await desktop.launch();
    await signedInAt(driver, 'Tamsel');
    await shows(driver, 'Every word changes this place.');
    const game = await storedRecord(driver);
    assert.equal(game?.actionCount, 1);
    assert.equal((game?.learning as { rememberedAnswers: number }).rememberedAnswers, 10);
    await click(driver, await control(driver, 'tab', 'Train'));
    await shows(driver, '0/10 remembered');
  });

  await step('the golden sequence gives the same outcomes in WebKit as in Node', async () => {
    const bundle = await build({
      entryPoints: [resolve(root, 'frontend/tamsel/wordgarth/golden.ts')],
      bundle: true,
      write: false,
      format: 'iife',
      globalName: 'wordgarthGolden',
      target: 'es2022',
    });
    const script = `${bundle.outputFiles[0]!.text}\nreturn wordgarthGolden.goldenSequence();`;
    const outcomes = (await driver.executeScript(script)) as string[];
    assert.deepEqual(outcomes, GOLDEN_OUTCOMES);
  });
} finally {
  await desktop.close();
}
if (failedSteps() === 0) console.log('desktop wordgarth flow passed');
process.exit(failedSteps() === 0 ? 0 : 1);
