// Opening a big workspace to an interactive canvas, in Debian's Chromium against the service
// double: 200 panels with 2,000 cards and text blocks, and 200 panels with 20,000 elements
// (cards, text blocks, arrows), each against a workspace of ten panels in the same run.
//
// "Interactive canvas": from the press on the workspace's entry in Files until the canvas is
// drawn at its camera and a press on a panel in the view has selected it (or what lies over
// it), as the toolbar's status shows. The press is made as soon as the panel is there, so a
// busy page answers it late.
//   npm run build && npx tsx bench/canvas/open.ts   (BENCH_ROUNDS=5 by default; medians)
// BENCH_PRESSES=1 also presses the panel eight more times in each open once every element of
// the window has arrived, and prints how long the page took to handle each press.
import { existsSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from '../../tests/e2e/chromium.ts';
import { cases, PANEL_IN_VIEW, resultLine, SELECTED_STATUS, small } from './openCases.ts';
import { libraryText } from './workspaces.ts';

const root = resolve(import.meta.dirname, '../..');
// BENCH_DIST serves another build of the front end (say, the one before a change).
const staticDir = resolve(process.env.BENCH_DIST ?? resolve(root, 'frontend/dist'));
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
if (!existsSync(resolve(staticDir, 'index.html'))) throw new Error('Build the front end first: npm run build');

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);

async function openToInteractive(page: Page, name: string): Promise<number> {
  // The entry is found before the clock starts: finding by role scans the whole page, and
  // the timing is the client's, not the test driver's.
  const entry = page.getByRole('button', { name: new RegExp(`^${name}\\.qkw`) }).first();
  await entry.waitFor({ timeout: 180_000 });
  const box = (await entry.boundingBox())!;
  const started = performance.now();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const handle = await page.waitForFunction(PANEL_IN_VIEW, undefined, { polling: 'raf', timeout: 180_000 });
  const target = (await handle.jsonValue()) as { x: number; y: number; id: string };
  await page.mouse.click(target.x, target.y);
  await page.waitForFunction(SELECTED_STATUS, undefined, { polling: 'raf', timeout: 180_000 });
  const elapsed = performance.now() - started;
  if (process.env.BENCH_PRESSES) console.log(`${name}: ${await laterPresses(page, target)}`);
  if (process.env.BENCH_COUNT) {
    console.log(name, await page.evaluate(() => ({
      page: document.querySelectorAll('*').length,
      canvas: document.querySelector('.viewport')?.querySelectorAll('*').length,
      panels: document.querySelectorAll('.viewport section[data-panel-id]').length,
      elements: document.querySelectorAll('.viewport [data-element-id]').length,
    })));
  }
  await page.waitForTimeout(300);
  await page.getByRole('button', { name: 'Back' }).click();
  await page.getByRole('heading', { name: 'Files' }).waitFor();
  await page.waitForTimeout(300);
  return elapsed;
}

/**
 * Presses on the same panel once the window's elements have all arrived, each press followed
 * by Escape, and gives the page's own handling of each pointer-down (the event timing's
 * processing time, of the presses the browser reports: those 16 ms and longer to their frame).
 */
async function laterPresses(page: Page, target: { x: number; y: number }): Promise<string> {
  await page.waitForTimeout(2500);
  // Passed as text: the page must not see the helpers the TypeScript loader adds to functions.
  await page.evaluate(`(() => {
    window.benchPresses = [];
    window.benchObserver?.disconnect();
    window.benchObserver = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === 'pointerdown') window.benchPresses.push(Math.round(e.processingEnd - e.processingStart));
    });
    window.benchObserver.observe({ type: 'event', durationThreshold: 16 });
  })()`);
  for (let i = 0; i < 8; i += 1) {
    await page.mouse.click(target.x, target.y);
    await page.waitForTimeout(150);
    await page.keyboard.press('Escape');
    await page.waitForTimeout(150);
  }
  const drawn = await page.evaluate(() => document.querySelectorAll('.viewport [data-element-id]').length);
  const times = ((await page.evaluate('window.benchPresses')) as number[]).sort((a, b) => a - b);
  return `${drawn} elements drawn, pointer-down handled in ${times.join(', ')} ms (median ${times.length ? times[Math.floor(times.length / 2)] : '–'})`;
}

