// The Wordgarth learning area in browser mode against the service double: ten remembered
// answers and the reward sequence, the Memory Trail with a stage-4 card, the world, the
// companion, the vault, insights, the record kept per user in local storage, the keyboard
// and reduced motion. Screenshots go to artifacts/wordgarth-*.png.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { TamselState as DoubleTamsel } from '../../service-double/src/routes/tamsel.ts';
import { launchChromium, tabOrder } from './chromium.ts';
import { failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `wordgarth-${name}.png`), fullPage: true });
const recordKey = (id: string) => `quorlen.wordgarth.game.v3.${encodeURIComponent(id)}`;

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const study = double.state.feature('tamsel', () => new DoubleTamsel());
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1360, height: 900 } });
  const page = await context.newPage();
  page.setDefaultTimeout(8_000);
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  const tab = (name: string) => page.getByRole('tablist', { name: 'Wordgarth sections' }).getByRole('tab', { name });
  const home = () => page.getByRole('button', { name: 'Return to Wordgarth home' }).click();
  const room = (name: string) => page.locator('.room-buttons').getByRole('button', { name: new RegExp(`^${name}`) }).click();
  const record = (id: string) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), recordKey(id));
  const userIdOf = (name: string) => [...double.state.users.values()].find((u) => u.username === name)!.id;
  let first = '';

  async function register(username: string): Promise<void> {
    await page.getByRole('button', { name: 'Register' }).click();
    await page.getByLabel('Username').fill(username);
    await page.getByLabel('Password', { exact: true }).fill('correct horse 1');
    await page.getByLabel('Confirm password').fill('correct horse 1');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
  }

  async function openTamsel(): Promise<void> {
    await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Tamsel', { exact: true }).click();
    await page.getByText('Every word changes this place.').waitFor();
  }

  await step('the first user takes the legacy record and opens the Wordgarth home', async () => {
    await page.goto(double.url);
    await page.evaluate(() => {
      localStorage.setItem('quorlen.wordgarth.progress.v1', JSON.stringify({ discoveredRewardIds: ['relic-2'], earnedXp: 50 }));
    });
    await register('Garth_one');
    first = userIdOf('Garth_one');
    // A stage-4 card first, then ten new ones; all due.
    study.addCards(first, [
      { german: 'die Brücke', translation: '<b>bridge</b>', stage: 4 },
      ...Array.from({ length: 10 }, (_, i) => ({ german: `Wort ${i}`, translation: `word ${i}` })),
    ]);
    await openTamsel();
    assert.equal(await tab('Wordgarth').getAttribute('aria-selected'), 'true');
    await page.getByText('50 XP', { exact: true }).waitFor();
    await page.getByText('1/120 artifacts').waitFor();
    await shot(page, 'home');
  });

  await step('ten remembered answers open "Ten words remembered", closed by Escape', async () => {
    await tab('Train').click();
    await page.getByRole('region', { name: "Luma's learning pulse" }).waitFor();
    for (let i = 0; i < 10; i += 1) {
      await page.getByRole('button', { name: 'Reveal answer' }).click();
      await page.getByRole('button', { name: 'Remember' }).click();
      if (i < 9) await page.getByText(`${i + 1}/10 remembered`, { exact: true }).waitFor();
    }
    const dialog = page.getByRole('dialog', { name: 'Ten words remembered' });
    await dialog.waitFor();
    await dialog.getByText(/^\+\d+ XP$/).waitFor();
    assert.equal(await dialog.locator('.burst span').count(), 24);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'dialog', 'the dialog takes the focus');
    await shot(page, 'reward');
    assert.deepEqual(await tabOrder(page, 3), ['Close reward sequence', 'Return to Wordgarth', 'Close reward sequence']);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('0/10 remembered', { exact: true }).waitFor();
    const game = await record(first);
    assert.equal(game.actionCount, 1);
    assert.equal(game.journey.words.length, 1, 'the stage-4 card joined the trail');
  });

  await step('the home figures moved', async () => {
    await tab('Wordgarth').click();
    await page.getByText('1/120 permanent boosts').waitFor();
    const vault = await page.locator('.room-buttons').getByRole('button', { name: /^Vault/ }).textContent();
    assert.doesNotMatch(vault ?? '', /1\/120 artifacts/);
    await page.getByText('100% recall · clear charts').waitFor();
  });

  await step('the Memory Trail: gate open, reveal, "I remembered", recharging', async () => {
    await room('Memory trail');
    await page.getByText('Memory gate open').waitFor();
    await page.getByText('die Brücke').waitFor();
    assert.equal(await page.getByRole('button', { name: /^I remembered/ }).count(), 0, 'no answer before the meaning shows');
    await shot(page, 'trail-open');
    await page.getByRole('button', { name: 'Reveal meaning' }).click();
    await page.getByText('<b>bridge</b>', { exact: true }).waitFor();
    await page.getByRole('button', { name: /^I remembered/ }).click();
    await page.getByText('Gate recharging').waitFor();
    await page.getByText('Next hourly recall').waitFor();
    await page.getByRole('heading', { name: /^(1h 0m|59 min|60 min)$/ }).waitFor();
    await page.getByText('Position 1', { exact: true }).waitFor();
    await shot(page, 'trail-recharging');
    await home();
  });

  await step('the world: a locked biome disabled, an open one chosen, the atlas', async () => {
    await room('Living world');
    const biomes = page.getByRole('group', { name: 'Language biomes' });
    assert.equal(await biomes.getByRole('button', { name: /^Memory Canopy/ }).isDisabled(), true);
    await biomes.getByRole('button', { name: /^Memory Canopy/ }).getByText(/light away$/).waitFor();
    await biomes.getByRole('button', { name: /^Word Meadow/ }).click();
    assert.equal(await biomes.getByRole('button', { name: /^Word Meadow/ }).getAttribute('aria-pressed'), 'true');
    await page.getByRole('region', { name: 'Word Meadow discovery map' }).getByRole('button', { name: 'Recall Fern' }).waitFor();
    await page.getByRole('button', { name: 'Open biome atlas' }).click();
    await page.getByText('Word Meadow atlas').waitFor();
    await shot(page, 'world');
    await home();
  });

  await step('seeded relics and dust survive a reload under the v3 key', async () => {
    await page.evaluate((k) => {
      const game = JSON.parse(localStorage.getItem(k)!);
      game.discoveredArtifactIds = Array.from({ length: 20 }, (_, i) => `relic-${i + 1}`);
      game.artifactDust = 500;
      localStorage.setItem(k, JSON.stringify(game));
    }, recordKey(first));
    await page.reload();
    await openTamsel();
    await page.getByText('20/120 artifacts').waitFor();
  });

  await step('the companion: rename with Enter and Escape, palettes, equip until "Loadout full"', async () => {
    await room('Luma');
    await page.getByRole('button', { name: 'Rename' }).click();
    await page.getByLabel('Name').fill('  <i>Nova</i>   Star ');
    await page.getByLabel('Name').press('Enter');
    await page.getByRole('heading', { name: "<i>Nova</i> Star's observatory" }).waitFor();
    await page.getByRole('button', { name: 'Rename' }).click();
    await page.getByLabel('Name').fill('Something else');
    await page.getByLabel('Name').press('Escape');
    assert.equal(await page.getByLabel('Name').inputValue(), '<i>Nova</i> Star');
    await page.getByRole('button', { name: 'Aurora', exact: true }).click();
    assert.equal(await page.getByRole('button', { name: 'Aurora', exact: true }).getAttribute('aria-pressed'), 'true');
    const wardrobe = page.locator('.wardrobe');
    for (const name of ['Moonstone Compass', 'Sage glass Compass', 'Amber thread Compass']) {
      await wardrobe.getByRole('button', { name: new RegExp(`^${name}`) }).click();
    }
    await wardrobe.getByText('Loadout full').first().waitFor();
    assert.equal(await wardrobe.getByRole('button', { name: /^Rose quartz Compass/ }).isDisabled(), true);
    await page.getByText('3/3 equipped').waitFor();
    await shot(page, 'companion');
    const game = await record(first);
    assert.deepEqual(game.equippedArtifactIds, ['relic-1', 'relic-2', 'relic-3']);
    assert.equal(game.pet.palette, 'aurora');
    await home();
  });

  await step('the vault: filter, pages, slots, evolve, atlas and synergy chamber', async () => {
    await room('Vault');
    await page.getByText('Archive leaf 1 / 10').waitFor();
    await page.getByRole('button', { name: 'Next archive leaf' }).click();
    await page.getByText('Archive leaf 2 / 10').waitFor();
    await page.getByRole('group', { name: 'Rarity filter' }).getByRole('button', { name: 'epic' }).click();
    await page.getByText('Archive leaf 1 / 1').waitFor();
    await page.getByRole('group', { name: 'Rarity filter' }).getByRole('button', { name: 'all' }).click();
    await page.locator('.grid').getByRole('button', { name: /^Rose quartz Compass/ }).click();
    const detail = page.getByRole('region', { name: 'Relic detail' });
    await detail.getByText('Rose quartz · level 1').waitFor();
    await detail.getByRole('button', { name: 'Equip slot 2' }).click();
    await detail.getByRole('button', { name: 'Unequip' }).waitFor();
    await detail.getByRole('button', { name: /^Evolve form/ }).click();
    await detail.getByText('Rose quartz · level 2').waitFor();
    const game = await record(first);
    assert.equal(game.artifactDust, 480);
    assert.deepEqual(game.equippedArtifactIds, ['relic-1', 'relic-4', 'relic-3']);
    await shot(page, 'vault');
    await page.getByRole('tab', { name: /^Achievement atlas/ }).click();
    await page.getByText('Return constellation').waitFor();
    await page.getByText('Chapter 4 · Endless garden').waitFor();
    await shot(page, 'atlas');
    await page.getByRole('tab', { name: /^Synergy chamber/ }).click();
    await page.getByText('Synergy codex').waitFor();
    await shot(page, 'synergy');
    await home();
  });

  await step('insights', async () => {
    await room('Progress');
    await page.getByRole('region', { name: 'Wordgarth progress effects' }).waitFor();
    await page.getByText('1 learning pulses completed').waitFor();
    await shot(page, 'insights');
    await home();
  });

  await step('keyboard: home, rooms, biome tabs, vault arrows and slots by their names', async () => {
    await room('Living world');
    await page.getByRole('button', { name: 'Return to Wordgarth home' }).focus();
    let names = [await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '')].concat(await tabOrder(page, 3));
    assert.equal(names[0], 'Return to Wordgarth home');
    assert.ok(names.some((n) => n.startsWith('Word Meadow')), names.join(' | '));
    await home();
    await page.locator('.room-buttons button').first().focus();
    names = await tabOrder(page, 6);
    assert.ok(names.some((n) => n.startsWith('Living world')) && names.some((n) => n.startsWith('Vault')), names.join(' | '));
    await room('Vault');
    await page.getByRole('tab', { name: /^Artifact vault/ }).click();
    await page.getByRole('button', { name: 'Previous archive leaf' }).waitFor();
    await page.getByRole('group', { name: 'Rarity filter' }).getByRole('button', { name: 'all' }).focus();
    names = await tabOrder(page, 24);
    assert.ok(names.includes('Next archive leaf'), names.join(' | '));
    assert.ok(names.some((n) => /^Equip slot|^Unequip/.test(n)), names.join(' | '));
    await home();
  });

  await step('reduced motion stops the slow animations', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const names = await page.evaluate(() =>
      [...document.querySelectorAll('.companion, .orbiter, .glyph svg')].map((e) => getComputedStyle(e).animationName),
    );
    assert.ok(names.length > 0 && names.every((n) => n === 'none'), names.join(','));
    await page.emulateMedia({ reducedMotion: 'no-preference' });
  });

  await step('a second user on the same page starts fresh although legacy keys exist', async () => {
    await page.getByRole('button', { name: 'Open application settings' }).click();
    await page.getByRole('button', { name: 'Log out' }).click();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    await register('Garth_two');
    await openTamsel();
    await page.getByText('0 XP', { exact: true }).waitFor();
    await page.getByText('0/120 artifacts').waitFor();
    const second = await record(userIdOf('Garth_two'));
    assert.equal(second.earnedXp, 0);
    assert.deepEqual(second.discoveredArtifactIds, []);
    assert.equal(await page.evaluate(() => localStorage.getItem('quorlen.wordgarth.legacy-taken')), first);
    assert.notEqual(await page.evaluate(() => localStorage.getItem('quorlen.wordgarth.progress.v1')), null);
  });
} finally {
  await browser.close();
  await double.close();
}

process.exit(failedSteps() === 0 ? 0 : 1);
