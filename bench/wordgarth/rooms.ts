// Frame times of the Wordgarth home room (three orbiting relics around the companion) and the
// living world room (20 animated sprites, atlas open) while the area scrolls, in Chromium
// headless with software rendering: the gaps between animation frames over 3 s, p50 / p95.
// A frame is 16.7 ms.
//   npm run build && QUORLEN_CERT_DIR=build/certs npx tsx bench/wordgarth/rooms.ts
import { resolve } from 'node:path';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
const double = await startServiceDouble({ port: 0, certDir, staticDir: resolve(root, 'frontend/dist') });
const browser = await launchChromium();
const pct = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))]!;

try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.setDefaultTimeout(20_000);
  await page.goto(double.url);
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill('Bench_garth');
  await page.getByLabel('Password', { exact: true }).fill('correct horse 1');
  await page.getByLabel('Confirm password').fill('correct horse 1');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
  const user = [...double.state.users.values()].find((u) => u.username === 'Bench_garth')!;
  const ids = (prefix: string, n: number) => Array.from({ length: n }, (_, i) => `${prefix}-${i + 1}`);
  const record = JSON.stringify({
    discoveredArtifactIds: ids('relic', 120),
    discoveredWorldIds: ids('world', 12),
    equippedArtifactIds: ['relic-1', 'relic-2', 'relic-3'],
    worldLight: 300,
  });
  await page.evaluate(([key, value]) => localStorage.setItem(key!, value!), [`quorlen.wordgarth.game.v3.${encodeURIComponent(user.id)}`, record]);
  await page.reload();
  await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Tamsel', { exact: true }).click();
  await page.getByText('Every word changes this place.').waitFor();

  const frames = () =>
    page.evaluate(`(async () => {
      const scroller = document.querySelector('[data-scroll-root]');
      const gaps = [];
      let last = performance.now();
      const end = last + 3000;
      let step = 0;
      await new Promise((done) => {
        const frame = (t) => {
          gaps.push(t - last);
          last = t;
          step += 1;
          scroller.scrollTop = (step * 6) % Math.max(1, scroller.scrollHeight - scroller.clientHeight);
          if (t < end) requestAnimationFrame(frame); else done();
        };
        requestAnimationFrame(frame);
      });
      return gaps.slice(1);
    })()`) as Promise<number[]>;

  const home = await frames();
  await page.locator('.room-buttons').getByRole('button', { name: /^Living world/ }).click();
  if (process.env.ATLAS !== '0') await page.getByRole('button', { name: 'Open biome atlas' }).click();
  const world = await frames();
  for (const [name, gaps] of [['home', home], ['world', world]] as const) {
    console.log(`${name.padEnd(5)} ${gaps.length} frames: p50 ${pct(gaps, 0.5).toFixed(1)} ms, p95 ${pct(gaps, 0.95).toFixed(1)} ms`);
  }
} finally {
  await browser.close();
  await double.close();
}
