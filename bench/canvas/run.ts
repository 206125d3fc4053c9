// Canvas figures in Debian's Chromium against the service double, with a generated browser
// workspace of 200 panels and 2,000 cards and text blocks, and one with only ten panels:
// frame times while dragging one panel and a group of ten (p95 against the 16.7 ms budget and
// against the nearly empty canvas), zoom from 1 to 0.25 and back (frames and commit), and in
// Node the canvas search against a plain lower-case scan and the Contents tree for all nodes.
//   npx tsx bench/canvas/run.ts
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';
import { canvasSearch } from '../../frontend/fennick/canvas/search.ts';
import { contentsNodes, contentsTree } from '../../frontend/fennick/contents/contentsTree.ts';
import { htmlTextContent } from '../../frontend/fennick/document/plainLabel.ts';
import { generate, libraryText } from './workspaces.ts';

const root = resolve(import.meta.dirname, '../..');
const staticDir = resolve(root, 'frontend/dist');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
if (!existsSync(resolve(staticDir, 'index.html'))) throw new Error('Build the front end first: npm run build');

const p95 = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] ?? 0;
};
const ms = (n: number) => `${n.toFixed(1)} ms`;

// Passed as text: the page must not see the helpers the TypeScript loader adds to functions.
const RECORD_FRAMES = `(() => {
  window.__frames = [];
  window.__recording = true;
  let last = performance.now();
  function tick(now) {
    window.__frames.push(now - last);
    last = now;
    if (window.__recording) requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
})()`;

async function recordFrames(page: Page): Promise<void> {
  await page.evaluate(RECORD_FRAMES);
}

async function stopFrames(page: Page): Promise<number[]> {
  return page.evaluate(() => {
    const w = window as unknown as { __frames: number[]; __recording: boolean };
    w.__recording = false;
    return w.__frames.slice(1);
  });
}

async function openWorkspace(page: Page, name: string): Promise<void> {
  await page.getByRole('button', { name: new RegExp(`^${name}\\.qkw`) }).first().click({ timeout: 180_000 });
  await page.getByRole('toolbar', { name: 'Canvas tools' }).waitFor();
  await page.getByRole('button', { name: /^Panel 1 .*, Panel\. Drag or use arrow keys to move\.$/ }).waitFor();
  await page.waitForTimeout(500);
}

async function dragFrames(page: Page, group: boolean): Promise<number[]> {
  const headers = page.locator('section[data-panel-id] [data-drag-handle]');
  if (group) {
    for (let i = 0; i < 10; i += 1) {
      // The canvas draws only what is near the view: each panel is scrolled to before its press.
      const at = big.document.placements[i];
      await page.evaluate(([x, y]) => {
        const v = document.querySelector<HTMLElement>('.viewport')!;
        v.scrollLeft = x + 180 - v.clientWidth / 2;
        v.scrollTop = y + 140 - v.clientHeight / 2;
      }, [at.x, at.y] as const);
      await page.waitForTimeout(50);
      const handle = page.getByRole('button', { name: new RegExp(`^Panel ${i + 1} .*, Panel\\.`) });
      await handle.click({ modifiers: ['Shift'], position: { x: 60, y: 20 } });
    }
  }
  const handle = page.getByRole('button', { name: /^Panel 1 .*, Panel\./ });
  const box = (await handle.boundingBox())!;
  await page.mouse.move(box.x + 60, box.y + 20);
  await page.mouse.down();
  await recordFrames(page);
  for (let i = 1; i <= 90; i += 1) {
    await page.mouse.move(box.x + 60 + i * 2, box.y + 20 + i);
    await page.waitForTimeout(8);
  }
  const frames = await stopFrames(page);
  await page.mouse.up();
  await page.waitForTimeout(300);
  void headers;
  return frames;
}

