// The open benchmark's desktop road: the same workspaces opened to an interactive canvas in
// the real client under Xvfb, its workspaces on disk. The workspaces are made through the
// client's own commands before the Fennick area first opens; each open is a real press on
// the workspace's entry and then on a panel in view, timed inside the page from the press on
// the entry until the toolbar's status names the selection.
//   tests/desktop/run-flow.sh bench/canvas/open-desktop.ts   (BENCH_ROUNDS=5, BENCH_ONLY=Big,Huge)
import { resolve } from 'node:path';
import { By, Origin, type WebDriver } from 'selenium-webdriver';
import { xpathLiteral } from '../../tests/desktop/controls.ts';
import { Desktop, root } from '../../tests/desktop/desktop.ts';
import { openArea, register } from '../../tests/desktop/frame.ts';
import { cases, PANEL_IN_VIEW, resultLine, SELECTED_STATUS, small } from './openCases.ts';
import type { GeneratedWorkspace } from './workspaces.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: open-desktop.ts <quorlen_smoke> [build dir]');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);

/** The workspace as the client's commands make it: titles, and its document with each panel's place in the list for its id. */
function recipe(name: string, { objects, document }: GeneratedWorkspace) {
  const place = new Map(objects.map((o, i) => [o.id, `@o${i}`]));
  const text = JSON.stringify({
    ...document,
    placements: document.placements.map((p) => ({ ...p, objectId: place.get(p.objectId) })),
    elements: document.elements.map((e) => (e.parentObjectId === undefined ? e : { ...e, parentObjectId: place.get(e.parentObjectId) })),
  });
  return { name, titles: objects.map((o) => o.title), text };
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
})().then(() => done(null), (e) => done(String(e)));`;

// Records, inside the page, the press on the entry, the first frame a panel is in view and the
// first frame its selection shows.
const WATCH = `const watch = { start: null, panel: null, end: null };
window.__openWatch = watch;
addEventListener('pointerdown', () => { watch.start ??= performance.now(); }, { capture: true, once: true });
const frame = () => {
  if (watch.start !== null && watch.panel === null) watch.panel = ${PANEL_IN_VIEW};
  if (watch.panel !== null && ${SELECTED_STATUS}) { watch.end = performance.now(); return; }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);`;

const waitFor = (what: 'panel' | 'end') => `const done = arguments[arguments.length - 1];
const poll = () => (window.__openWatch.${what} !== null ? done(window.__openWatch) : requestAnimationFrame(poll));
poll();`;

type Watch = { start: number; panel: { x: number; y: number }; end: number };

async function openToInteractive(driver: WebDriver, name: string): Promise<number> {
  const entry = await driver.findElement(By.xpath(`//nav[@aria-label='Workspace files']//button[.//span[@class='name' and text()=${xpathLiteral(`${name}.qkw`)}]]`));
  await driver.executeScript(WATCH);
  await driver.actions().move({ origin: entry }).click().perform();
  const { panel } = (await driver.executeAsyncScript(waitFor('panel'))) as Watch;
  await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(panel.x), y: Math.round(panel.y) }).click().perform();
  const watch = (await driver.executeAsyncScript(waitFor('end'))) as Watch;
  await driver.sleep(300);
  await driver.findElement(By.xpath("//button[normalize-space()='Back']")).click();
  await driver.findElement(By.xpath("//h3[normalize-space()='Files']"));
  await driver.sleep(300);
  return watch.end - watch.start;
}

const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'bench-canvas-open' });
try {
  const driver = await desktop.launch();
  await register(driver, { username: 'Bench_open', password: 'desktop pass 1' });
  await driver.manage().setTimeouts({ script: 600_000, implicit: 180_000 });
  const chosen = cases.filter(({ name }) => !process.env.BENCH_ONLY || process.env.BENCH_ONLY.split(',').includes(name));
  const made = await driver.executeAsyncScript(MAKE, [recipe('Small', small), ...chosen.map(({ name, subject }) => recipe(name, subject))]);
  if (made !== null) throw new Error(`the workspaces could not be made: ${made}`);
  await openArea(driver, 'Fennick');
  for (const { name, subject, goal } of chosen) {
    const times: Record<string, number[]> = { Small: [], [name]: [] };
    const first: Record<string, number> = {};
    for (let round = -1; round < ROUNDS; round += 1) {
      for (const which of ['Small', name]) {
        const t = await openToInteractive(driver, which);
        if (round >= 0) times[which].push(t);
        else first[which] = t;
      }
    }
    console.log(`desktop client: ${resultLine(name, subject, goal, times, first)}`);
  }
  await desktop.quit();
} finally {
  await desktop.close();
}
