// The open benchmark's desktop road: the same workspaces opened to an interactive canvas in
// the real client under Xvfb, its workspaces on disk. The workspaces are made through the
// client's own commands, and the client is started again to find them; each open is a real press on
// the workspace's entry in Files and then on a panel in view, timed inside the page from the
// press on the entry until the toolbar's status names the selection.
//
// A canvas document on disk holds at most 4 MiB, and the 20,000-element workspace of the
// Chromium road is 4.4 MB, so here its element ids are short and its text blocks hold three
// words instead of six: the same elements, panels, places and arrows, under the limit.
//   tests/desktop/run-flow.sh bench/canvas/open-desktop.ts   (BENCH_ROUNDS=5, BENCH_ONLY=Big,Huge)
import { resolve } from 'node:path';
import { Origin, type WebDriver } from 'selenium-webdriver';
import { click, control } from '../../tests/desktop/controls.ts';
import { Desktop, root } from '../../tests/desktop/desktop.ts';
import { openArea, register, signedInAt } from '../../tests/desktop/frame.ts';
import { cases, median, ms, PANEL_IN_VIEW, resultLine, SELECTED_STATUS, small } from './openCases.ts';
import type { GeneratedWorkspace } from './workspaces.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: open-desktop.ts <quorlen_smoke> [build dir]');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const LIMIT = 4 * 1024 * 1024;

/** The workspace with short element ids and three-word text blocks (arrows keep their ends). */
export function compact({ objects, document }: GeneratedWorkspace): GeneratedWorkspace {
  const ids = new Map<string, string>();
  const short = (id: string) => {
    let s = ids.get(id);
    if (s === undefined) ids.set(id, (s = `e${ids.size.toString(36)}`));
    return s;
  };
  const elements = document.elements.map((e) => {
    const out = { ...e, id: short(e.id) };
    if (out.type === 'text') out.html = `${out.html.split(' ').slice(0, 3).join(' ').replace(/<\/p>$/, '')}</p>`;
    if (out.type === 'arrow' && out.endAttachment?.elementId !== undefined) out.endAttachment = { ...out.endAttachment, elementId: short(out.endAttachment.elementId) };
    return out;
  });
  return { objects, document: { ...document, elements } };
}

/** The workspace as the client's commands make it: titles, and its document with each panel's place in the list for its id. */
function recipe(name: string, { objects, document }: GeneratedWorkspace) {
  const place = new Map(objects.map((o, i) => [o.id, `@o${i}`]));
  const text = JSON.stringify({
    ...document,
    placements: document.placements.map((p) => ({ ...p, objectId: place.get(p.objectId) })),
    elements: document.elements.map((e) => (e.parentObjectId === undefined ? e : { ...e, parentObjectId: place.get(e.parentObjectId) })),
  });
  // Each "@oN" becomes a 36-character object id in the page.
  const size = Buffer.byteLength(text) + (text.match(/"@o\d+"/g) ?? []).reduce((sum, mark) => sum + 38 - mark.length, 0);
  if (size > LIMIT) throw new Error(`${name}'s canvas document would be ${size} bytes, over the ${LIMIT} a workspace holds`);
  return { name, titles: objects.map((o) => o.title), text, size };
}

const MAKE = `const [recipes, done] = arguments;
(async () => {
  const bridge = window.__QUORLEN__;
  for (const { name, titles, text } of recipes) {
    const workspace = await bridge.invoke('create_workspace', { name }, {});
    const ids = [];
    for (const title of titles) ids.push((await bridge.invoke('create_object', { workspaceId: workspace.id, title }, {})).id);
    const documentJson = text.replace(/"@o(\\d+)"/g, (_, i) => JSON.stringify(ids[Number(i)]));
    await bridge.invoke('save_canvas_document', { documentJson, workspaceId: workspace.id }, {});
  }
})().then(() => done(null), (e) => done(String(e?.message ?? e)));`;

// Records, inside the page, the presses, the first frame a panel is in view and the first
// frame its selection shows.
const WATCH = `const watch = { presses: [], panel: null, panelAt: null, end: null };
window.__openWatch = watch;
addEventListener('pointerdown', () => { if (watch.presses.length < 2) watch.presses.push(performance.now()); }, { capture: true });
const frame = () => {
  if (watch.presses.length > 0 && watch.panel === null) {
    watch.panel = ${PANEL_IN_VIEW};
    if (watch.panel !== null) watch.panelAt = performance.now();
  }
  if (watch.presses.length > 1 && ${SELECTED_STATUS}) { watch.end = performance.now(); return; }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);`;