async function zoomFigures(page: Page): Promise<{ frames: number[]; commitOut: number; commitIn: number }> {
  const toolbar = page.getByRole('toolbar', { name: 'Canvas tools' });
  const label = () => page.evaluate(() => document.querySelector('[aria-label^="Reset zoom, currently"]')?.textContent);
  await recordFrames(page);
  let started = performance.now();
  for (let i = 0; i < 8; i += 1) await toolbar.getByRole('button', { name: 'Zoom out' }).click();
  started = performance.now();
  while ((await label()) !== '25%') await page.waitForTimeout(5);
  const commitOut = performance.now() - started;
  for (let i = 0; i < 8; i += 1) await toolbar.getByRole('button', { name: 'Zoom in' }).click();
  started = performance.now();
  while ((await label()) !== '100%' && (await label()) !== '107%') await page.waitForTimeout(5);
  const commitIn = performance.now() - started;
  return { frames: await stopFrames(page), commitOut, commitIn };
}

// ---- Node figures: search and Contents over the big workspace

const big = generate(200, 2_000);
const small = generate(10, 0);
{
  const texts = new Map(big.document.elements.map((e) => [e.id, e.type === 'text' ? htmlTextContent(e.html) : '']));
  const textOf = (html: string) => htmlTextContent(html);
  const runs = 20;
  let t = performance.now();
  let found = 0;
  for (let i = 0; i < runs; i += 1) found = canvasSearch('glacier', big.objects, big.document, textOf).results.length;
  const search = (performance.now() - t) / runs;
  t = performance.now();
  let plain = 0;
  for (let i = 0; i < runs; i += 1) {
    plain = 0;
    for (const o of big.objects) if (o.title.toLowerCase().includes('glacier')) plain += 1;
    for (const e of big.document.elements) if ((texts.get(e.id) ?? '').toLowerCase().includes('glacier')) plain += 1;
  }
  const scan = (performance.now() - t) / runs;
  // The plain scan is given the text content for free; the search reads it from the HTML.
  console.log(`search "glacier" over 200 panels and 2,000 elements: ${ms(search)} (${found} results, capped at 50) vs plain lower-case scan ${ms(scan)} (${plain} matches) → ${(search / Math.max(scan, 0.001)).toFixed(2)}×`);
  t = performance.now();
  let nodes = 0;
  for (let i = 0; i < runs; i += 1) nodes = contentsTree(contentsNodes({ objects: big.objects, document: big.document, textOf })).length;
  console.log(`Contents tree for 2,200 nodes: ${ms((performance.now() - t) / runs)} (${nodes} roots)`);
}

// ---- Chromium figures

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1440, height: 900 } });
  const text = libraryText([
    { name: 'Big', ...big },
    { name: 'Small', ...small },
  ]);
  await context.addInitScript((library) => {
    if (!localStorage.getItem('quorlen.workspace-library.v1')) localStorage.setItem('quorlen.workspace-library.v1', library);
  }, text);
  const page = await context.newPage();
  await page.goto(double.url);
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill('Canvas_bench');
  await page.getByLabel('Password', { exact: true }).fill('correct horse 1');
  await page.getByLabel('Confirm password').fill('correct horse 1');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
  await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click();

  const figures: Record<string, number> = {};
  for (const name of (process.env.BENCH_ONLY ?? 'Small,Big').split(',')) {
    const started = performance.now();
    await openWorkspace(page, name);
    console.log(`${name}: opened in ${ms(performance.now() - started)}`);
    const one = await dragFrames(page, false);
    const group = await dragFrames(page, true);
    figures[`${name} one`] = p95(one);
    figures[`${name} group`] = p95(group);
    console.log(`${name}: drag one panel p95 ${ms(p95(one))} over ${one.length} frames; group of ten p95 ${ms(p95(group))} over ${group.length} frames`);
    if (name === 'Big') {
      const zoom = await zoomFigures(page);
      console.log(`Big: zoom 1 → 0.25 → 1: frame p95 ${ms(p95(zoom.frames))} over ${zoom.frames.length} frames; committed ${ms(zoom.commitOut)} after the last step out, ${ms(zoom.commitIn)} after the last step in`);
    }
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('heading', { name: 'Files' }).waitFor();
  }
  const budget = 16.7;
  for (const kind of ['one', 'group']) {
    const bigP95 = figures[`Big ${kind}`];
    const smallP95 = figures[`Small ${kind}`];
    console.log(`drag ${kind}: p95 ${ms(bigP95)} ${bigP95 <= budget ? 'within' : 'over'} the ${budget} ms budget; ${(bigP95 / smallP95).toFixed(2)}× the nearly empty canvas`);
  }
} finally {
  await browser.close();
  await double.close();
}