async function profiled(page: Page, name: string): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.start');
  await openToInteractive(page, name);
  const { profile } = (await cdp.send('Profiler.stop')) as { profile: { nodes: { id: number; callFrame: { functionName: string; url: string; lineNumber: number } }[]; samples: number[] } };
  // BENCH_PROFILE=some.cpuprofile also keeps the whole profile, for DevTools' Performance panel.
  if (process.env.BENCH_PROFILE?.endsWith('.cpuprofile')) writeFileSync(process.env.BENCH_PROFILE, JSON.stringify(profile));
  const self = new Map<string, number>();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  for (const id of profile.samples) {
    const f = byId.get(id)!.callFrame;
    const key = `${f.functionName || '(anon)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + 1);
  }
  console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 30).map(([k, v]) => `${v} ${k}`).join('\n'));
}

interface TraceEvent {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  pid: number;
  tid: number;
  args?: { name?: string; data?: { type?: string } };
}

/**
 * Traces one more warm open of the big workspace and prints the main thread's tasks of 4 ms
 * and more from the press on the entry to the selection, each with its larger steps (script,
 * style, layout, paint, garbage collection), so what delays the first frame and the answer to
 * the press shows in order.
 */
async function traced(page: Page, name: string): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  const events: TraceEvent[] = [];
  cdp.on('Tracing.dataCollected', (e: { value: TraceEvent[] }) => events.push(...e.value));
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,v8.execute,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.start');
  await openToInteractive(page, name);
  const { profile } = await cdp.send('Profiler.stop');
  const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.end');
  await complete;
  // BENCH_TRACE=some.json also keeps the trace's events and a profile on the same clock.
  if (process.env.BENCH_TRACE?.endsWith('.json')) writeFileSync(process.env.BENCH_TRACE, JSON.stringify({ events, profile }));
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && events.some((d) => d.pid === e.pid && d.name === 'EventDispatch' && d.args?.data?.type === 'pointerdown'));
  if (!main) return void console.log('trace: no main thread with a press found');
  const own = events.filter((e) => e.pid === main.pid && e.tid === main.tid && e.ph === 'X' && e.dur !== undefined).sort((a, b) => a.ts - b.ts);
  const presses = own.filter((e) => e.name === 'EventDispatch' && e.args?.data?.type === 'pointerdown').map((e) => e.ts);
  const [start] = presses;
  const tasks = own.filter((e) => e.name === 'RunTask' && e.ts + e.dur! >= start);
  const at = (ts: number) => `${((ts - start) / 1000).toFixed(0).padStart(5)} ms`;
  console.log(`trace of ${name}: presses at ${presses.map(at).join(', ')}`);
  let shown = 0;
  for (const task of tasks) {
    if (task.dur! < 4000 || shown > 80) continue;
    shown += 1;
    const end = task.ts + task.dur!;
    const steps = new Map<string, number>();
    // Direct steps only: a step inside another is counted in its outer one.
    let reach = 0;
    for (const e of own) {
      if (e.ts < task.ts || e === task) continue;
      if (e.ts >= end) break;
      if (e.ts < reach) continue;
      reach = e.ts + e.dur!;
      steps.set(e.name, (steps.get(e.name) ?? 0) + e.dur! / 1000);
    }
    const parts = [...steps].sort((a, b) => b[1] - a[1]).filter(([, v]) => v >= 1).map(([k, v]) => `${k} ${v.toFixed(0)}`);
    console.log(`${at(task.ts)} task ${(task.dur! / 1000).toFixed(0)} ms: ${parts.join(', ')}`);
  }
}

async function signIn(page: Page, url: string, user: string): Promise<void> {
  await page.goto(url);
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill(user);
  await page.getByLabel('Password', { exact: true }).fill('correct horse 1');
  await page.getByLabel('Confirm password').fill('correct horse 1');
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
  await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click();
}

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  for (const [index, { name, subject, goal }] of cases.entries()) {
    if (process.env.BENCH_ONLY && !process.env.BENCH_ONLY.split(',').includes(name)) continue;
    // One page per case: the browser library of one origin holds a few megabytes at most.
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1440, height: 900 } });
    await context.addInitScript((text) => {
      if (!localStorage.getItem('quorlen.workspace-library.v1')) localStorage.setItem('quorlen.workspace-library.v1', text);
    }, libraryText([{ name: 'Small', ...small }, { name, ...subject }]));
    const page = await context.newPage();
    await signIn(page, double.url, `Open_bench_${index}`);
    const times: Record<string, number[]> = { Small: [], [name]: [] };
    const first: Record<string, number> = {};
    // The first open of each warms the page's code up and is not counted.
    for (let round = -1; round < ROUNDS; round += 1) {
      for (const which of ['Small', name]) {
        const t = await openToInteractive(page, which);
        if (round >= 0) times[which].push(t);
        else first[which] = t;
      }
      // BENCH_PROFILE=1 prints the busiest functions of one more open of the big workspace,
      // warm as the counted ones are.
      if (round === -1 && process.env.BENCH_PROFILE) await profiled(page, name);
      // BENCH_TRACE=1 prints the main thread's longer tasks of one more warm open.
      if (round === -1 && process.env.BENCH_TRACE) await traced(page, name);
    }
    console.log(resultLine(name, subject, goal, times, first));
    await context.close();
  }
} finally {
  await browser.close();
  await double.close();
}
