// The parts of the knowledge editor that only a real page can prove, run in Debian's
// Chromium: the text sanitiser over the page's own HTML parser (nothing it parses may run or
// load), the canvas media store over the page's own database, and the Contents tree and the
// search results of a large workspace, which draw only the rows in view, driven by keys,
// pointer and scrolling.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { build } from 'esbuild';
import type { Page } from 'playwright-core';
import { focusedName, launchChromium } from './chromium.ts';
import { bundleHarness } from './harnessBundle.ts';
import { failedSteps, check } from '../steps.ts';

const root = resolve(import.meta.dirname, '../..');
const ORIGIN = 'http://fennick.test';

const bundle = await build({
  stdin: {
    contents: `
      import { sanitize_text_html, escapeHtml } from './frontend/fennick/document/sanitizeHtml.ts';
      import { MediaStore } from './frontend/fennick/gateway/mediaStore.ts';
      globalThis.fennick = { sanitize_text_html, escapeHtml, MediaStore };
    `,
    resolveDir: root,
    loader: 'ts',
  },
  bundle: true,
  format: 'iife',
  write: false,
  target: 'es2022',
});
const script = bundle.outputFiles[0].text;
const contentsHarness = await bundleHarness(resolve(import.meta.dirname, 'fennick-contents/harness.ts'));


const browser = await launchChromium();
try {
  const page = await browser.newPage();
  const requests: string[] = [];
  await page.route(`${ORIGIN}/**`, (route) => {
    const url = route.request().url();
    if (url === `${ORIGIN}/`) return route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>units</title><body></body>' });
    requests.push(url);
    return route.fulfill({ status: 404, body: '' });
  });
  await page.goto(`${ORIGIN}/`);
  await page.addScriptTag({ content: script });
  const sanitize = (html: string) => page.evaluate((h) => (globalThis as any).fennick.sanitize_text_html(h), html);

  await check('sanitiser table', async () => {
    const cases: [string, string, string][] = [
      ['a script keeps its text, not the element', '<b>x</b><script>window.hit=1</script>', '<b>x</b>window.hit=1'],
      ['a b with a class and a colour keeps only the colour', '<b class="c" id="i" style="color: red; font-size: 40px">x</b>', '<b style="color: red;">x</b>'],
      ['font with a colour becomes a span', '<font color="#00ff00" face="Arial">x</font>', '<span style="color: rgb(0, 255, 0);">x</span>'],
      ['font without a colour becomes a bare span', '<font size="7">x</font>', '<span>x</span>'],
      ['a background colour is kept beside the colour', '<span style="background-color: blue; color: red">x</span>', '<span style="color: red; background-color: blue;">x</span>'],
      ['nested disallowed tags are unwrapped, children first', '<section><article><em>a</em><a href="x">b</a></article></section>', '<em>a</em>b'],
      ['an allowed element inside a disallowed one stays', '<table><tr><td><strong>t</strong></td></tr></table>', '<strong>t</strong>'],
      ['a style that smuggles more than a colour keeps only the colour', '<span style="color: red; background-image: url(http://fennick.test/bg.png)">x</span>', '<span style="color: red;">x</span>'],
      ['a colour attribute that is not a colour is dropped', '<font color="red; background-image: url(http://fennick.test/f.png)">x</font>', '<span>x</span>'],
      ['event handlers are dropped', '<div onclick="window.hit=1">d</div>', '<div>d</div>'],
      ['plain text passes through escaped', 'a < b & "c"', 'a &lt; b &amp; "c"'],
    ];
    const results = await Promise.all(cases.map(([, input]) => sanitize(input)));
    const wrong = cases.filter(([, , expected], i) => results[i] !== expected).map(([name], i) => `${name}: ${results[i]}`);
    assert.deepEqual(wrong, []);
    const long = await sanitize(`<p>${'x'.repeat(40_000)}</p>`);
    assert.equal(long.length, 32_000);
    assert.ok(long.startsWith('<p>xxx'));
    assert.equal(await page.evaluate(() => (globalThis as any).fennick.escapeHtml(`<a href="x">'&'</a>`)), '&lt;a href=&quot;x&quot;&gt;&#039;&amp;&#039;&lt;/a&gt;');
  });

  await check('nothing runs and nothing loads while sanitising', async () => {
    await page.evaluate(() => {
      (window as any).fired = 0;
    });
    requests.length = 0;
    const hostile = [
      `<img src="${ORIGIN}/img.png" onerror="window.fired++">`,
      `<img src=x onerror="window.fired++">`,
      `<svg onload="window.fired++"><image href="${ORIGIN}/svg.png"></image></svg>`,
      `<video poster="${ORIGIN}/poster.png"><source src="${ORIGIN}/v.mp4" onerror="window.fired++"></video>`,
      `<link rel="stylesheet" href="${ORIGIN}/s.css"><style>@import url(${ORIGIN}/i.css);</style>`,
      `<iframe src="${ORIGIN}/frame" onload="window.fired++"></iframe>`,
      `<span style="background-image: url(${ORIGIN}/style.png)">s</span>`,
    ];
    const out = await Promise.all(hostile.map(sanitize));
    await page.waitForTimeout(400);
    assert.deepEqual({ fired: await page.evaluate(() => (window as any).fired), requests }, { fired: 0, requests: [] });
    assert.ok(out.every((html) => !/<(img|svg|video|link|style|iframe)/i.test(html)), out.join(' | '));
    // The same markup in an element of the live page does load and run: the spy works.
    await page.evaluate((origin) => {
      const live = document.createElement('div');
      live.innerHTML = `<img src="${origin}/live.png" onerror="window.fired++">`;
    }, ORIGIN);
    await page.waitForFunction(() => (window as any).fired > 0, undefined, { timeout: 5_000 });
    assert.deepEqual(requests, [`${ORIGIN}/live.png`]);
  });

  await check('media store: the page database holds blobs by workspace and media id', async () => {
    const result = await page.evaluate(async () => {
      const { MediaStore } = (globalThis as any).fennick;
      const store = new MediaStore();
      await store.save('w1', 'm1', new Blob(['hello'], { type: 'text/plain' }));
      const again = new MediaStore();
      const loaded = await again.load('w1', 'm1');
      const text = loaded ? await loaded.text() : null;
      const missing = await again.load('w1', 'other');
      await again.delete('w1', 'm1');
      const afterDelete = await new MediaStore().load('w1', 'm1');
      const shape = await new Promise<unknown>((resolve, reject) => {
        const req = indexedDB.open('quorlen-canvas-media');
        req.onerror = () => reject(req.error);
        req.onsuccess = () => {
          const db = req.result;
          const store = db.transaction('media', 'readonly').objectStore('media');
          resolve({ version: db.version, stores: [...db.objectStoreNames], keyPath: store.keyPath });
          db.close();
        };
      });
      return { text, missing, afterDelete, shape };
    });
    assert.deepEqual(result, { text: 'hello', missing: null, afterDelete: null, shape: { version: 1, stores: ['media'], keyPath: 'key' } });
  });

  const big = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  await contentsChecks(big);
} finally {
  await browser.close();
}
if (failedSteps() > 0) process.exit(1);

