// Room chat timing in Chromium over the real spaces state and views with a fake room of 200
// messages: script time of each of the four older pages (insertion, then the scroll step that
// keeps the reading position), and of the newest page of 200 messages reaching the screen.
// Medians of 9 runs; a frame is 16.7 ms.
//   npx tsx bench/sarnet/chat.ts
import { launchChromium } from '../../tests/e2e/chromium.ts';
import { serveRoomHarness } from '../../tests/e2e/sarnet-room/serve.ts';

type H = Record<string, (...args: unknown[]) => unknown>;
const RUNS = 9;
const harness = await serveRoomHarness();
const browser = await launchChromium();
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const pages: { insert: number; anchor: number }[][] = [[], [], [], []];
const renders: number[] = [];
try {
  for (let run = 0; run < RUNS; run += 1) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(harness.origin);
    await page.waitForFunction(() => document.title === 'ready');
    await page.evaluate(() => (window as unknown as { h: H }).h.start({ owner: true, messages: 200 }));
    await page.waitForFunction(() => document.querySelectorAll('.message').length === 40);
    for (let i = 0; i < 4; i += 1) {
      pages[i].push(await page.evaluate(() => (window as unknown as { h: H }).h.timeOlderPage() as Promise<{ insert: number; anchor: number }>));
    }
    renders.push(await page.evaluate(() => (window as unknown as { h: H }).h.timeNewestRender(200) as Promise<number>));
    await context.close();
  }
} finally {
  await browser.close();
  harness.close();
}
pages.forEach((runs, i) => {
  console.log(`older page ${i + 1}: insert ${median(runs.map((r) => r.insert)).toFixed(1)} ms, anchor ${median(runs.map((r) => r.anchor)).toFixed(2)} ms`);
});
console.log(`newest page of 200 to screen: ${median(renders).toFixed(1)} ms`);
