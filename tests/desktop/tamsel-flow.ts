// The Tamsel area in the real client through WebDriver, every call going through the
// tamsel_… commands to its own service double: a card added, trained and found in the
// dictionary; the activity log copied by a real click; the planner's plans saved and an
// event added and deleted after the page's confirmation.
//   tamsel-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { alertText, click, control, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { openArea, register } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: tamsel-flow.ts <quorlen_smoke> [build dir]');

/** Every character beyond ASCII in the built page's scripts and styles that is drawn as text
 *  (letters, marks, numbers, punctuation, symbols), from the same files the client embeds. */
function pageCharacters(): string[] {
  const assets = resolve(root, 'frontend/dist/assets');
  const found = new Set<string>();
  for (const file of readdirSync(assets).filter((name) => /\.(js|css)$/.test(name))) {
    for (const character of readFileSync(resolve(assets, file), 'utf8')) {
      if (character.codePointAt(0)! > 0x7f && /[\p{L}\p{M}\p{N}\p{P}\p{S}]/u.test(character)) found.add(character);
    }
  }
  return [...found];
}

/** The characters among `characters` that the element's font stack draws as the missing-glyph
 *  box: each is drawn on a canvas in the element's fonts and compared with code points no face
 *  holds. The first result says whether the comparison can tell a box at all. */
const missingGlyphs = (driver: WebDriver, element: unknown, characters: string[]) =>
  driver.executeScript(
    `const [element, characters] = arguments;
     const canvas = document.createElement('canvas');
     canvas.width = 48; canvas.height = 48;
     const context = canvas.getContext('2d', { willReadFrequently: true });
     context.font = '32px ' + getComputedStyle(element).fontFamily;
     const draw = (text) => {
       context.clearRect(0, 0, 48, 48);
       context.fillText(text, 4, 38);
       return context.getImageData(0, 0, 48, 48).data.join();
     };
     const box = draw('\u{10FFFD}');
     return [draw('\u{10FFFC}') === box && draw('A') !== box, characters.filter((c) => draw(c) === box)];`,
    element,
    characters,
  ) as Promise<[boolean, string[]]>;

/** The page's text, for checks on what is shown. */
const pageText = (driver: WebDriver) => driver.findElement(By.css('body')).getText();
const shows = (driver: WebDriver, text: string) => until(driver, `"${text}"`, async () => (await pageText(driver)).includes(text));

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-tamsel',
});
const double = desktop.double;
const commandBody = (method: string, path: string) =>
  double.requests.filter((r) => r.method === method && r.path.startsWith(path)).map((r) => JSON.parse(r.body.toString()));
