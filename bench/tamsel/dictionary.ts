// Dictionary responsiveness in Chromium against the double: with 50 and with 2,000 loaded
// cards, the time from a selection toggle or a keystroke in the search field until the page
// has updated and laid out (p50 and p95 of 60 runs each). A frame is 16.7 ms.
//   npm run build && QUORLEN_CERT_DIR=build/certs npx tsx bench/tamsel/dictionary.ts
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { TamselState as DoubleTamsel, type DoubleCard } from '../../service-double/src/routes/tamsel.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
const double = await startServiceDouble({ port: 0, certDir, staticDir: resolve(root, 'frontend/dist') });
const study = double.state.feature('tamsel', () => new DoubleTamsel());
const browser = await launchChromium();

async function measure(count: number): Promise<{ toggle: number[]; typing: number[] }> {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 860 } });
  const page: Page = await context.newPage();
  page.setDefaultTimeout(20_000);
  const name = `Bench_${count}`;
  await page.goto(double.url);
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill(name);
  await page.getByLabel('Password', { exact: true }).fill('correct horse 1');
  await page.getByLabel('Confirm password').fill('correct horse 1');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
  const user = [...double.state.users.values()].find((u) => u.username === name)!;
  const cards = study.of(user).cards;
  const now = Math.floor(Date.now() / 1000);
  for (let i = 0; i < count; i++) {
    const card: DoubleCard = {
      id: (0x10000000 + i).toString(16),
      german: `Wort${i}`,
      translation: `word ${i}`,
      article: i % 3 === 0 ? 'der' : '',
      plural: i % 3 === 0 ? `Wörter${i}` : '',
      example: i % 2 ? `Beispiel ${i}` : '',
      note: '',
      theme: i % 2 ? 'food' : 'travel',
      stage: i % 9,
      failureCount: i % 4,
      nextReviewAt: now + i * 600,
      createdAt: now,
    };
    cards.push(card);
  }
  await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Tamsel', { exact: true }).click();
  await page.getByRole('tab', { name: 'Dictionary' }).click();
  const list = page.getByRole('list', { name: 'Cards' });
  const loaded = async () => Number(await list.getAttribute('data-count'));
  await list.waitFor();
  while ((await loaded()) < count) {
    const before = await loaded();
    await page.getByRole('button', { name: 'Load more cards' }).click();
    while ((await loaded()) === before) await page.waitForTimeout(10);
  }
  // Measured in the middle of the list, where the drawn rows stand between spacers.
  await page.locator('[data-scroll-root]').evaluate((el) => el.scrollTo(0, el.scrollHeight / 2));
  await page.waitForTimeout(100);
  // Page code as a string, so the bundler's helpers never reach the page.
  const result = (await page.evaluate(`(async () => {
    const settle = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
    const timeOf = async (act) => { const t0 = performance.now(); act(); await settle(); void document.body.offsetHeight; return performance.now() - t0; };
    const toggles = [...document.querySelectorAll('ul[aria-label="Cards"] li button[aria-pressed]')];
    const toggle = [];
    for (let i = 0; i < 60; i++) toggle.push(await timeOf(() => toggles[(i * 7) % toggles.length].click()));
    const input = document.querySelector('input[type=search]');
    const typing = [];
    for (let i = 0; i < 60; i++) typing.push(await timeOf(() => { input.value = 'w'.repeat((i % 30) + 1); input.dispatchEvent(new Event('input', { bubbles: true })); }));
    return { toggle, typing };
  })()`)) as { toggle: number[]; typing: number[] };
  await context.close();
  return result;
}

const pct = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
try {
  const small = await measure(50);
  const large = await measure(2_000);
  for (const kind of ['toggle', 'typing'] as const) {
    const s95 = pct(small[kind], 0.95);
    const l95 = pct(large[kind], 0.95);
    console.log(
      `${kind.padEnd(6)} 50 cards p50 ${pct(small[kind], 0.5).toFixed(2)} ms p95 ${s95.toFixed(2)} ms | 2,000 cards p50 ${pct(large[kind], 0.5).toFixed(2)} ms p95 ${l95.toFixed(2)} ms | ratio ${(l95 / s95).toFixed(2)}`,
    );
  }
} finally {
  await browser.close();
  await double.close();
}
