// The parts of the knowledge editor that only a real page can prove, run in Debian's
// Chromium: the text sanitiser over the page's own HTML parser (nothing it parses may run or
// load), and the canvas media store over the page's own database.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { build } from 'esbuild';
import { launchChromium } from './chromium.ts';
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
} finally {
  await browser.close();
}
if (failedSteps() > 0) process.exit(1);
