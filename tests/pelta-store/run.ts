// The local message store in Debian's Chromium, over the page's real database: paging,
// cursors, statuses, the one-time import of the earlier database and the archive's view of
// half-downloaded files; then the paging benchmark against a bare index cursor.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { resolve } from 'node:path';
import { build } from 'vite';
import type { Page } from 'playwright-core';
import { launchChromium } from '../e2e/chromium.ts';

const root = resolve(import.meta.dirname, '../..');

async function bundle(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    root,
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, 'harness.ts'), formats: ['es'], fileName: 'harness' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as { output: { type: string; code?: string }[] }[];
  const chunk = outputs[0]!.output.find((o) => o.type === 'chunk');
  if (!chunk?.code) throw new Error('The store harness did not build.');
  return chunk.code;
}

const code = await bundle();
const server = createServer((req, res) => {
  if (req.url === '/harness.js') {
    res.writeHead(200, { 'content-type': 'text/javascript' });
    res.end(code);
    return;
  }
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end('<!doctype html><script type="module">import * as h from "/harness.js"; window.h = h; document.title = "ready";</script>');
});
await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
const address = server.address();
const origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/`;

type Harness = typeof import('./harness.ts');
async function call<K extends keyof Harness>(page: Page, name: K, ...args: Parameters<Harness[K]>): Promise<Awaited<ReturnType<Harness[K]>>> {
  return page.evaluate(([n, a]) => (window as unknown as { h: Record<string, (...x: unknown[]) => unknown> }).h[n as string]!(...(a as unknown[])), [name, args] as const) as never;
}

const browser = await launchChromium();
let failures = 0;
async function step(name: string, body: (page: Page) => Promise<void>): Promise<void> {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(origin);
  await page.waitForFunction(() => document.title === 'ready');
  const started = Date.now();
  try {
    await body(page);
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (failure) {
    failures += 1;
    console.log(`FAIL ${name}\n${failure instanceof Error ? failure.stack : String(failure)}`);
  } finally {
    await context.close();
  }
}

try {
  await step('a page of 40 over 41 messages, then the last one without a cursor', async (page) => {
    const result = (await call(page, 'paging')) as Record<string, unknown>;
    assert.deepEqual(result.first, [40, 'm00040', '1700000000001:m00001']);
    assert.deepEqual(result.second, [['m00000'], null]);
    assert.deepEqual(result.malformed, [40, true]);
    assert.equal(result.other, 0);
    assert.equal(result.stripped, false);
  });

  await step('a status only rises', async (page) => {
    assert.deepEqual(await call(page, 'statuses'), ['read', 'read', 'null']);
  });

  await step('the earlier database is imported once and removed', async (page) => {
    await call(page, 'seedLegacy', 3);
    const first = await call(page, 'openAndPage');
    assert.deepEqual(first.ids, ['old2', 'old1', 'old0']);
    assert.deepEqual(await call(page, 'databases'), ['quorlen-pelta-v1']);
    await page.reload();
    await page.waitForFunction(() => document.title === 'ready');
    const second = await call(page, 'openAndPage');
    assert.deepEqual(second.opened, ['quorlen-pelta-v1']);
    assert.deepEqual(second.ids, ['old2', 'old1', 'old0']);
  });

  await step('no earlier database: the probe leaves nothing behind', async (page) => {
    await call(page, 'openAndPage');
    assert.deepEqual(await call(page, 'databases'), ['quorlen-pelta-v1']);
  });

  await step('a file shorter than its size is not ready for the archive', async (page) => {
    const result = (await call(page, 'attachments')) as Record<string, unknown>;
    assert.deepEqual(result.entries, [['a1:full', true, 'text/plain'], ['a1:short', false, 'text/plain']]);
    assert.deepEqual(result.removed, ['a1']);
    assert.equal(result.after, 0);
  });

  await step('benchmark: a page of 40 from 10,000 stored messages', async (page) => {
    const { store, raw } = await call(page, 'benchmark', 10_000, 25);
    console.log(`     store page ${store.toFixed(2)} ms, bare cursor ${raw.toFixed(2)} ms, ratio ${(store / raw).toFixed(2)}`);
    assert.ok(store <= raw * 1.5 + 0.5, `the store's page took ${store.toFixed(2)} ms against ${raw.toFixed(2)} ms`);
  });
} finally {
  await browser.close();
  server.close();
}
if (failures > 0) process.exit(1);