type ContentsHarness = {
  type(id: string, html: string): void;
  select(kind: 'panel' | 'element', id: string): void;
  record(): { chosen: { key: string; additive: boolean }[]; opened: string[] };
};

async function contentsChecks(page: Page): Promise<void> {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.route(`${ORIGIN}/**`, (route) => {
    const url = route.request().url();
    if (url.endsWith('/harness.js')) return route.fulfill({ contentType: 'text/javascript', body: contentsHarness.js });
    if (url.endsWith('/harness.css')) return route.fulfill({ contentType: 'text/css', body: contentsHarness.css });
    return route.fulfill({
      contentType: 'text/html',
      // What the Contents panel said before its rows came, and how many tasks ran meanwhile.
      body:
        '<!doctype html><html><head><link rel="stylesheet" href="/harness.css"></head><body><div id="app"></div>' +
        '<script>window.notes = []; window.ticks = 0; const tick = () => { window.ticks += 1; if (!document.querySelector("[role=tree]")) setTimeout(tick, 0); }; setTimeout(tick, 0);' +
        'new MutationObserver(() => { const n = document.querySelector("#fennick-contents-panel .note"); if (n && window.notes.at(-1) !== n.textContent) window.notes.push(n.textContent); }).observe(document.documentElement, { subtree: true, childList: true, characterData: true });</script>' +
        '<script type="module">import * as h from "/harness.js"; window.h = h; document.title = "ready";</script></body></html>',
    });
  });
  await page.goto(`${ORIGIN}/`);
  await page.waitForFunction(() => document.title === 'ready');
  const harness = <T>(run: (h: ContentsHarness) => T) => page.evaluate(`(${run.toString()})(window.h.harness)`) as Promise<T>;
  const tree = page.getByRole('tree', { name: 'Contents in this workspace' });
  const panel = page.locator('#fennick-contents-panel');
  const drawnRows = () => tree.getByRole('treeitem').count();
  // Whether the row is drawn wholly inside the panel's scrolled view.
  const inView = (name: string) =>
    page.evaluate((label) => {
      const row = document.querySelector(`[role="treeitem"][aria-label="${label}"]`);
      const view = document.getElementById('fennick-contents-panel');
      if (!row || !view) return false;
      const r = row.getBoundingClientRect();
      const v = view.getBoundingClientRect();
      return r.top >= v.top - 1 && r.bottom <= v.bottom + 1;
    }, name);
  const row = (name: string) => tree.getByRole('treeitem', { name, exact: true });

  await check('a tree of 7,200 rows is built in slices the page answers between, then draws only those in view and still tells each row\'s place', async () => {
    await row('Place Panel 0 on canvas').waitFor();
    assert.deepEqual(await page.evaluate(() => (window as unknown as { notes: string[] }).notes), ['Loading contents…']);
    const ticks = await page.evaluate(() => (window as unknown as { ticks: number }).ticks);
    assert.ok(ticks > 2, `${ticks} timer tasks ran while the tree was built`);
    const drawn = await drawnRows();
    assert.ok(drawn > 5 && drawn < 80, `${drawn} rows drawn`);
    const first = row('Place Panel 0 on canvas');
    assert.deepEqual(
      await first.evaluate((el) => ['aria-level', 'aria-setsize', 'aria-posinset', 'aria-expanded'].map((a) => el.getAttribute(a))),
      ['1', '3200', '1', 'true'],
    );
    const card = row('Focus Card 1 on canvas');
    assert.deepEqual(await card.evaluate((el) => ['aria-level', 'aria-setsize', 'aria-posinset'].map((a) => el.getAttribute(a))), ['2', '10', '1']);
    await page.screenshot({ path: 'artifacts/fennick-contents-window-1024.png' });
  });

  await check('keys move through rows that were not drawn, and the focused row is scrolled into view', async () => {
    await row('Place Panel 0 on canvas').focus();
    await page.keyboard.press('End');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Focus text: Loose 2999 topic 62');
    assert.equal(await inView('Focus text: Loose 2999 topic 62'), true);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-posinset')), '3200');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focusedName(page), 'Focus text: Loose 2997 topic 60');
    await page.keyboard.press('Home');
    assert.equal(await focusedName(page), 'Place Panel 0 on canvas');
    assert.equal(await panel.evaluate((el) => el.scrollTop), 0);
    for (let i = 0; i < 25; i += 1) await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(page), 'Focus text: Note 201 topic 7');
    assert.equal(await inView('Focus text: Note 201 topic 7'), true);
    assert.ok((await panel.evaluate((el) => el.scrollTop)) > 0);
    assert.ok((await drawnRows()) < 80);
  });

  await check('the focused row keeps the focus while the panel is scrolled far away, and Down goes on from it', async () => {
    await panel.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    await row('Focus Card 1 on canvas').waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Focus text: Note 201 topic 7');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(page), 'Focus Card 402 on canvas');
    assert.equal(await inView('Focus Card 402 on canvas'), true);
  });

  await check('Left and Right collapse and expand; a click on the chevron only toggles', async () => {
    await page.keyboard.press('Home');
    const before = await tree.evaluate(() => document.getElementById('fennick-contents-panel')!.scrollHeight);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await row('Place Panel 0 on canvas').getAttribute('aria-expanded'), 'false');
    await row('Place Panel 1 on canvas').waitFor();
    assert.ok((await tree.evaluate(() => document.getElementById('fennick-contents-panel')!.scrollHeight)) < before);
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(page), 'Place Panel 1 on canvas');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowRight');
    assert.equal(await row('Place Panel 0 on canvas').getAttribute('aria-expanded'), 'true');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focusedName(page), 'Focus Card 1 on canvas');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focusedName(page), 'Focus Card 1 on canvas');
    assert.equal(await row('Focus Card 1 on canvas').getAttribute('aria-expanded'), 'false');
    await row('Focus text: Note 0 topic 0').waitFor({ state: 'detached' });
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focusedName(page), 'Place Panel 0 on canvas');
    await row('Focus Card 1 on canvas').locator('.chevron').click();
    assert.equal(await row('Focus Card 1 on canvas').getAttribute('aria-expanded'), 'true');
    await row('Focus text: Note 0 topic 0').waitFor();
    assert.deepEqual((await harness((h) => h.record())).chosen, []);
  });

  await check('a click chooses, with Ctrl or Shift additively, and Enter chooses the focused row', async () => {
    await row('Focus Card 1 on canvas').click();
    await row('Focus text: Note 0 topic 0').click({ modifiers: ['Control'] });
    await row('Place Panel 0 on canvas').click({ modifiers: ['Shift'] });
    assert.equal(await page.evaluate(() => window.getSelection()?.toString()), '', 'Shift+click selects no text across the rows');
    await row('Focus Card 1 on canvas').focus();
    await page.keyboard.press('Enter');
    assert.deepEqual((await harness((h) => h.record())).chosen, [
      { key: 'card:c0', additive: false },
      { key: 'text:t0', additive: true },
      { key: 'panel:p0', additive: true },
      { key: 'card:c0', additive: false },
    ]);
  });

  await check('typing in a block changes its row and leaves the other drawn rows as they were', async () => {
    await page.evaluate(() => ((document.querySelector('[aria-label="Focus Card 1 on canvas"]') as any).kept = true));
    await harness((h) => h.type('t0', '<b>Glaciers</b> melt'));
    await row('Focus text: Glaciers melt').waitFor();
    assert.equal(await row('Focus text: Glaciers melt').locator('.label').textContent(), 'Glaciers melt');
    assert.equal(await page.evaluate(() => (document.querySelector('[aria-label="Focus Card 1 on canvas"]') as any).kept), true);
  });

  await check('an item chosen on the canvas far down the tree is scrolled into view', async () => {
    assert.equal(await row('Focus text: Loose 1500 topic 76').count(), 0);
    await harness((h) => h.select('element', 'l1500'));
    await row('Focus text: Loose 1500 topic 76').waitFor();
    assert.equal(await inView('Focus text: Loose 1500 topic 76'), true);
    await page.screenshot({ path: 'artifacts/fennick-contents-scrolled-1024.png' });
    // A taller window shows more rows: the window follows the panel's new height.
    await page.setViewportSize({ width: 1440, height: 1100 });
    await page.waitForFunction(() => {
      const view = document.getElementById('fennick-contents-panel')!.getBoundingClientRect();
      const rows = [...document.querySelectorAll('[role="treeitem"]')].map((r) => r.getBoundingClientRect());
      return rows.some((r) => r.bottom >= view.bottom - 1);
    });
    assert.equal(await inView('Focus text: Loose 1500 topic 76'), true);
    await page.screenshot({ path: 'artifacts/fennick-contents-scrolled-1440.png' });
    await page.setViewportSize({ width: 1024, height: 768 });
  });

  await check('search results are drawn in view only; the keys reach every one of the 50 with wrap-around', async () => {
    await page.getByRole('button', { name: 'Search panels and canvas elements' }).click();
    const field = page.getByRole('combobox', { name: 'Search panels and canvas elements' });
    await field.fill('topic 1');
    const options = page.getByRole('listbox', { name: 'Canvas search results' }).getByRole('option');
    await options.first().waitFor();
    const drawn = await options.count();
    assert.ok(drawn < 50, `${drawn} results drawn`);
    assert.equal(await options.first().getAttribute('aria-setsize'), '50');
    await page.keyboard.press('ArrowUp');
    const active = await field.getAttribute('aria-activedescendant');
    assert.equal(active, 'fennick-search-result-element:t402');
    const last = page.locator(`[id="${active}"]`);
    assert.deepEqual([await last.getAttribute('aria-posinset'), await last.getAttribute('aria-selected')], ['50', 'true']);
    assert.equal(await last.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const v = el.closest('.popup')!.getBoundingClientRect();
      return r.top >= v.top - 1 && r.bottom <= v.bottom + 1;
    }), true);
    await page.screenshot({ path: 'artifacts/fennick-search-window-1024.png' });
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    assert.equal(await field.getAttribute('aria-activedescendant'), 'fennick-search-result-element:t1');
    await page.keyboard.press('Enter');
    assert.deepEqual((await harness((h) => h.record())).opened, ['element:t402', 'element:t1']);
    await field.fill('Glaciers');
    assert.deepEqual(await options.locator('.label').allTextContents(), ['Glaciers melt']);
  });

  await check('the page raised no errors', async () => {
    assert.deepEqual(errors, []);
  });
}
