// First open of each area after the idle fetches against its second open, on a warm start
// of the page (a reload, its code in the browser's cache), in Debian's Chromium against the
// service double serving the built front end. The composer is opened from the feed.
//   npm run build && npx tsx bench/first-open/chromium.ts [starts]
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';
import { certDir, staticDir } from '../../tests/e2e/flowFolders.ts';
import { HOME, TARGETS, measureOpens, pageCall, settled, summary, type OpenRound } from './measure.ts';

const starts = Number(process.argv[2] ?? 5);
const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const user = double.state.createUser('Bench_first_open', 'p'.repeat(43));
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
  const session = double.state.createSession(user, 'Chromium', true);
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.addInitScript(() => localStorage.setItem('quorlen.app.v1', '{"lastSection":"strell","version":1}'));
  // The first visit fills the browser's cache; every measured start after it is warm.
  await page.goto(double.url);
  await page.getByRole('button', { name: 'Create a post' }).waitFor();
  await page.evaluate(pageCall(settled, 1_500, 3_000));
  const runs: OpenRound[][] = [];
  for (let start = 0; start < starts; start++) {
    await page.reload();
    await page.getByRole('button', { name: 'Create a post' }).waitFor();
    await page.evaluate(pageCall(settled, 1_500, 3_000));
    const rounds = (await page.evaluate(pageCall(measureOpens, TARGETS, HOME))) as OpenRound[] | string;
    if (typeof rounds === 'string') throw new Error(rounds);
    runs.push(rounds);
  }
  console.log(summary('Chromium', runs));
  if (process.env.QUORLEN_BENCH_JSON) console.log(JSON.stringify(runs));
} finally {
  await browser.close();
  await double.close();
}
