// The knowledge editor's library in desktop mode, in Debian's Chromium: the page gets the
// shell's script interface, and every command goes to the command probe (the real native
// commands, without a window) against the service double. Covers the desktop texts, the
// library under Documents/Quorlen and a native sentence shown in the dialog.
//   npx tsx tests/e2e/fennick-desktop-mode.ts PROBE
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { Probe } from '../../service-double/testing/probe.ts';
import { launchChromium } from './chromium.ts';
import { failedSteps, step } from '../steps.ts';

const root = resolve(import.meta.dirname, '../..');
const staticDir = resolve(root, 'frontend/dist');
const certDir = process.env.QUORLEN_CERT_DIR ?? resolve(root, 'build/certs');
const artifacts = resolve(root, 'artifacts');
mkdirSync(artifacts, { recursive: true });
if (process.argv[2]) process.env.QUORLEN_PROBE = resolve(process.argv[2]);


const double = await startServiceDouble({ port: 0, certDir, staticDir });
const probe = new Probe(double);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.exposeFunction('__probeInvoke', (name: string, args: Record<string, unknown>) => probe.call(name, args ?? {}));
  // A string, so the bundler's helpers never reach the page.
  await page.addInitScript(`(() => {
    window.__QUORLEN_DESKTOP__ = true;
    const idle = async () => undefined;
    window.__QUORLEN__ = {
      invoke: async (name, args) => {
        const answer = await window.__probeInvoke(name, args ?? {});
        if (answer.error !== undefined) throw answer.error;
        if (answer.probeError !== undefined) throw answer.probeError;
        return answer.ok ?? null;
      },
      convertFileSrc: (path) => path,
      window: { close: idle, minimize: idle, toggleMaximize: idle, startDragging: idle, isMaximized: async () => false },
    };
  })()`);
  await page.goto(double.url);

  await step('sign in through the native commands and open Fennick', async () => {
    await page.getByRole('button', { name: 'Register' }).click();
    await page.getByLabel('Username').fill('Desk_e2e');
    await page.getByLabel('Password', { exact: true }).fill('correct horse 1');
    await page.getByLabel('Confirm password').fill('correct horse 1');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click();
  });

  await step('the empty library names the portable file', async () => {
    await page.getByRole('heading', { name: 'Create a workspace' }).waitFor();
    await page.getByText('workspace for your knowledge.').waitFor();
    assert.equal(await page.locator('.empty strong').textContent(), '.qkw');
    await page.screenshot({ path: resolve(artifacts, 'fennick-empty-desktop.png') });
  });

  const dialog = page.getByRole('dialog', { name: 'Create workspace' });
  await step('the dialog saves in Documents/Quorlen and shows the native sentence for "con"', async () => {
    await page.getByRole('button', { name: 'Create Workspace' }).click();
    await dialog.getByText('Documents/Quorlen').waitFor();
    await dialog.getByText('Give your portable workspace a clear name. You can rename it later.').waitFor();
    await dialog.getByLabel('Workspace name').fill('con');
    await dialog.getByRole('button', { name: 'Create workspace' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'portable across operating systems' }).waitFor();
    await page.waitForFunction(() => document.activeElement?.id === 'fennick-workspace-name');
    await page.screenshot({ path: resolve(artifacts, 'fennick-dialog-native-error.png') });
  });

  await step('creating Notes makes Documents/Quorlen/Notes.qkw with its manifest', async () => {
    await dialog.getByLabel('Workspace name').fill('Notes');
    await dialog.getByRole('button', { name: 'Create workspace' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Notes.qkw', { exact: true }).first().waitFor();
    assert.ok(existsSync(join(probe.home, 'Documents', 'Quorlen', 'Notes.qkw', 'manifest.qkm')));
    await page.getByRole('navigation', { name: 'Workspace files' }).getByText('Workspace file').waitFor();
  });
} finally {
  await browser.close();
  await probe.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
