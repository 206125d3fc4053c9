// Arrow figures in Debian's Chromium against the service double: frame times while one card
// with 300 arrows attached to it is dragged, against the same drag with no arrows, and in Node
// the cost of resolving and drawing the 300 arrows once.
//   npx tsx bench/canvas/arrows.ts
import { randomUUID } from 'node:crypto';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';
import { ArrowGeometry, arrowBounds, arrowPath } from '../../frontend/fennick/canvas/arrows/arrowGeometry.ts';
import type { ArrowElement, CanvasDocument, CardElement } from '../../frontend/fennick/document/types.ts';

const root = resolve(import.meta.dirname, '../..');
const staticDir = resolve(root, 'frontend/dist');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
if (!existsSync(resolve(staticDir, 'index.html'))) throw new Error('Build the front end first: npm run build');

const ARROWS = 300;
const centre = { x: 24_000, y: 16_000 };

/** One card at the world centre; with arrows, 300 of them from a ring around it to its sides. */
function generate(arrows: number): CanvasDocument {
  const card: CardElement = { type: 'rectangle', id: randomUUID(), fill: '#dcece5', stroke: '#397565', radius: 10, strokeWidth: 2, x: centre.x - 60, y: centre.y - 40, width: 120, height: 80 };
  const list: ArrowElement[] = [];
  for (let i = 0; i < arrows; i += 1) {
    const angle = (i / arrows) * Math.PI * 2;
    const start = { x: Math.round(centre.x + Math.cos(angle) * 420), y: Math.round(centre.y + Math.sin(angle) * 300) };
    const side = Math.abs(Math.cos(angle)) > 0.6 ? (Math.cos(angle) > 0 ? 'right' : 'left') : Math.sin(angle) > 0 ? 'bottom' : 'top';
    const offset = (i % 10) / 10 + 0.05;
    const end = side === 'left' || side === 'right' ? { x: side === 'left' ? card.x : card.x + card.width, y: card.y + card.height * offset } : { x: card.x + card.width * offset, y: side === 'top' ? card.y : card.y + card.height };
    list.push({
      type: 'arrow',
      id: randomUUID(),
      controlPoints: [{ x: (start.x + end.x) / 2 + (i % 2 ? 20 : -20), y: (start.y + end.y) / 2 }],
      startX: start.x,
      startY: start.y,
      endX: end.x,
      endY: end.y,
      headMode: 'end',
      lineStyle: i % 3 === 0 ? 'dashed' : 'solid',
      stroke: '#397565',
      strokeWidth: 2.5,
      x: Math.min(start.x, end.x),
      y: Math.min(start.y, end.y),
      width: Math.max(1, Math.abs(end.x - start.x)),
      height: Math.max(1, Math.abs(end.y - start.y)),
      endAttachment: { offset, side, elementId: card.id },
    });
  }
  return { elements: [card, ...list], placements: [], version: 1 };
}

const p95 = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] ?? 0;
};
const ms = (n: number) => `${n.toFixed(1)} ms`;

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

