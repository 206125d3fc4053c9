// The timeline's windowed list in headless Chromium: 10,000 and 200 posts scrolled at a steady
// 1,800 px/s for 6 s. Reports the p95 frame time (a frame is 16.7 ms), the most cards rendered
// against the visible ones, and the JS heap after scrolling back to the top against the first
// screen's (both after a collection).
//   npx tsx bench/strell-views/run.ts
import { resolve } from 'node:path';
import { build } from 'vite';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');
await build({ configFile: resolve(import.meta.dirname, 'page/vite.config.ts') });
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
const double = await startServiceDouble({ port: 0, certDir, staticDir: resolve(root, 'build/bench-strell-views') });
const browser = await launchChromium();

async function heap(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number };
  await cdp.detach();
  return usedSize;
}

interface Run {
  p50: number;
  p95: number;
  mostRendered: number;
  mostVisible: number;
  heapFirst: number;
  heapBack: number;
}

async function measure(count: number): Promise<Run> {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.goto(`${double.url}/?n=${count}`);
  await page.locator('body[data-ready="true"] article.post-card').first().waitFor();
  await page.waitForTimeout(1000);
  const heapFirst = await heap(page);
  const result = (await page.evaluate(`(async () => {
    const scroller = document.querySelector('.timeline');
    const deltas = [];
    let mostRendered = 0;
    let mostVisible = 0;
    const started = performance.now();
    let last = started;
    await new Promise((done) => {
      const frame = (t) => {
        deltas.push(t - last);
        last = t;
        scroller.scrollTop = ((t - started) / 1000) * 1800;
        const cards = document.querySelectorAll('article.post-card');
        mostRendered = Math.max(mostRendered, cards.length);
        let visible = 0;
        for (const c of cards) {
          const r = c.getBoundingClientRect();
          if (r.bottom > 0 && r.top < innerHeight) visible++;
        }
        mostVisible = Math.max(mostVisible, visible);
        if (t - started < 6000) requestAnimationFrame(frame);
        else done();
      };
      requestAnimationFrame(frame);
    });
    deltas.shift();
    deltas.sort((a, b) => a - b);
    scroller.scrollTop = 0;
    await new Promise((r) => setTimeout(r, 1000));
    return { p50: deltas[Math.floor(deltas.length * 0.5)], p95: deltas[Math.floor(deltas.length * 0.95)], mostRendered, mostVisible };
  })()`)) as Omit<Run, 'heapFirst' | 'heapBack'>;
  const heapBack = await heap(page);
  await context.close();
  return { ...result, heapFirst, heapBack };
}

try {
  const small = await measure(200);
  const large = await measure(10_000);
  const mb = (n: number) => (n / 1_048_576).toFixed(1);
  for (const [name, run] of [['200 posts', small], ['10,000 posts', large]] as const) {
    console.log(`${name}: frame p50 ${run.p50.toFixed(1)} ms, p95 ${run.p95.toFixed(1)} ms; cards rendered at most ${run.mostRendered} (visible ${run.mostVisible}); heap ${mb(run.heapFirst)} MB first screen, ${mb(run.heapBack)} MB back at the top`);
  }
  console.log(`p95 ratio 10,000 / 200: ${(large.p95 / small.p95).toFixed(2)} (within 1.25: ${large.p95 <= small.p95 * 1.25}); p95 within 16.7 ms: ${large.p95 <= 16.7}`);
  console.log(`rendered near the window (visible + 100): ${large.mostRendered <= large.mostVisible + 100}; heap back at the top / first screen: ${(large.heapBack / large.heapFirst).toFixed(2)} (within 1.5: ${large.heapBack <= large.heapFirst * 1.5})`);
} finally {
  await browser.close();
  await double.close();
}
