// The knowledge editor's canvas in browser mode against the service double: panels placed
// from "New Panel", cards and text drawn and typed, panels moved and resized by keys and by
// pointer, zoom, search, the context menus with their confirmation, undo and redo, the
// Contents tree's rename and delete, and everything back after a reload. Screenshots go to
// artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { chooseFromMenu, focusedName, launchChromium } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';
import { layoutFaults } from '../fennickLayout.ts';


const PASSWORD = 'correct horse 1';
const LIBRARY_KEY = 'quorlen.workspace-library.v1';
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `canvas-${name}.png`) });

async function register(page: Page, user: string): Promise<void> {
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill(user);
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByLabel('Confirm password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
}

async function openFennick(page: Page): Promise<void> {
  await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click();
  await page.getByRole('heading', { name: 'Editor' }).waitFor();
}

const announcement = (page: Page) => page.getByTestId('canvas-announcement');
const said = async (page: Page, text: string) => {
  await page.waitForFunction((t) => document.querySelector('[data-testid="canvas-announcement"]')?.textContent === t, text, { timeout: 4000 }).catch(async () => {
    assert.equal(await announcement(page).textContent(), text);
  });
};

/** The stored canvas document of the one workspace in the browser library. */
async function storedCanvas(page: Page): Promise<{ elements: Record<string, unknown>[]; placements: Record<string, unknown>[] }> {
  const text = await page.evaluate((key) => localStorage.getItem(key), LIBRARY_KEY);
  const library = JSON.parse(text ?? '{}') as { workspaces?: { canvas?: string; canvasDocument?: unknown }[] };
  const ws = library.workspaces?.[0] as Record<string, unknown> | undefined;
  const canvas = ws?.canvas ?? ws?.canvasDocument;
  return (typeof canvas === 'string' ? JSON.parse(canvas) : canvas) as never;
}

const panelBox = async (page: Page, title: string) => {
  const box = await page.locator('section[data-panel-id]', { has: page.getByText(title, { exact: true }) }).boundingBox();
  assert.ok(box, `panel ${title} is shown`);
  return box;
};

// Passed as text: the page must not see the helpers the TypeScript loader adds to functions.
// Pans 24 pixels right and 10 down a frame for 120 frames and lists the cards in view that
// were not drawn at a frame.
const PAN_CHECK = `(all) => new Promise((done) => {
  const v = document.querySelector('.viewport');
  const found = [];
  let frames = 0;
  function tick() {
    const left = v.scrollLeft;
    const top = v.scrollTop;
    for (const c of all) {
      const seen = c.x <= left + v.clientWidth && c.x + 100 >= left && c.y <= top + v.clientHeight && c.y + 44 >= top;
      if (seen && !document.querySelector('[data-element-id="' + c.id + '"]')) found.push(c.id + ' at frame ' + frames);
    }
    if (++frames > 120) return done(found);
    v.scrollLeft += 24;
    v.scrollTop += 10;
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
})`;

const zoomLabel = (page: Page) => page.getByRole('toolbar', { name: 'Canvas tools' }).getByRole('button', { name: /^Reset zoom, currently/ }).getAttribute('aria-label');


const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // The canvas's code comes on its own; until it arrives the library still works.
  const canvasCode = '**/assets/canvasViews-*.js';
  await page.route(canvasCode, (route) => route.abort());
  await page.goto(double.url);
  await register(page, 'Canvas_e2e');
  await openFennick(page);
  const toolbar = page.getByRole('toolbar', { name: 'Canvas tools' });
  const viewport = page.getByRole('region', { name: 'Canvas' });

  await step('a new workspace opens an empty canvas with its toolbar', async () => {
    await page.getByRole('button', { name: 'Create Workspace' }).click();
    await page.getByRole('dialog', { name: 'Create workspace' }).getByLabel('Workspace name').fill('Atlas');
    await page.getByRole('dialog', { name: 'Create workspace' }).getByRole('button', { name: 'Create workspace' }).click();
    const failure = page.getByRole('alert').filter({ hasText: 'Canvas could not be loaded. Check the connection or the installation, then try again.' });
    await failure.waitFor();
    await page.screenshot({ path: resolve(artifacts, 'canvas-load-failed-1440.png') });
    await page.unroute(canvasCode);
    await page.getByRole('button', { name: 'Try again' }).click();
    await failure.waitFor({ state: 'detached' });
    await toolbar.waitFor();
    await page.getByText('Build your knowledge canvas').waitFor();
    for (const name of ['Select tool', 'Card tool', 'Arrow tool', 'Text tool']) {
      await toolbar.getByRole('button', { name, exact: true }).waitFor();
    }
    assert.equal(await toolbar.getByRole('button', { name: 'Select tool' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await toolbar.getByRole('button', { name: 'Add media' }).isDisabled(), false);
    assert.equal(await zoomLabel(page), 'Reset zoom, currently 100%');
    await toolbar.getByText('0 placed').waitFor();
  });

  await step('"New Panel" places the panel at the visible centre and focuses "New Panel"', async () => {
    await page.getByRole('button', { name: 'New Panel' }).click();
    const dialog = page.getByRole('dialog', { name: 'Create panel' });
    await dialog.getByLabel('Panel title').fill('Research');
    await dialog.getByRole('button', { name: 'Create panel' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Research, Panel. Drag or use arrow keys to move.' }).waitFor();
    assert.equal(await focusedName(page), 'New Panel');
    // The view opens on the world centre; half a pixel of view height may round either way.
    const text = (await announcement(page).textContent()) ?? '';
    const at = /^Research added to the canvas at (\d+), (\d+)\.$/.exec(text);
    assert.ok(at, text);
    assert.ok(Math.abs(Number(at[1]) - 23_820) <= 1 && Math.abs(Number(at[2]) - 15_857) <= 1, text);
    const box = await panelBox(page, 'Research');
    const view = (await viewport.boundingBox())!;
    assert.ok(Math.abs(box.x + box.width / 2 - (view.x + view.width / 2)) < 2 && Math.abs(box.y + box.height / 2 - (view.y + view.height / 2)) < 2, 'the panel is centred in the view');
  });

  await step('the Card tool draws a card in the panel; a click makes a 140 × 90 card', async () => {
    const box = await panelBox(page, 'Research');
    await toolbar.getByRole('button', { name: 'Card tool' }).click();
    await page.mouse.move(box.x + 20, box.y + 70);
    await page.mouse.down();
    await page.mouse.move(box.x + 120, box.y + 130, { steps: 4 });
    await page.mouse.move(box.x + 220, box.y + 170, { steps: 4 });
    await page.mouse.up();
    await said(page, 'Card added attached to panel.');
    assert.equal(await toolbar.getByRole('button', { name: 'Select tool' }).getAttribute('aria-pressed'), 'true');
    const view = (await viewport.boundingBox())!;
    await toolbar.getByRole('button', { name: 'Card tool' }).click();
    await page.mouse.click(view.x + 160, view.y + 160);
    await said(page, 'Card added on canvas.');
    const doc = await storedCanvas(page);
    const cards = doc.elements.filter((e) => e.type === 'rectangle');
    assert.equal(cards.length, 2);
    assert.deepEqual([cards[0].width, cards[0].height, cards[0].parentObjectId !== undefined], [200, 100, true]);
    assert.deepEqual([cards[1].width, cards[1].height], [140, 90]);
  });

  await step('the click card resized by dragging its handle', async () => {
    const card = page.locator('.world-layer [data-element-id][aria-label="Card"]').first();
    const box = (await card.boundingBox())!;
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    const handle = card.getByRole('button', { name: 'Resize card' });
    const grip = (await handle.boundingBox())!;
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(grip.x + grip.width / 2 + 30, grip.y + grip.height / 2 + 15, { steps: 4 });
    await page.mouse.move(grip.x + grip.width / 2 + 60, grip.y + grip.height / 2 + 30, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction(() => {
      const el = document.querySelector<HTMLElement>('.world-layer [data-element-id][aria-label="Card"]');
      return el?.style.width === '200px' && el.style.height === '120px';
    });
    const stored = (await storedCanvas(page)).elements.filter((e) => e.type === 'rectangle' && e.parentObjectId === undefined);
    assert.deepEqual(stored.map((e) => [e.width, e.height]), [[200, 120]]);
    await page.mouse.click(1, 1);
  });

  await step('a text block made inside the card is typed, saved and held by the card', async () => {
    // With the Text tool a card on the canvas opens its label, made now over the card's box.
    const card = page.locator('.world-layer [data-element-id][aria-label="Card"]').first();
    const box = (await card.boundingBox())!;
    await toolbar.getByRole('button', { name: 'Text tool' }).click();
    await toolbar.getByText('Click anywhere to add text').waitFor();
    await page.mouse.click(box.x + 30, box.y + 30);
    await said(page, 'Text added. Start typing.');
    const editor = page.getByRole('textbox', { name: 'Text' });
    await editor.waitFor();
    await page.keyboard.type('Card notes on glaciers');
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.body.textContent?.includes('Card notes on glaciers'));
    const doc = await storedCanvas(page);
    const text = doc.elements.find((e) => e.type === 'text')!;
    assert.ok(String(text.html).includes('Card notes on glaciers'));
    const held = doc.elements.find((e) => e.id === text.parentElementId)!;
    assert.deepEqual([text.x, text.y, text.width, text.height], [held.x, held.y, held.width, held.height]);
    await page.mouse.click(1, 1);
  });

  await step('a world text block: "Text added. Start typing."', async () => {
    const view = (await viewport.boundingBox())!;
    await toolbar.getByRole('button', { name: 'Text tool' }).click();
    await page.mouse.click(view.x + 200, view.y + view.height - 120);
    await said(page, 'Text added. Start typing.');
    await page.keyboard.type('Loose idea');
    await toolbar.getByRole('button', { name: 'Bold' }).waitFor();
    await toolbar.getByText('Editing text').waitFor();
    await page.keyboard.press('Escape');
    await viewport.getByText('Loose idea').waitFor();
    await shot(page, 'editor-light');
  });

  await step('the panel moves by keyboard and by pointer, and resizes by keys', async () => {
    const handle = page.getByRole('button', { name: 'Research, Panel. Drag or use arrow keys to move.' });
    const start = (await storedCanvas(page)).placements[0] as { x: number; y: number };
    await handle.focus();
    await page.keyboard.press('Shift+ArrowRight');
    await said(page, `Research moved to ${start.x + 48}, ${start.y} on the canvas.`);
    await page.keyboard.press('ArrowDown');
    await said(page, `Research moved to ${start.x + 48}, ${start.y + 24} on the canvas.`);
    const before = await panelBox(page, 'Research');
    // The view's top edge moves when the toolbar changes its rows with the selection.
    const scrollOf = () => page.evaluate(() => { const v = document.querySelector('.viewport')!; const r = v.getBoundingClientRect(); return [v.scrollLeft - r.left, v.scrollTop - r.top]; });
    const scrollBefore = await scrollOf();
    await page.mouse.move(before.x + 100, before.y + 20);
    await page.mouse.down();
    await page.mouse.move(before.x + 60, before.y - 20, { steps: 6 });
    await page.mouse.move(before.x + 40, before.y - 40, { steps: 6 });
    await page.mouse.up();
    // The panel follows the world point under the pointer, wherever the view scrolled or moved meanwhile.
    const [sx, sy] = (await scrollOf()).map((v, i) => v - scrollBefore[i]);
    const moved = { x: Math.round(start.x + 48 - 60 + sx), y: Math.round(start.y + 24 - 60 + sy) };
    await said(page, `Research moved to ${moved.x}, ${moved.y} on the canvas.`);
    const resize = page.getByRole('button', { name: 'Resize Research' });
    await resize.focus();
    await page.keyboard.press('Shift+ArrowRight');
    await said(page, 'Research resized to 440 by 286.');
    const doc = await storedCanvas(page);
    assert.deepEqual(
      doc.placements.map((p) => [p.x, p.y, p.width, p.height]),
      [[moved.x, moved.y, 440, 286]],
    );
  });

  await step('zoom with the buttons and with Ctrl+wheel; the overview look at 0.5', async () => {
    await toolbar.getByRole('button', { name: 'Zoom in' }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label^="Reset zoom, currently"]')?.getAttribute('aria-label') === 'Reset zoom, currently 120%');
    await toolbar.getByRole('button', { name: 'Reset zoom, currently 120%' }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label^="Reset zoom, currently"]')?.getAttribute('aria-label') === 'Reset zoom, currently 100%');
    await page.waitForTimeout(250);
    const view = (await viewport.boundingBox())!;
    const pointer = { x: view.x + view.width / 3, y: view.y + view.height / 3 };
    const before = await panelBox(page, 'Research');
    await page.mouse.move(pointer.x, pointer.y);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, 87);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => document.querySelector('[aria-label^="Reset zoom, currently"]')?.getAttribute('aria-label') === 'Reset zoom, currently 50%');
    await page.waitForTimeout(250);
    // The world point under the pointer stays under it once the zoom is committed.
    const after = await panelBox(page, 'Research');
    const z = Math.exp(-87 * 0.008);
    assert.ok(Math.abs(after.x - (pointer.x + (before.x - pointer.x) * z)) < 2, `x ${after.x} vs ${pointer.x + (before.x - pointer.x) * z}`);
    assert.ok(Math.abs(after.y - (pointer.y + (before.y - pointer.y) * z)) < 2, `y ${after.y} vs ${pointer.y + (before.y - pointer.y) * z}`);
    await shot(page, 'overview');
    await toolbar.getByRole('button', { name: 'Reset zoom, currently 50%' }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label^="Reset zoom, currently"]')?.getAttribute('aria-label') === 'Reset zoom, currently 100%');
    await page.waitForTimeout(250);
  });

  await step('search "card" lists the panel result and cards; opening one flashes it', async () => {
    await page.getByRole('button', { name: 'Search panels and canvas elements' }).click();
    const field = page.getByRole('combobox', { name: 'Search panels and canvas elements' });
    await field.fill('card');
    const results = page.getByRole('listbox', { name: 'Canvas search results' });
    const labels = await results.getByRole('option').locator('.label').allTextContents();
    assert.deepEqual(labels.slice(0, 2), ['Card 1', 'Card 2']);
    await shot(page, 'search');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.card.flashed') !== null);
    await field.fill('zzzz');
    await page.getByText('No matching canvas items.').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await focusedName(page), 'Search panels and canvas elements');
  });

  await step('a card is deleted by keys through its context menu after confirmation; undo and redo', async () => {
    const card = page.locator('section[data-panel-id] [data-element-id][aria-label="Card"]').first();
    await card.focus();
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu', { name: 'Card' });
    await menu.waitFor();
    assert.match(await menu.ariaSnapshot(), /- menuitem "Select Card"[\s\S]*- menuitem "Delete Card"/);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await card.evaluate((el) => el === document.activeElement), true, 'Escape gives the focus back to the card');
    await chooseFromMenu(page, 'Delete Card', 'ContextMenu');
    await page.getByText('Delete this card?').waitFor();
    await page.getByText('This cannot be undone.').waitFor();
    await shot(page, 'menu-confirm');
    assert.equal(await focusedName(page), 'Delete');
    await page.keyboard.press('Enter');
    await said(page, 'Element deleted.');
    assert.equal((await storedCanvas(page)).elements.filter((e) => e.type === 'rectangle').length, 1);
    await page.keyboard.press('Control+z');
    await said(page, 'Undid the last canvas change.');
    assert.equal((await storedCanvas(page)).elements.filter((e) => e.type === 'rectangle').length, 2);
    await page.keyboard.press('Control+Shift+z');
    await said(page, 'Redid the last canvas change.');
    assert.equal((await storedCanvas(page)).elements.filter((e) => e.type === 'rectangle').length, 1);
  });

  await step('the Contents tree shows nested nodes; rename and delete a panel from it', async () => {
    const tree = page.getByRole('tree', { name: 'Contents in this workspace' });
    await tree.getByRole('treeitem', { name: 'Focus Research on canvas' }).waitFor();
    await tree.getByRole('treeitem', { name: 'Focus Card 1 on canvas' }).waitFor();
    assert.equal(await tree.getByRole('treeitem', { name: 'Focus Card 1 on canvas' }).getAttribute('aria-level'), '1');
    assert.equal(await tree.getByRole('treeitem', { name: 'Focus text: Card notes on glaciers' }).getAttribute('aria-level'), '2');
    assert.equal(await tree.getByRole('treeitem', { name: 'Focus Card 1 on canvas' }).getAttribute('aria-expanded'), 'true');
    await shot(page, 'contents');
    // Choosing a row marks it and what it holds; choosing another moves the mark.
    const marked = (name: string, selected: boolean) => tree.locator(`[role="treeitem"][aria-label="${name}"][aria-selected="${selected}"]`).waitFor();
    await tree.getByRole('treeitem', { name: 'Focus Card 1 on canvas' }).click();
    await marked('Focus Card 1 on canvas', true);
    await marked('Focus text: Card notes on glaciers', true);
    await marked('Focus Research on canvas', false);
    await tree.getByRole('treeitem', { name: 'Focus Research on canvas' }).click();
    await marked('Focus Research on canvas', true);
    await marked('Focus Card 1 on canvas', false);
    await marked('Focus text: Card notes on glaciers', false);
    await tree.getByRole('treeitem', { name: 'Focus Research on canvas' }).focus();
    await chooseFromMenu(page, 'Rename Panel');
    const dialog = page.getByRole('dialog', { name: 'Rename panel' });
    await dialog.waitFor();
    await shot(page, 'rename-dialog');
    await dialog.getByLabel('Panel title').fill('   ');
    await dialog.getByRole('button', { name: 'Save name' }).click();
    await dialog.getByText('Enter a panel title.').waitFor();
    await dialog.getByLabel('Panel title').fill('é'.repeat(101));
    await dialog.getByRole('button', { name: 'Save name' }).click();
    await dialog.getByText('Panel titles must be 200 bytes or fewer.').waitFor();
    await dialog.getByLabel('Panel title').fill('Field notes');
    await dialog.getByRole('button', { name: 'Save name' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Field notes, Panel. Drag or use arrow keys to move.' }).waitFor();
    // A second panel, deleted from the tree.
    await page.getByRole('button', { name: 'New Panel' }).click();
    await page.getByRole('dialog', { name: 'Create panel' }).getByLabel('Panel title').fill('Scratch');
    await page.getByRole('dialog', { name: 'Create panel' }).getByRole('button', { name: 'Create panel' }).click();
    await tree.getByRole('treeitem', { name: 'Focus Scratch on canvas' }).focus();
    await chooseFromMenu(page, 'Delete Panel');
    await page.getByText('Delete Scratch?').waitFor();
    await page.keyboard.press('Enter');
    await said(page, 'Panel deleted.');
    await tree.getByRole('treeitem', { name: 'Focus Scratch on canvas' }).waitFor({ state: 'detached' });
  });

  await step('after a reload everything is as it was', async () => {
    const before = await storedCanvas(page);
    await page.reload();
    await openFennick(page).catch(() => undefined);
    await page.getByRole('button', { name: /^Open Atlas|Atlas/ }).first().click();
    await page.getByRole('button', { name: 'Field notes, Panel. Drag or use arrow keys to move.' }).waitFor();
    await viewport.getByText('Card notes on glaciers').waitFor();
    await viewport.getByText('Loose idea').waitFor();
    assert.deepEqual(await storedCanvas(page), before);
  });

  await step('keys: a text block enters edit mode with Enter, and Escape leaves it', async () => {
    const block = viewport.getByRole('button', { name: 'Text block' }).filter({ hasText: 'Loose idea' });
    await block.focus();
    await page.keyboard.press('Enter');
    const editor = page.getByRole('textbox', { name: 'Text' });
    await editor.waitFor();
    assert.equal(await editor.getAttribute('title'), 'Edit text · Esc or ⌘Enter to finish');
    await toolbar.getByText('Editing text').waitFor();
    await page.keyboard.press('End');
    await page.keyboard.type(' again');
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    await viewport.getByText('Loose idea again').waitFor();
    const doc = await storedCanvas(page);
    assert.ok(doc.elements.some((e) => e.type === 'text' && String(e.html).includes('Loose idea again')));
  });

  await step('at 1024, 1280 and 1440 px with both side panels open and a text block selected, every heading and toolbar control shows whole and takes a click', async () => {
    for (const width of [1024, 1280, 1440]) {
      await page.setViewportSize({ width, height: 800 });
      await page.getByRole('button', { name: 'Hide Library panel' }).waitFor();
      await page.getByRole('button', { name: 'Hide Contents panel' }).waitFor();
      const block = viewport.getByRole('button', { name: 'Text block' }).filter({ hasText: 'Loose idea' });
      await block.focus();
      await page.keyboard.press('Enter');
      await toolbar.getByText('Editing text').waitFor();
      await page.waitForTimeout(300);
      await shot(page, `layout-${width}`);
      assert.deepEqual(await page.evaluate(layoutFaults), [], `at ${width} px`);
      // A real click on the last control of the strip reaches it and nothing else.
      await toolbar.getByRole('button', { name: 'Align center' }).click({ trial: false });
      await page.waitForFunction(() => document.querySelector('[aria-label="Align center"]')?.getAttribute('aria-pressed') === 'true');
      await toolbar.getByRole('button', { name: 'Align left' }).click();
      await page.waitForFunction(() => document.querySelector('[aria-label="Align left"]')?.getAttribute('aria-pressed') === 'true');
      await page.keyboard.press('Escape');
      await page.mouse.click(1, 1);
      // The card palettes with their labels, with nothing selected.
      assert.deepEqual(await page.evaluate(layoutFaults), [], `at ${width} px, nothing selected`);
    }
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  await step('dark theme', async () => {
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await page.waitForTimeout(100);
    await shot(page, 'editor-dark');
    await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
  });

  await step('a spread workspace draws what lies near the view; pan, zoom, selection, focus, search and "Back to center" keep working', async () => {
    // Its own page and library: 30 panels and 400 cards over the world, a far text block, and
    // an arrow through the world centre whose ends lie far to both sides.
    const spread = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1440, height: 900 } });
    const cards = Array.from({ length: 400 }, (_, i) => ({ id: `card-${i}`, x: 600 + (i % 40) * 1_170, y: 400 + Math.floor(i / 40) * 3_100 }));
    const panels = Array.from({ length: 30 }, (_, i) => ({ objectId: `panel-${i}`, x: 1_000 + (i % 6) * 7_600, y: 1_500 + Math.floor(i / 6) * 6_000, width: 360, height: 286 }));
    const spreadCanvas = {
      version: 1,
      placements: panels,
      elements: [
        ...cards.map((c) => ({ type: 'rectangle', fill: '#dcece5', stroke: '#397565', radius: 10, strokeWidth: 2, width: 100, height: 44, ...c })),
        { type: 'text', id: 'far-text', color: '#25332d', fontSize: 16, textAlign: 'left', html: '<p>Quillwort survey</p>', x: 44_000, y: 29_000, width: 260, height: 48 },
        { type: 'arrow', id: 'long-arrow', controlPoints: [], startX: 2_000, startY: 16_100, endX: 46_000, endY: 16_100, headMode: 'end', lineStyle: 'solid', stroke: '#397565', strokeWidth: 2.5, x: 2_000, y: 16_100, width: 44_000, height: 1 },
      ],
    };
    const library = {
      version: 1,
      workspaces: [
        {
          createdAtUnixMs: 1_700_000_000_000,
          canvasDocument: spreadCanvas,
          id: '0190a0b0-0000-7000-8000-000000000001',
          name: 'Spread',
          objects: panels.map((p, i) => ({ id: p.objectId, title: `Region ${i + 1}`, type: 'Knowledge object', document: { elements: [], version: 1 } })),
          path: 'localstorage://Quorlen/Spread.qkw',
          warnings: [],
        },
      ],
    };
    await spread.addInitScript(([key, text]) => {
      if (!localStorage.getItem(key)) localStorage.setItem(key, text);
    }, [LIBRARY_KEY, JSON.stringify(library)] as const);
    const p = await spread.newPage();
    p.on('pageerror', (e) => errors.push(e.message));
    try {
      await p.goto(double.url);
      await register(p, 'Canvas_spread');
      await openFennick(p);
      // Every element the page ever draws, from before the open on.
      await p.evaluate(`(() => {
        const added = new Set();
        window.drawnElements = added;
        new MutationObserver((records) => {
          for (const r of records) for (const n of r.addedNodes) {
            if (!(n instanceof HTMLElement)) continue;
            if (n.dataset.elementId) added.add(n.dataset.elementId);
            for (const e of n.querySelectorAll('[data-element-id]')) added.add(e.dataset.elementId);
          }
        }).observe(document.body, { childList: true, subtree: true });
      })()`);
      await p.getByRole('button', { name: /^Spread\.qkw/ }).first().click();
      await p.locator('.viewport.ready').waitFor();
      const view = p.getByRole('region', { name: 'Canvas' });
      // Every card whose box meets the view (and 40 pixels around it) is in the page.
      const missing = () =>
        p.evaluate((all) => {
          const v = document.querySelector<HTMLElement>('.viewport')!;
          const zoom = Number(/scale\(([\d.]+)\)/.exec(document.querySelector<HTMLElement>('.viewport .surface')!.style.transform)?.[1] ?? 1);
          const left = (v.scrollLeft - 40) / zoom;
          const top = (v.scrollTop - 40) / zoom;
          const right = (v.scrollLeft + v.clientWidth + 40) / zoom;
          const bottom = (v.scrollTop + v.clientHeight + 40) / zoom;
          return all.filter((c) => c.x <= right && c.x + 100 >= left && c.y <= bottom && c.y + 44 >= top && !document.querySelector(`[data-element-id="${c.id}"]`)).map((c) => c.id);
        }, cards);
      const drawnCount = () => p.evaluate(() => document.querySelectorAll('.viewport .card').length);
      await view.locator('[data-element-id="long-arrow"]').waitFor({ state: 'attached' });
      assert.deepEqual(await missing(), []);
      // The view opens at the world centre: the corner it lay at before the camera was placed
      // (card-0 at 600, 400) is never drawn, not even for a frame.
      assert.equal(await p.evaluate('window.drawnElements.has("card-0")'), false, 'the corner the view starts at is not drawn on the way');
      assert.ok(await p.evaluate('window.drawnElements.has("card-220")'), 'what the view opens at is drawn');
      const atOpen = await drawnCount();
      assert.ok(atOpen > 0 && atOpen < 60, `only the cards near the view are drawn, not ${atOpen} of 400`);
      assert.equal(await view.locator('[data-element-id="far-text"]').count(), 0, 'the far text block is not drawn');
      assert.equal(await view.locator('section[data-panel-id="panel-29"]').count(), 0, 'a far panel is not drawn');

      // A pan at a steady 24 pixels a frame: after each frame every card in view is drawn.
      const gaps = (await p.evaluate(`(${PAN_CHECK})(${JSON.stringify(cards)})`)) as string[];
      assert.deepEqual(gaps, [], 'nothing in view is missing while panning');

      // A selected and focused card stays drawn, and keeps its focus, while the view moves far away.
      const cardId = 'card-220'; // at 24,000, 15,900, by the world centre
      await p.evaluate(() => {
        const v = document.querySelector<HTMLElement>('.viewport')!;
        v.scrollLeft = 24_050 - v.clientWidth / 2;
        v.scrollTop = 15_920 - v.clientHeight / 2;
      });
      const card = view.locator(`[data-element-id="${cardId}"]`);
      await card.click();
      await p.getByRole('toolbar', { name: 'Canvas tools' }).getByText('Card selected').waitFor();
      await card.focus();
      await p.evaluate(() => {
        const v = document.querySelector<HTMLElement>('.viewport')!;
        v.scrollLeft += 12_000;
        v.scrollTop += 6_000;
      });
      await p.waitForTimeout(200);
      assert.equal(await view.locator(`[data-element-id="${cardId}"]`).count(), 1, 'the selected card is still drawn');
      assert.equal(await p.evaluate(() => document.activeElement?.getAttribute('data-element-id')), cardId, 'and keeps the focus');
      assert.deepEqual(await missing(), [], 'the new view is drawn');

      // "Back to center" brings the far selected card to the world centre, into view.
      await view.locator(`[data-element-id="${cardId}"]`).click({ button: 'right' });
      await chooseFromMenu(p, 'Back to center');
      await p.waitForFunction(() => document.querySelector('[data-testid="canvas-announcement"]')?.textContent === 'Selected elements moved to the canvas center.');
      await p.waitForFunction((id) => {
        const v = document.querySelector('.viewport')!.getBoundingClientRect();
        const r = document.querySelector(`[data-element-id="${id}"]`)?.getBoundingClientRect();
        return !!r && r.left >= v.left && r.right <= v.right && r.top >= v.top && r.bottom <= v.bottom;
      }, cardId);

      // Zoomed out to 25 %, the view reaches four times as far: what is now near is drawn.
      for (let i = 0; i < 8; i += 1) await p.getByRole('button', { name: 'Zoom out' }).click();
      await p.waitForFunction(() => document.querySelector('[aria-label^="Reset zoom, currently"]')?.textContent === '25%');
      await p.waitForTimeout(200);
      assert.deepEqual(await missing(), [], 'the zoomed-out view is drawn');
      assert.ok((await drawnCount()) > atOpen, 'more cards are drawn zoomed out');
      await shot(p, 'spread-overview');

      // The search brings the far text block into view and gives it the focus.
      await p.getByRole('button', { name: 'Search panels and canvas elements' }).click();
      await p.getByRole('combobox', { name: 'Search panels and canvas elements' }).fill('quillwort');
      await p.keyboard.press('Enter');
      await p.waitForFunction(() => {
        const v = document.querySelector('.viewport')!.getBoundingClientRect();
        const r = document.querySelector('[data-element-id="far-text"]')?.getBoundingClientRect();
        return !!r && r.left >= v.left && r.right <= v.right && r.top >= v.top && r.bottom <= v.bottom;
      });
      await p.waitForFunction(() => document.activeElement?.closest('[data-element-id]')?.getAttribute('data-element-id') === 'far-text');
      await shot(p, 'spread-search');
    } finally {
      await spread.close();
    }
  });

  await check('no page errors', async () => assert.deepEqual(errors, []));
} finally {
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
