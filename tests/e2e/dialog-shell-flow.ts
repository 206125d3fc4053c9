// The page's one modal dialog shell, mounted alone in Debian's Chromium: the focus goes in on
// open and back to the opener on close, Tab stays inside, the page behind is inert, Escape
// cancels, and a busy dialog holds its ground.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { focusedName, launchChromium } from './chromium.ts';
import { bundleHarness } from './harnessBundle.ts';
import { check, failedSteps } from '../steps.ts';

const ORIGIN = 'http://dialog-shell.test';

const { js, css } = await bundleHarness(resolve(import.meta.dirname, 'dialog-shell/harness.ts'));

type Harness = { setBusy(value: boolean): void; snapshot(): { open: boolean; cancels: number } };
const harness = <T>(page: Page, run: (h: Harness) => T) =>
  page.evaluate(`(${run.toString()})(window.h.harness)`) as Promise<T>;

const browser = await launchChromium();
try {
  const page = await browser.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.route(`${ORIGIN}/**`, (route) => {
    const url = route.request().url();
    if (url.endsWith('/harness.js')) return route.fulfill({ contentType: 'text/javascript', body: js });
    if (url.endsWith('/harness.css')) return route.fulfill({ contentType: 'text/css', body: css });
    return route.fulfill({
      contentType: 'text/html',
      body: '<!doctype html><html><head><link rel="stylesheet" href="/harness.css"></head><body><div id="app"></div><script type="module">import * as h from "/harness.js"; window.h = h; document.title = "ready";</script></body></html>',
    });
  });
  await page.goto(`${ORIGIN}/`);
  await page.waitForFunction(() => document.title === 'ready');
  const opener = page.getByRole('button', { name: 'Open dialog' });

  await check('on open the chosen control holds the focus and the page behind is inert', async () => {
    await opener.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Rename' }).waitFor();
    assert.equal(await focusedName(page), 'Name');
    assert.equal(await page.locator('main').getAttribute('inert'), '');
    assert.equal(await page.getByRole('dialog').getAttribute('aria-modal'), 'true');
  });

  await check('Tab and Shift+Tab go round the dialog without leaving it', async () => {
    const seen: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(await focusedName(page));
    }
    assert.deepEqual(seen, ['Cancel', 'Save', 'Help', 'Name']);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedName(page), 'Help');
  });

  await check('busy, Escape cancels nothing and Tab skips the disabled controls', async () => {
    await harness(page, (h) => h.setBusy(true));
    await page.getByRole('button', { name: 'Save' }).waitFor();
    await page.keyboard.press('Escape');
    assert.deepEqual(await harness(page, (h) => h.snapshot()), { open: true, cancels: 0 });
    assert.equal(await page.getByRole('dialog').getAttribute('aria-busy'), 'true');
    await page.keyboard.press('Tab');
    assert.equal(await focusedName(page), 'Help');
    await page.keyboard.press('Tab');
    assert.equal(await focusedName(page), 'Help');
  });

  await check('Escape cancels once idle, the page behind comes back and the opener has the focus again', async () => {
    await harness(page, (h) => h.setBusy(false));
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.deepEqual(await harness(page, (h) => h.snapshot()), { open: false, cancels: 1 });
    assert.equal(await page.locator('main').getAttribute('inert'), null);
    assert.equal(await focusedName(page), 'Open dialog');
  });

  await check('the page raised no error', async () => assert.deepEqual(errors, []));
} finally {
  await browser.close();
}
if (failedSteps() > 0) process.exit(1);