async function dragCard(page: Page): Promise<number[]> {
  const card = page.locator('.world-layer [data-element-id][aria-label="Card"]').first();
  const box = (await card.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.evaluate(RECORD_FRAMES);
  for (let i = 1; i <= 90; i += 1) {
    await page.mouse.move(box.x + box.width / 2 + i * 2, box.y + box.height / 2 + i);
    await page.waitForTimeout(8);
  }
  const frames = await page.evaluate(() => {
    const w = window as unknown as { __frames: number[]; __recording: boolean };
    w.__recording = false;
    return w.__frames.slice(1);
  });
  await page.mouse.up();
  await page.waitForTimeout(400);
  return frames;
}

// ---- Node: one resolve and draw of every arrow

{
  const document = generate(ARROWS);
  const runs = 50;
  let length = 0;
  let t = 0;
  // The first ten passes warm the engine up and are not counted.
  for (let r = -10; r < runs; r += 1) {
    if (r === 0) t = performance.now();
    const geometry = new ArrowGeometry(document);
    for (const e of document.elements) {
      if (e.type !== 'arrow') continue;
      const points = geometry.points(e);
      length += arrowPath(points).length + arrowBounds(points).width;
    }
  }
  console.log(`resolve and path ${ARROWS} arrows: ${ms((performance.now() - t) / runs)} per pass (${length > 0 ? 'ok' : 'empty'})`);
}

// ---- Chromium: the drag with and without arrows

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1440, height: 900 } });
  const library = JSON.stringify({
    version: 1,
    workspaces: [
      ['Arrows', generate(ARROWS)],
      ['Plain', generate(0)],
    ].map(([name, document], i) => ({
      createdAtUnixMs: 1_700_000_000_000 + i,
      canvasDocument: document,
      id: randomUUID(),
      name,
      objects: [],
      path: `localstorage://Quorlen/${name as string}.qkw`,
      warnings: [],
    })),
  });
  await context.addInitScript((text) => {
    if (!localStorage.getItem('quorlen.workspace-library.v1')) localStorage.setItem('quorlen.workspace-library.v1', text);
  }, library);
  const page = await context.newPage();
  await page.goto(double.url);
  if (process.env.BENCH_CSS) await page.addStyleTag({ content: process.env.BENCH_CSS });
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill('Arrow_bench');
  await page.getByLabel('Password', { exact: true }).fill('correct horse 1');
  await page.getByLabel('Confirm password').fill('correct horse 1');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
  await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click();

  const figures: Record<string, number> = {};
  for (const name of ['Plain', 'Arrows']) {
    await page.getByRole('button', { name: new RegExp(`^${name}\\.qkw`) }).first().click();
    await page.getByRole('toolbar', { name: 'Canvas tools' }).waitFor();
    await page.waitForFunction((n) => document.querySelectorAll('g.arrow').length === n, name === 'Arrows' ? ARROWS : 0);
    await page.waitForTimeout(500);
    // BENCH_PROFILE=1 prints the busiest functions of the arrow drag, BENCH_TRACE=1 the
    // busiest rendering steps, BENCH_CSS adds a style sheet (to switch parts of the drawing off).
    const cdp = process.env.BENCH_PROFILE && name === 'Arrows' ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.start');
    }
    const trace: { name: string; dur?: number; ph: string }[] = [];
    const tracer = process.env.BENCH_TRACE && name === 'Arrows' ? await page.context().newCDPSession(page) : null;
    if (tracer) {
      tracer.on('Tracing.dataCollected', (e: { value: typeof trace }) => trace.push(...e.value));
      await tracer.send('Tracing.start', { categories: 'devtools.timeline,blink', transferMode: 'ReportEvents' });
    }
    const frames = await dragCard(page);
    if (tracer) {
      const done = new Promise((r) => tracer.once('Tracing.tracingComplete', r));
      await tracer.send('Tracing.end');
      await done;
      const sums = new Map<string, number>();
      for (const e of trace) if (e.ph === 'X' && e.dur) sums.set(e.name, (sums.get(e.name) ?? 0) + e.dur / 1000);
      console.log([...sums].sort((a, b) => b[1] - a[1]).slice(0, 20).map(([k, v]) => `${v.toFixed(0)} ms ${k}`).join('\n'));
    }
    if (cdp) {
      const { profile } = (await cdp.send('Profiler.stop')) as { profile: { nodes: { id: number; callFrame: { functionName: string; url: string; lineNumber: number } }[]; samples: number[] } };
      const self = new Map<string, number>();
      const byId = new Map(profile.nodes.map((n) => [n.id, n]));
      for (const id of profile.samples) {
        const f = byId.get(id)!.callFrame;
        const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
        self.set(key, (self.get(key) ?? 0) + 1);
      }
      console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${v} ${k}`).join('\n'));
    }
    figures[name] = p95(frames);
    console.log(`${name}: drag the card p95 ${ms(p95(frames))} over ${frames.length} frames`);
    await page.getByRole('button', { name: 'Back' }).click();
  }
  const budget = 16.7;
  console.log(
    `drag with ${ARROWS} attached arrows: p95 ${ms(figures.Arrows)} ${figures.Arrows <= budget ? 'within' : 'over'} the ${budget} ms budget; ${(figures.Arrows / figures.Plain).toFixed(2)}× the same drag without arrows`,
  );
} finally {
  await browser.close();
  await double.close();
}