const waitFor = (what: 'panel' | 'end') => `const done = arguments[arguments.length - 1];
const poll = () => (window.__openWatch.${what} !== null ? done(window.__openWatch) : requestAnimationFrame(poll));
poll();`;

type Watch = { presses: number[]; panel: { x: number; y: number }; panelAt: number; end: number };

/**
 * One open, timed from the press on the entry until the selection shows (`whole`, the
 * Chromium road's measure), and the page's own part of it (`page`): to the first frame with a
 * panel in view, plus from the press on the panel to its selection. The gap between is the
 * driver's turn, which WebDriver takes far longer over than the browser's own protocol.
 */
async function openToInteractive(driver: WebDriver, name: string): Promise<{ whole: number; page: number; toPanel: number }> {
  // Found before the clock starts, by its name as a user reads it, as the flows find it.
  const entry = await control(driver, 'button', `${name}.qkw Workspace file`, 180_000).catch(async (failure: unknown) => {
    console.log(`what the window showed: ${await desktop.screenshot(`bench-canvas-open-${name}`)}`);
    throw failure;
  });
  await driver.executeScript(WATCH);
  await driver.actions().move({ origin: entry }).click().perform();
  const { panel } = (await driver.executeAsyncScript(waitFor('panel'))) as Watch;
  await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(panel.x), y: Math.round(panel.y) }).click().perform();
  const watch = (await driver.executeAsyncScript(waitFor('end'))) as Watch;
  await driver.sleep(300);
  await click(driver, await control(driver, 'button', 'Back'));
  await control(driver, 'heading', 'Files', 180_000);
  await driver.sleep(300);
  const [entryPress, panelPress] = watch.presses;
  const toPanel = watch.panelAt - entryPress;
  return { whole: watch.end - entryPress, page: toPanel + (watch.end - panelPress), toPanel };
}

const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'bench-canvas-open' });
try {
  let driver = await desktop.launch();
  await register(driver, { username: 'Bench_open', password: 'desktop pass 1' });
  await driver.manage().setTimeouts({ script: 600_000 });
  const chosen = cases
    .filter(({ name }) => !process.env.BENCH_ONLY || process.env.BENCH_ONLY.split(',').includes(name))
    .map((c) => ({ ...c, subject: compact(c.subject) }));
  const recipes = [recipe('Small', small), ...chosen.map(({ name, subject }) => recipe(name, subject))];
  for (const r of recipes) console.log(`${r.name}: canvas document of ${r.size.toLocaleString('en')} bytes`);
  const made = await driver.executeAsyncScript(MAKE, recipes);
  if (made !== null) throw new Error(`the workspaces could not be made: ${made}`);
  // The signed-in frame lists the library when it starts, before the commands above made the
  // workspaces; a start after them lists them, as a user finds them the next day.
  await desktop.quit();
  driver = await desktop.launch();
  await signedInAt(driver);
  await driver.manage().setTimeouts({ script: 600_000 });
  await openArea(driver, 'Fennick');
  for (const { name, subject, goal } of chosen) {
    const times: Record<string, number[]> = { Small: [], [name]: [] };
    const own: Record<string, number[]> = { Small: [], [name]: [] };
    const toPanel: Record<string, number[]> = { Small: [], [name]: [] };
    const first: Record<string, number> = {};
    // The first open of each warms the page's code up and is not counted.
    for (let round = -1; round < ROUNDS; round += 1) {
      for (const which of ['Small', name]) {
        const t = await openToInteractive(driver, which);
        if (round < 0) {
          first[which] = t.whole;
          continue;
        }
        times[which].push(t.whole);
        own[which].push(t.page);
        toPanel[which].push(t.toPanel);
      }
    }
    console.log(`desktop client: ${resultLine(name, subject, goal, times, first)}`);
    console.log(`  the page's own part: ${resultLine(name, subject, goal, own)}`);
    console.log(`  of it, the press on the entry to the first frame with a panel in view: ${name} ${ms(median(toPanel[name]))}, 10 panels ${ms(median(toPanel.Small))}`);
  }
  await desktop.quit();
} finally {
  await desktop.close();
}
