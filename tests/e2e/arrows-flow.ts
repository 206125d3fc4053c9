// Canvas arrows and explanation phrases in browser mode against the service double: arrows
// drawn between two cards, an end following a moved card, heads, line, width and points from
// the toolbar, a too-short arrow refused, a phrase explained by clicking a card, its outline,
// and everything back after a reload. Screenshots go to artifacts/arrows-*.png.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';

const PASSWORD = 'correct horse 1';
const LIBRARY_KEY = 'quorlen.workspace-library.v1';
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `arrows-${name}.png`) });

type Stored = Record<string, unknown> & { id: string; type: string };

async function storedElements(page: Page): Promise<Stored[]> {
  const text = await page.evaluate((key) => localStorage.getItem(key), LIBRARY_KEY);
  const library = JSON.parse(text ?? '{}') as { workspaces?: Record<string, unknown>[] };
  const canvas = library.workspaces?.[0]?.canvas ?? library.workspaces?.[0]?.canvasDocument;
  return ((typeof canvas === 'string' ? JSON.parse(canvas) : canvas) as { elements: Stored[] }).elements;
}
const arrows = async (page: Page) => (await storedElements(page)).filter((e) => e.type === 'arrow');

const said = (page: Page, text: string) =>
  page
    // On a loaded machine (two test runs at once) a press has gone unanswered for over 4 s.
    .waitForFunction((t) => document.querySelector('[data-testid="canvas-announcement"]')?.textContent === t, text, { timeout: 15_000 })
    .catch(async () => assert.equal(await page.getByTestId('canvas-announcement').textContent(), text));

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(double.url);
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill('Arrows_e2e');
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByLabel('Confirm password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click();
  await page.getByRole('button', { name: 'Create Workspace' }).click();
  await page.getByRole('dialog', { name: 'Create workspace' }).getByLabel('Workspace name').fill('Moraine');
  await page.getByRole('dialog', { name: 'Create workspace' }).getByRole('button', { name: 'Create workspace' }).click();
  const toolbar = page.getByRole('toolbar', { name: 'Canvas tools' });
  await toolbar.waitFor();
  const view = (await page.getByRole('region', { name: 'Canvas' }).boundingBox())!;
  // The canvas's top right, measured anew: a selected text block's toolbar rows move and
  // narrow the canvas, and a point near the edge measured before can fall on its scroll bar.
  const clickEmptyCorner = async () => {
    const now = (await page.getByRole('region', { name: 'Canvas' }).boundingBox())!;
    await page.mouse.click(now.x + now.width - 60, now.y + 60);
  };
  const cards = page.locator('.world-layer [data-element-id][aria-label="Card"]');
  const box = async (i: number) => (await cards.nth(i).boundingBox())!;

  await step('two cards and an arrow drawn between them attaches both ends', async () => {
    for (const [x, y] of [
      [220, 200],
      [620, 260],
    ]) {
      await toolbar.getByRole('button', { name: 'Card tool' }).click();
      await page.mouse.click(view.x + x, view.y + y);
      await said(page, 'Card added on canvas.');
    }
    const [a, b] = [await box(0), await box(1)];
    await toolbar.getByRole('button', { name: 'Arrow tool' }).click();
    await toolbar.getByText('Drag between points or elements to draw an arrow').waitFor();
    await page.mouse.move(a.x + a.width + 10, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width + 40, a.y + a.height / 2, { steps: 3 });
    await page.mouse.move(b.x - 10, b.y + b.height / 2, { steps: 5 });
    await page.mouse.up();
    await said(page, 'Arrow added on canvas.');
    assert.equal(await toolbar.getByRole('button', { name: 'Select tool' }).getAttribute('aria-pressed'), 'true');
    const ids = (await storedElements(page)).filter((e) => e.type === 'rectangle').map((e) => e.id);
    const [arrow] = await arrows(page);
    assert.deepEqual(
      [(arrow.startAttachment as Stored).elementId, (arrow.startAttachment as Stored).side, (arrow.endAttachment as Stored).elementId, (arrow.endAttachment as Stored).side],
      [ids[0], 'right', ids[1], 'left'],
    );
    assert.equal((arrow.controlPoints as unknown[]).length, 1);
    assert.equal(arrow.strokeWidth, 2.5);
  });

  await step('a click with the Arrow tool is too short', async () => {
    await toolbar.getByRole('button', { name: 'Arrow tool' }).click();
    await page.mouse.click(view.x + 300, view.y + 520);
    await said(page, 'Arrow is too short and was not created.');
    assert.equal((await arrows(page)).length, 1);
    await toolbar.getByRole('button', { name: 'Select tool' }).click();
  });

  await step('moving the second card moves the arrow end with it, live and stored', async () => {
    const before = (await arrows(page))[0];
    const b = await box(1);
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2 + 40, b.y + b.height / 2 + 60, { steps: 5 });
    await page.mouse.move(b.x + b.width / 2 + 80, b.y + b.height / 2 + 120, { steps: 5 });
    // While the card is dragged the drawn end is already at its left edge.
    const live = await page.locator('.arrow-layer path.live-line, g.arrow path.line').first().boundingBox();
    assert.ok(live && Math.abs(live.y + live.height - (b.y + 120 + b.height / 2)) < 20, 'the arrow follows the drag');
    await page.mouse.up();
    await said(page, 'Card moved on canvas.');
    const after = (await arrows(page))[0];
    assert.deepEqual([Number(after.endX) - Number(before.endX), Number(after.endY) - Number(before.endY)], [80, 120]);
    assert.deepEqual([after.startX, after.startY], [before.startX, before.startY]);
  });

  await step('the arrow toolbar changes heads, line, width and points', async () => {
    // The curve passes through its control point.
    const [point] = (await arrows(page))[0].controlPoints as { x: number; y: number }[];
    const origin = (await page.locator('.surface').boundingBox())!;
    const hit = { x: origin.x + point.x, y: origin.y + point.y };
    await page.mouse.click(hit.x, hit.y);
    await toolbar.getByText('Arrow selected').waitFor();
    await toolbar.getByRole('button', { name: 'Two-sided arrow' }).click();
    await toolbar.getByRole('button', { name: 'Dashed' }).click();
    await toolbar.getByRole('button', { name: 'Arrow stroke #9a5148' }).click();
    await toolbar.getByRole('button', { name: 'Add arrow point' }).click();
    await page.waitForFunction(() => document.querySelector('output[aria-label="Arrow points"]')?.textContent === '2');
    const width = toolbar.getByRole('slider', { name: 'Width' });
    await width.focus();
    for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowRight');
    await toolbar.getByText('4.0px').waitFor();
    await shot(page, 'toolbar');
    const changed = (await arrows(page))[0];
    assert.deepEqual([changed.headMode, changed.lineStyle, changed.stroke, changed.strokeWidth, (changed.controlPoints as unknown[]).length], ['both', 'dashed', '#9a5148', 4, 2]);
    await toolbar.getByRole('button', { name: 'Remove last arrow point' }).click();
    await page.waitForFunction(() => document.querySelector('output[aria-label="Arrow points"]')?.textContent === '1');
    assert.equal(await toolbar.getByRole('button', { name: 'Remove last arrow point' }).isDisabled(), true);
    assert.equal((await arrows(page))[0].strokeWidth, 4);
  });

  await step('more arrows: a dotted plain line and a solid end arrow', async () => {
    for (const [y, head, line] of [
      [560, 'Plain line', 'Dotted'],
      [620, 'End arrow', 'Solid'],
    ] as const) {
      await toolbar.getByRole('button', { name: 'Arrow tool' }).click();
      await page.mouse.move(view.x + 200, view.y + y);
      await page.mouse.down();
      await page.mouse.move(view.x + 320, view.y + y - 40, { steps: 4 });
      await page.mouse.move(view.x + 460, view.y + y, { steps: 4 });
      await page.mouse.up();
      await said(page, 'Arrow added on canvas.');
      await toolbar.getByRole('button', { name: head }).click();
      await toolbar.getByRole('button', { name: line }).click();
    }
    const all = await arrows(page);
    assert.deepEqual(all.slice(1).map((a) => [a.headMode, a.lineStyle, a.startAttachment, a.endAttachment]), [
      ['none', 'dotted', undefined, undefined],
      ['end', 'solid', undefined, undefined],
    ]);
  });

  await step('a phrase explained by clicking a card becomes an arrow from the phrase', async () => {
    await toolbar.getByRole('button', { name: 'Text tool' }).click();
    await page.mouse.click(view.x + 700, view.y + 480);
    await said(page, 'Text added. Start typing.');
    await page.keyboard.type('The glacier carved the valley');
    await page.keyboard.press('Home');
    for (let i = 0; i < 4; i += 1) await page.keyboard.press('ArrowRight');
    for (let i = 0; i < 7; i += 1) await page.keyboard.press('Shift+ArrowRight');
    await toolbar.getByRole('button', { name: 'Explain selected phrase with an arrow' }).click();
    await said(page, 'Drag from the highlighted phrase or click an explanation target for “glacier”.');
    assert.equal(await toolbar.getByRole('button', { name: 'Arrow tool' }).getAttribute('aria-pressed'), 'true');
    // The armed block stays selected: the status and "Clear source" say so.
    await toolbar.getByText('Phrase source armed').waitFor();
    assert.equal(await page.locator('[aria-label="Text block"]').getAttribute('title'), 'Drag from or click an explanation target for “glacier”');
    await toolbar.getByRole('button', { name: 'Clear explanation phrase' }).waitFor();
    // Empty canvas far from everything keeps the phrase armed.
    await clickEmptyCorner();
    await said(page, 'Click a card, text block, panel, or media element to connect the arrow.');
    await shot(page, 'phrase-armed');
    const a = await box(0);
    await page.mouse.click(a.x + a.width / 2, a.y + a.height / 2);
    await said(page, 'Arrow added on canvas.');
    assert.equal(await toolbar.getByRole('button', { name: 'Select tool' }).getAttribute('aria-pressed'), 'true');
    const phrase = (await arrows(page)).at(-1)!;
    const start = phrase.startAttachment as Stored & { textRange: { quote: string; startOffset: number; endOffset: number } };
    assert.deepEqual([start.textRange.quote, start.textRange.startOffset, start.textRange.endOffset], ['glacier', 4, 11]);
    const ids = (await storedElements(page)).filter((e) => e.type === 'rectangle').map((e) => e.id);
    assert.equal((phrase.endAttachment as Stored).elementId, ids[0]);
  });

  await step('"Outline" outlines the source phrase', async () => {
    await toolbar.getByRole('button', { name: 'Show source phrase outline' }).click();
    await page.waitForFunction(() => document.querySelectorAll('g.arrow rect.outline').length === 1);
    assert.equal((await arrows(page)).at(-1)!.showTextOutline, true);
    assert.equal(await toolbar.getByRole('button', { name: 'Show source phrase outline' }).getAttribute('title'), 'Hide source phrase outline');
    await clickEmptyCorner();
    await shot(page, 'canvas');
  });

  await step('after words are typed before the phrase the outline still surrounds it', async () => {
    const block = page.locator('[aria-label="Text block"]');
    await block.focus();
    await page.keyboard.press('Enter');
    const editor = page.getByRole('textbox', { name: 'Text' });
    await editor.waitFor();
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('Long ago, ');
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'detached' });
    await block.getByText('Long ago, The glacier carved the valley').waitFor();
    // The rendered word and its outline: the outline is drawn around where the word now is.
    const word = await page.evaluate(() => {
      const body = document.querySelector('[aria-label="Text block"] .body')!;
      const node = document.createTreeWalker(body, NodeFilter.SHOW_TEXT).nextNode()!;
      const at = node.textContent!.indexOf('glacier');
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 7);
      const r = range.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width };
    });
    await page.waitForFunction((x) => {
      const r = document.querySelector('g.arrow rect.outline')?.getBoundingClientRect();
      return r !== undefined && Math.abs(r.x + 2 - x) < 3;
    }, word.x);
    const outline = (await page.locator('g.arrow rect.outline').boundingBox())!;
    assert.ok(Math.abs(outline.width - 4 - word.width) < 3, `outline ${outline.width} around a word of ${word.width}`);
    await shot(page, 'phrase-after-edit');
  });

  await step('an end handle dragged above the first card attaches there on release', async () => {
    const [point] = (await arrows(page))[0].controlPoints as { x: number; y: number }[];
    const origin = (await page.locator('.surface').boundingBox())!;
    await page.mouse.click(origin.x + point.x, origin.y + point.y);
    await toolbar.getByText('Arrow selected').waitFor();
    const handle = (await page.locator('g.handles circle.end-handle').nth(1).boundingBox())!;
    const a = await box(0);
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width / 2, a.y - 60, { steps: 5 });
    await page.mouse.move(a.x + a.width / 2, a.y - 15, { steps: 5 });
    await page.mouse.up();
    const ids = (await storedElements(page)).filter((e) => e.type === 'rectangle').map((e) => e.id);
    // The save follows the release; the stored document is read until it has it.
    for (let i = 0; i < 40 && ((await arrows(page))[0].endAttachment as Stored | undefined)?.side !== 'top'; i += 1) await page.waitForTimeout(50);
    const end = (await arrows(page))[0].endAttachment as Stored;
    assert.deepEqual([end.elementId, end.side], [ids[0], 'top']);
  });

  await step('an arrow drawn inside a panel belongs to it and moves with it', async () => {
    await page.getByRole('button', { name: 'New Panel' }).click();
    const dialog = page.getByRole('dialog', { name: 'Create panel' });
    await dialog.getByLabel('Panel title').fill('Sources');
    await dialog.getByRole('button', { name: 'Create panel' }).click();
    await dialog.waitFor({ state: 'detached' });
    // The view scrolls the new panel into view smoothly: measure it once it stands still.
    let panel = (await page.locator('section[data-panel-id]').boundingBox())!;
    for (let i = 0; i < 40; i += 1) {
      await page.waitForTimeout(100);
      const now = (await page.locator('section[data-panel-id]').boundingBox())!;
      if (now.x === panel.x && now.y === panel.y) break;
      panel = now;
    }
    await toolbar.getByRole('button', { name: 'Arrow tool' }).click();
    await page.mouse.move(panel.x + 40, panel.y + 120);
    await page.mouse.down();
    await page.mouse.move(panel.x + 120, panel.y + 160, { steps: 4 });
    await page.mouse.move(panel.x + 240, panel.y + 200, { steps: 4 });
    await page.mouse.up();
    await said(page, 'Arrow added attached to panel.');
    const inPanel = (await arrows(page)).at(-1)!;
    assert.equal(typeof inPanel.parentObjectId, 'string');
    // In the panel's content space (its box starts 48 units above the content).
    const [sx, sy, ex, ey] = [inPanel.startX, inPanel.startY, inPanel.endX, inPanel.endY].map(Number);
    assert.ok(Math.abs(sx - 40) < 2 && Math.abs(sy - 72) < 2, `start ${sx}, ${sy}`);
    assert.deepEqual([Math.round(ex - sx), Math.round(ey - sy)], [200, 80]);
    await page.locator('section[data-panel-id] g.arrow').waitFor();
    await page.getByRole('button', { name: 'Sources, Panel. Drag or use arrow keys to move.' }).focus();
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.querySelector('[data-testid="canvas-announcement"]')?.textContent?.startsWith('Sources moved to'));
    // Panel-relative: the stored arrow is unchanged by the panel's move.
    const after = (await arrows(page)).at(-1)!;
    assert.deepEqual([after.startX, after.startY], [inPanel.startX, inPanel.startY]);
    await shot(page, 'panel');
  });

  await step('after a reload the arrows are drawn as they were', async () => {
    const before = await arrows(page);
    await page.reload();
    await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click().catch(() => undefined);
    await page.getByRole('button', { name: /Moraine/ }).first().click();
    await page.waitForFunction((n) => document.querySelectorAll('g.arrow').length === n, before.length);
    assert.deepEqual(await arrows(page), before);
    await page.waitForFunction(() => document.querySelectorAll('g.arrow rect.outline').length === 1);
  });

  await check('no page errors', async () => assert.deepEqual(errors, []));
} finally {
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