try {
  const driver = await desktop.launch();

  await step('register and open Tamsel on a clear queue', async () => {
    await register(driver, { username: 'Desk_tamsel', password: 'desktop pass 1' });
    await openArea(driver, 'Tamsel');
    await click(driver, await control(driver, 'tab', 'Train'));
    await shows(driver, 'Nothing is due right now');
    assert.equal(double.requestsTo('/api/tamsel/bootstrap').length, 1);
  });

  await step('add a card by the form and train it', async () => {
    await click(driver, await control(driver, 'button', 'Add a word'));
    await type(driver, await control(driver, 'textbox', 'German'), 'Baum');
    await type(driver, await control(driver, 'textbox', 'Translation'), 'tree');
    await click(driver, await control(driver, 'button', 'Add to training'));
    await click(driver, await control(driver, 'button', 'Reveal answer'));
    await shows(driver, 'German: Baum');
    await click(driver, await control(driver, 'button', 'Remember'));
    await shows(driver, 'Nothing is due right now');
    assert.deepEqual(commandBody('POST', '/api/tamsel/cards')[0], {
      article: '', example: '', german: 'Baum', note: '', plural: '', theme: 'other', translation: 'tree',
    });
    assert.equal(commandBody('POST', '/api/tamsel/train/grade')[0].action, 'remember');
    await desktop.screenshot('desktop-tamsel-train.png');
  });

  await step('the dictionary searches through the command with all four arguments', async () => {
    await click(driver, await control(driver, 'tab', 'Dictionary'));
    await shows(driver, 'Baum');
    await type(driver, await driver.findElement(By.css('input[type=search]')), 'tre');
    await until(driver, 'the search', async () => double.requestsTo('/api/tamsel/cards?').some((r) => r.path.includes('q=tre')));
    assert.ok(double.requestsTo('/api/tamsel/cards?').some((r) => r.path === '/api/tamsel/cards?limit=50&offset=0&q=tre&theme='));
    await shows(driver, 'Baum');
  });

  await step('a failure in the activity log, copied by a real click', async () => {
    double.script('GET', '/api/tamsel/cards', { status: 503, body: '' });
    await click(driver, await control(driver, 'button', 'Refresh dictionary'));
    assert.match(await alertText(driver), /The authentication service is unavailable\./);
    await click(driver, await control(driver, 'tab', 'Activity 1'));
    await click(driver, await control(driver, 'button', 'Copy log'));
    await control(driver, 'button', 'Copied');
    const copied = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5_000 });
    assert.match(copied, /^\[[^\]]+Z\] load cards: The authentication service is unavailable\.$/);
    await click(driver, await control(driver, 'button', 'Dismiss error'));
  });

  await step('the planner: plans saved, an event added and deleted', async () => {
    await click(driver, await control(driver, 'button', 'Almericvesket Daily planner & diary'));
    // "＋ Add plan" (a full-width plus) and every other character the page writes have a face.
    const addPlan = await driver.findElement(By.xpath(`//button[normalize-space(.)='＋ Add plan']`));
    const characters = pageCharacters();
    assert.ok(characters.includes('＋') && characters.includes('🥳'), 'the built page holds its own characters');
    const [tellsBoxes, missing] = await missingGlyphs(driver, addPlan, characters);
    assert.ok(tellsBoxes, 'the missing-glyph box is told from a drawn glyph');
    assert.deepEqual(missing, [], `characters without a face: ${missing.join(' ')}`);
    await desktop.screenshot('desktop-tamsel-planner.png');
    await click(driver, await control(driver, 'button', 'Add a plan'));
    await type(driver, await control(driver, 'textbox', 'Plan 01'), 'Water the tree');
    await click(driver, await control(driver, 'button', 'Save plans'));
    await until(driver, 'the plans save', async () => commandBody('PUT', '/api/tamsel/almeric/plans').length === 1);
    assert.equal(commandBody('PUT', '/api/tamsel/almeric/plans')[0].plans[0].text, 'Water the tree');

    await click(driver, await control(driver, 'tab', 'Events'));
    await type(driver, await control(driver, 'textbox', 'Title'), 'Forest walk');
    // The date and time field: set as a user's picker would leave it.
    const when = await driver.findElement(By.css('input[type=datetime-local]'));
    await driver.executeScript(
      `const [field, value] = arguments;
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
       field.dispatchEvent(new Event('input', { bubbles: true }));`,
      when,
      '2099-05-01T09:30',
    );
    await click(driver, await control(driver, 'button', 'Add event'));
    await shows(driver, 'Forest walk');
    assert.equal(commandBody('POST', '/api/tamsel/almeric/events')[0].eventAt, new Date('2099-05-01T09:30').toISOString());
    await desktop.screenshot('desktop-tamsel-events.png');
    // The shell answers no script dialogs: the test stands in for the user's "OK".
    await driver.executeScript('window.confirm = () => true;');
    await click(driver, await control(driver, 'button', 'Delete'));
    await until(driver, 'the deletion', async () => !(await pageText(driver)).includes('Forest walk'));
    assert.equal(double.requests.filter((r) => r.method === 'DELETE' && r.path.startsWith('/api/tamsel/almeric/events/')).length, 1);
  });
} finally {
  await desktop.close();
}
if (failedSteps() === 0) console.log('desktop tamsel flow passed');
// The driver's client library keeps sockets open for a while; the verdict is already in.
process.exit(failedSteps() === 0 ? 0 : 1);
