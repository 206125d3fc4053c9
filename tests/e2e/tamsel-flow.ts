// The Tamsel area in browser mode against the service double: cards by form and by
// template, the dictionary's search, filter, selection, edit and paging, training, progress,
// the activity log with the clipboard, and the Almericvesket planner, including unsaved
// edits that survive a refresh and a return after a quick switch of areas.
// Screenshots go to artifacts/tamsel-*.png.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble, type RecordedRequest } from '../../service-double/src/server.ts';
import { TamselState as DoubleTamsel } from '../../service-double/src/routes/tamsel.ts';
import { launchChromium, tabOrder } from './chromium.ts';
import { failedSteps, step } from '../steps.ts';
import { artifacts, certDir, root, staticDir } from './flowFolders.ts';



const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const bodyOf = (r: RecordedRequest) => JSON.parse(r.body.toString());
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `tamsel-${name}.png`) });

async function until(check: () => boolean | Promise<boolean>, what: string, ms = 5_000): Promise<void> {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(25);
  }
  throw new Error(`Timed out waiting for ${what}.`);
}

/** Whether Tab visits the names in this order; a label may go on with the field's own text. */
function visitsInOrder(names: string[], expected: string[]): boolean {
  const at = expected.map((name) => names.findIndex((n) => n === name || n.startsWith(`${name} `)));
  return at.every((i, j) => i >= 0 && (j === 0 || i > at[j - 1]));
}

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const study = double.state.feature('tamsel', () => new DoubleTamsel());
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 860 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: double.url });
  const page = await context.newPage();
  page.setDefaultTimeout(8_000);
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  const tab = (name: string) => page.getByRole('tablist', { name: 'Wordgarth sections' }).getByRole('tab', { name });
  const section = (name: string) => page.getByRole('tablist', { name: 'Almericvesket sections' }).getByRole('tab', { name });
  let userId = '';

  await step('register and open Tamsel on a clear queue', async () => {
    await page.goto(double.url);
    await page.getByRole('button', { name: 'Register' }).click();
    await page.getByLabel('Username').fill('Tamsel_e2e');
    await page.getByLabel('Password', { exact: true }).fill('correct horse 1');
    await page.getByLabel('Confirm password').fill('correct horse 1');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
    userId = [...double.state.users.values()].find((u) => u.username === 'Tamsel_e2e')!.id;
    double.clearRequests();
    await page.getByText('Tamsel', { exact: true }).click();
    await tab('Train').click();
    await page.getByText('Nothing is due right now').waitFor();
    assert.equal(double.requestsTo('/api/tamsel/bootstrap').length, 1);
    await shot(page, 'train-clear');
  });

  await step('"Check again" always asks the service', async () => {
    await page.getByRole('button', { name: 'Check again' }).click();
    await until(() => double.requestsTo('/api/tamsel/bootstrap').length === 2, 'a second bootstrap');
  });

  await step('add a card by the form', async () => {
    await page.getByRole('button', { name: 'Add a word' }).click();
    await page.getByRole('button', { name: 'Add to training' }).click();
    await page.getByRole('alert').filter({ hasText: 'German and translation are required.' }).waitFor();
    await page.getByLabel('German', { exact: true }).fill('  Haus ');
    await page.getByLabel('Translation').fill('house');
    await page.getByLabel('Noun details').check();
    await page.getByLabel('Article').selectOption('das');
    await page.getByLabel('Plural').fill('Häuser');
    await page.getByLabel('Example').fill('<b>Das Haus</b> ist groß.');
    await shot(page, 'add');
    await page.getByRole('button', { name: 'Add to training' }).click();
    await page.getByText('Reveal answer').waitFor();
    const sent = bodyOf(double.requestsTo('/api/tamsel/cards').find((r) => r.method === 'POST')!);
    assert.deepEqual(sent, { article: 'das', example: '<b>Das Haus</b> ist groß.', german: 'Haus', note: '', plural: 'Häuser', theme: 'other', translation: 'house' });
  });

  await step('add a card by the quick template', async () => {
    await tab('Add').click();
    await page.getByLabel('Quick template').fill('Hund||dog||animals||yes||der||Hunde||Der Hund || bellt.');
    await page.getByRole('button', { name: 'Fill the form' }).click();
    assert.equal(await page.getByLabel('German', { exact: true }).inputValue(), 'Hund');
    assert.equal(await page.getByLabel('Example').inputValue(), 'Der Hund || bellt.');
    await page.getByLabel('Quick template').fill('a||b||c||d||e||f');
    await page.getByRole('button', { name: 'Fill the form' }).click();
    await page.getByRole('alert').filter({ hasText: 'The template needs 7 blocks separated by ||.' }).waitFor();
    await page.getByRole('button', { name: 'Add to training' }).click();
    await page.getByText('Reveal answer').waitFor();
    const posts = double.requestsTo('/api/tamsel/cards').filter((r) => r.method === 'POST');
    assert.equal(bodyOf(posts.at(-1)!).plural, 'Hunde');
  });

  await step('train: reveal, remember, forgot, the queue clear', async () => {
    await page.getByText('Haus', { exact: true }).waitFor();
    await page.getByRole('img', { name: 'Stage 0 of 8' }).waitFor();
    await shot(page, 'train-card');
    await page.getByRole('button', { name: 'Reveal answer' }).click();
    await page.getByText('German: Haus').waitFor();
    await page.getByRole('button', { name: 'Remember' }).click();
    await page.getByText('Hund', { exact: true }).waitFor();
    assert.equal(await page.getByText('German: Hund').count(), 0, 'the answer is hidden again for the next card');
    await page.getByRole('button', { name: 'Reveal answer' }).click();
    await page.getByRole('button', { name: 'Forgot' }).click();
    // Forgotten cards go back to stage 0 and are due at once in the double.
    await page.getByRole('button', { name: 'Reveal answer' }).waitFor();
    const hund = study.cardsOf(userId).find((c) => c.german === 'Hund')!;
    assert.equal(hund.failureCount, 1);
    study.setCard(userId, hund.id, { nextReviewAt: Math.floor(Date.now() / 1000) + 3_600 });
    await page.getByRole('button', { name: 'Reveal answer' }).click();
    await page.getByRole('button', { name: 'Remember' }).click();
    await page.getByText('Nothing is due right now').waitFor();
  });

  await step('dictionary: search after 280 ms, theme filter, edit, two deleted with one request', async () => {
    for (let i = 0; i < 60; i++) {
      await page.evaluate(async (i) => {
        await fetch('/api/tamsel/cards', {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ article: '', example: '', german: `Wort${String(i).padStart(2, '0')}`, note: i === 7 ? 'merken' : '', plural: '', theme: i % 2 ? 'food' : 'travel', translation: `word ${i}` }),
        });
      }, i);
    }
    // A reload brings the new themes with the bootstrap.
    await page.reload();
    double.clearRequests();
    await tab('Dictionary').click();
    await page.getByRole('button', { name: 'Load more cards' }).waitFor();
    const loaded = () => page.getByRole('list', { name: 'Cards' }).getAttribute('data-count');
    assert.equal(await loaded(), '50');
    await shot(page, 'dictionary');
    await page.getByRole('button', { name: 'Load more cards' }).click();
    await until(async () => (await loaded()) === '62', '62 cards');
    await page.getByRole('button', { name: 'Load more cards' }).waitFor({ state: 'detached' });
    // Only the rows in view are drawn; scrolling to the end draws the last card.
    await page.locator('[data-scroll-root]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.getByText('Wort59').waitFor();

    double.clearRequests();
    await page.getByLabel('Search cards').pressSequentially('merk', { delay: 40 });
    const typedAt = Date.now();
    await until(() => double.requestsTo('/api/tamsel/cards?').length === 1, 'one search');
    // The request left the page no sooner than 280 ms after the last key (less the time
    // the last key took to come back from the browser).
    assert.ok(Date.now() - typedAt >= 200, `searched ${Date.now() - typedAt} ms after the last key`);
    await page.waitForTimeout(350);
    assert.equal(double.requestsTo('/api/tamsel/cards?').length, 1);
    assert.equal(double.requestsTo('/api/tamsel/cards?')[0].path, '/api/tamsel/cards?limit=50&offset=0&q=merk');
    await page.getByText('Wort07').waitFor();

    // Back to the empty search within a minute: the page comes from the cache.
    await page.getByLabel('Search cards').fill('');
    await until(async () => (await loaded()) === '50', 'the cached first page');
    assert.equal(double.requestsTo('/api/tamsel/cards?').length, 1);
    await page.getByLabel('Theme').selectOption('food');
    await until(() => double.requestsTo('/api/tamsel/cards?').length === 2, 'the theme search at once', 250);
    assert.match(double.requestsTo('/api/tamsel/cards?')[1].path, /theme=food$/);

    const rows = page.getByRole('list', { name: 'Cards' }).getByRole('listitem');
    await rows.filter({ hasText: 'Wort01' }).getByRole('button', { name: 'Select card' }).click();
    await rows.filter({ hasText: 'Wort03' }).getByRole('button', { name: 'Select card' }).click();
    await page.getByText('2 selected').waitFor();
    await page.getByLabel('Selection').getByRole('button', { name: 'Delete' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete 2 selected cards?' });
    await dialog.waitFor();
    await shot(page, 'delete-dialog');
    const dialogNames = await tabOrder(page, 3);
    // The dialog opens on "Cancel"; Tab goes on to "Delete" and comes back round.
    assert.deepEqual(dialogNames.filter((n) => n !== ''), ['Delete', 'Cancel'], dialogNames.join(' | '));
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[aria-label="Selection"]') !== null && document.activeElement?.textContent?.trim()), 'Delete');
    await page.keyboard.press('Enter');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await dialog.waitFor({ state: 'detached' });
    const deletes = double.requestsTo('/api/tamsel/cards').filter((r) => r.method === 'DELETE');
    assert.equal(deletes.length, 1);
    assert.equal(bodyOf(deletes[0]).cardIds.length, 2);
    assert.equal(await rows.filter({ hasText: 'Wort01' }).count(), 0);

    await rows.filter({ hasText: 'Wort05' }).getByRole('button', { name: 'Edit card' }).click();
    await page.getByRole('heading', { name: 'Edit this word' }).waitFor();
    await page.getByLabel('Personal note').fill('<img src=x onerror=alert(1)>');
    await shot(page, 'edit');
    await page.getByRole('button', { name: 'Save changes' }).click();
    await page.getByRole('heading', { name: 'Dictionary' }).waitFor();
    await rows.filter({ hasText: '<img src=x onerror=alert(1)>' }).waitFor();
    assert.equal(double.requestsTo('/api/tamsel/cards/').filter((r) => r.method === 'PATCH').length, 1);
  });

  await step('progress', async () => {
    await tab('Progress').click();
    await page.getByText('Cards by stage').waitFor();
    await page.getByRole('img', { name: 'Points earned over the last seven days' }).waitFor();
    await shot(page, 'progress');
  });

  await step('activity: a scripted failure, copy log read back, clear', async () => {
    double.script('GET', '/api/tamsel/bootstrap', { status: 503, body: '{"error":"<i>Study service</i> is resting."}' });
    // The first bootstrap after a reload fails: the area still opens, with the banner.
    await page.reload();
    await page.getByRole('alert').filter({ hasText: '<i>Study service</i> is resting.' }).waitFor();
    await shot(page, 'error-banner');
    await tab('Activity 1').click();
    await page.getByText('bootstrap', { exact: true }).waitFor();
    await shot(page, 'activity');
    await page.getByRole('button', { name: 'Copy log' }).click();
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] bootstrap: <i>Study service<\/i> is resting\.$/);
    await page.getByRole('button', { name: 'Copy log' }).waitFor({ timeout: 3_000 });
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByText('No errors recorded').waitFor();
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), `quorlen.tamsel.errors.v1.${userId}`), null);
    await page.getByRole('button', { name: 'Dismiss error' }).click();
  });

  await step('keyboard: the tools, the tab bar and the card form by their names', async () => {
    await tab('Add').click();
    await page.getByRole('button', { name: /^Wordgarth/ }).focus();
    const names = await tabOrder(page, 16);
    assert.ok(
      visitsInOrder(names, ['Almericvesket Daily planner & diary', 'Train', 'Dictionary', 'Add', 'Progress', 'Activity', 'Quick template', 'Fill the form', 'German', 'Translation', 'Theme', 'Noun details']),
      names.join(' | '),
    );
  });

  await step('a quick switch of areas after a grade shows the next card', async () => {
    study.makeAllDue(userId);
    await tab('Train').click();
    await page.getByRole('button', { name: 'Check again' }).click();
    const prompt = page.locator('.prompt');
    await prompt.waitFor();
    const first = await prompt.textContent();
    double.clearRequests();
    await page.route('**/api/tamsel/train/grade', async (route) => {
      await sleep(700);
      await route.continue();
    });
    await page.getByRole('button', { name: 'Reveal answer' }).click();
    await page.getByRole('button', { name: 'Remember' }).click();
    const areas = page.getByRole('navigation', { name: 'Quorlen sections' });
    await areas.getByText('Strell', { exact: true }).click();
    await areas.getByText('Tamsel', { exact: true }).click();
    await tab('Train').click();
    await until(async () => (await prompt.textContent()) !== first, 'the next card');
    await page.unroute('**/api/tamsel/train/grade');
    assert.equal(double.requestsTo('/api/tamsel/train/grade').length, 1);
  });

  await step('planner: plans, highlight, move, save', async () => {
    double.clearRequests();
    await page.getByRole('button', { name: /^Almericvesket/ }).click();
    await page.getByText('No plans yet').waitFor();
    assert.equal(double.requestsTo('/api/tamsel/almeric/bootstrap').length, 1);
    await page.getByRole('button', { name: 'Add a plan' }).click();
    await page.getByLabel('Plan 01').fill('Walk');
    await page.getByRole('button', { name: '＋ Add plan' }).click();
    await page.getByLabel('Plan 02').fill('<script>x</script>');
    await page.getByRole('button', { name: 'Move plan up' }).nth(1).click();
    assert.equal(await page.getByLabel('Plan 01').inputValue(), '<script>x</script>');
    await page.getByRole('button', { name: 'Highlight plan' }).first().click();
    await page.getByText('Unsaved changes').waitFor();
    await page.getByRole('button', { name: 'Save plans' }).click();
    await page.getByText('Unsaved changes').waitFor({ state: 'detached' });
    const put = bodyOf(double.requestsTo('/api/tamsel/almeric/plans')[0]);
    assert.deepEqual(put.plans.map((p: { text: string; accent: boolean }) => [p.text, p.accent]), [['<script>x</script>', true], ['Walk', false]]);
    assert.ok(put.plans.every((p: { id: string }) => /^[0-9a-f]{12}$/.test(p.id)));
    await shot(page, 'plans');
    const names = await (async () => {
      await page.getByLabel('Plan 01').focus();
      return tabOrder(page, 5);
    })();
    assert.ok(visitsInOrder(names, ['Highlight plan', 'Move plan down', 'Delete plan']), names.join(' | '));
  });

  await step('planner: unsaved edits survive "Refresh" and a date pick', async () => {
    await page.getByLabel('Plan 02').fill('Walk far, unsaved');
    // Another device changes today meanwhile, so the refresh brings other content.
    await page.evaluate(async (date) => {
      await fetch('/api/tamsel/almeric/diary', {
        method: 'PUT',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ date, diary: { mood: '🤔', planState: {}, text: 'from elsewhere' } }),
      });
    }, JSON.parse(double.requestsTo('/api/tamsel/almeric/plans')[0].body.toString()).date as string);
    await page.getByRole('button', { name: 'Refresh' }).click();
    await until(() => double.requestsTo('/api/tamsel/almeric/bootstrap').length === 2, 'the refresh');
    await page.getByRole('button', { name: 'Refresh' }).waitFor();
    assert.equal(await page.getByLabel('Plan 02').inputValue(), 'Walk far, unsaved');
    await section('Calendar').click();
    await page.getByLabel('Selected day').fill('2026-01-15');
    await page.getByText('No plans saved for this day.').waitFor();
    await section('Plans').click();
    assert.equal(await page.getByLabel('Plan 02').inputValue(), 'Walk far, unsaved');
    await page.getByText('Unsaved changes').waitFor();
    // And a trip to the other tool.
    await page.getByRole('button', { name: /^Wordgarth/ }).click();
    await page.getByRole('button', { name: /^Almericvesket/ }).click();
    assert.equal(await page.getByLabel('Plan 02').inputValue(), 'Walk far, unsaved');
  });

  await step('planner: diary with mood and checklist', async () => {
    await section('Diary').click();
    assert.equal(await page.getByLabel('Notes').inputValue(), 'from elsewhere');
    await page.getByRole('button', { name: 'Choose mood' }).click();
    await page.getByRole('group', { name: 'Moods' }).getByRole('button', { name: '😴' }).click();
    await page.getByLabel('Notes').fill('A quiet day.');
    await page.getByRole('checkbox', { name: 'Walk far, unsaved' }).check();
    await shot(page, 'diary');
    const before = double.requestsTo('/api/tamsel/almeric/diary').length;
    await page.getByRole('button', { name: 'Save diary' }).click();
    await until(() => double.requestsTo('/api/tamsel/almeric/diary').length === before + 1, 'the diary save');
    const diary = bodyOf(double.requestsTo('/api/tamsel/almeric/diary').at(-1)!).diary;
    assert.equal(diary.mood, '😴');
    assert.equal(diary.text, 'A quiet day.');
    assert.deepEqual(Object.values(diary.planState), [{ checked: true, status: 'done' }]);
  });

  await step('planner: calendar day saved', async () => {
    await section('Calendar').click();
    await page.getByLabel('Selected day').fill('2026-01-15');
    await page.getByText('No plans saved for this day.').waitFor();
    await page.getByRole('button', { name: '＋ Add' }).click();
    await page.getByLabel('Plan 01').fill('Old day plan');
    await page.getByRole('button', { name: /choose the next mood/ }).click();
    await page.getByLabel('Diary note').fill('Back then.');
    await shot(page, 'calendar');
    await page.getByRole('button', { name: 'Save day' }).click();
    await until(() => double.requestsTo('/api/tamsel/almeric/day').some((r) => r.method === 'PUT'), 'the day save');
    const put = bodyOf(double.requestsTo('/api/tamsel/almeric/day').find((r) => r.method === 'PUT')!);
    assert.equal(put.date, '2026-01-15');
    assert.equal(put.diary.mood, '😐');
    assert.equal(put.plans[0].text, 'Old day plan');
  });

  await step('planner: events added, listed, past shown, deleted after the confirmation', async () => {
    await section('Events').click();
    await page.getByText('No upcoming events').waitFor();
    await page.getByRole('button', { name: 'Show previous' }).focus();
    // The date and time field takes one stop per part.
    const names = await tabOrder(page, 14);
    assert.ok(visitsInOrder(names, ['Title', 'Date & time', 'Description', 'Reminder', 'Exact time']), names.join(' | '));
    await page.getByLabel('Title').fill('Dentist');
    const when = new Date(Date.now() + 3 * 86_400_000);
    const local = new Date(when.getTime() - when.getTimezoneOffset() * 60_000).toISOString().slice(0, 16);
    await page.getByLabel('Date & time').fill(local);
    await page.getByLabel('Reminder').selectOption({ label: '1 hour before' });
    await page.getByLabel('Exact time').check();
    await page.getByRole('button', { name: 'Add event' }).click();
    await page.getByText('Reminder: 60 min before · Exact time').waitFor();
    await page.getByText(/· in 2d 23h|· in 3d 0h/).waitFor();
    const sent = bodyOf(double.requestsTo('/api/tamsel/almeric/events').find((r) => r.method === 'POST')!);
    assert.equal(sent.remindOffsetMin, 60);
    assert.equal(sent.reminderEnabled, true);
    assert.match(sent.eventAt, /Z$/);
    // One in the past, seen only with "Show previous".
    await page.evaluate(async () => {
      await fetch('/api/tamsel/almeric/events', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ description: 'long ago', eventAt: '2020-02-02T10:00:00Z', notifyAtEventTime: false, remindOffsetMin: null, reminderEnabled: false, title: 'Old event' }),
      });
    });
    await page.getByRole('button', { name: 'Show previous' }).click();
    await page.getByRole('listitem', { name: 'Old event' }).getByText('Past', { exact: false }).waitFor();
    await section('Plans').click();
    await section('Events').click();
    await page.getByRole('button', { name: 'Hide previous' }).waitFor();
    await shot(page, 'events');
    page.once('dialog', (d) => {
      assert.equal(d.message(), 'Delete this event?');
      void d.accept();
    });
    await page.getByRole('listitem', { name: 'Old event' }).getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('listitem', { name: 'Old event' }).waitFor({ state: 'detached' });
  });
} finally {
  await browser.close();
  await double.close();
}
process.exit(failedSteps() === 0 ? 0 : 1);
