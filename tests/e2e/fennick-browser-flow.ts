// The knowledge editor's library in browser mode against the service double: the empty
// screen, the create-workspace dialog with its keys and sentences, the library in local
// storage, the earlier library's move, and a library of an unsupported version left as it
// was. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { focusedName, launchChromium } from './chromium.ts';
import { failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';


const PASSWORD = 'correct horse 1';
const LIBRARY_KEY = 'quorlen.workspace-library.v1';
const LEGACY_KEY = 'tessavine.workspace-library.v1';
const UUID_V7 = /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;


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


const stored = (page: Page) => page.evaluate((key) => localStorage.getItem(key), LIBRARY_KEY);

/** A fresh signed-in page whose local storage holds the given items before the page loads. */
async function freshPage(browser: Browser, url: string, user: string, seed: Record<string, string> = {}): Promise<Page> {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
  await context.addInitScript((items) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
  }, seed);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(url);
  await register(page, user);
  await openFennick(page);
  return page;
}

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const page = await freshPage(browser, double.url, 'Fenna_e2e');
  const dialog = page.getByRole('dialog', { name: 'Create workspace' });
  const field = dialog.getByLabel('Workspace name');

  await step('the empty library invites a browser workspace', async () => {
    await page.getByRole('heading', { name: 'Create a browser workspace' }).waitFor();
    await page.getByText('Keep a local workspace in this browser.').waitFor();
    await page.getByText('Local-first workspace').waitFor();
    await page.getByText('Created workspace files will appear here.').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'fennick-empty-browser.png') });
  });

  await step('the dialog opens with the field focused and keeps Tab inside', async () => {
    await page.getByRole('button', { name: 'Create Workspace' }).click();
    await dialog.waitFor();
    await dialog.getByText('Give your browser workspace a clear name. It stays on this device.').waitFor();
    await dialog.getByText('Browser storage').waitFor();
    assert.equal(await focusedName(page), 'Workspace name');
    const names: string[] = [];
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press('Tab');
      names.push(await focusedName(page));
    }
    assert.deepEqual(names, ['Cancel', 'Create workspace', 'Close', 'Workspace name', 'Cancel']);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedName(page), 'Close');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedName(page), 'Create workspace');
    // The rest of the page is out of reach while the dialog is open.
    const inert = await page.evaluate(() => ({
      header: document.querySelector('nav[aria-label="Quorlen sections"]')?.closest('[inert]') !== null,
      files: document.getElementById('fennick-workspace-panel')?.closest('[inert]') !== null,
      dialog: document.querySelector('[role=dialog]')?.closest('[inert]') !== null,
    }));
    assert.deepEqual(inert, { header: true, files: true, dialog: false });
  });

  await step('typing drops the extension; only spaces give the field error without a write', async () => {
    await field.fill('Notes.QKW');
    assert.equal(await field.inputValue(), 'Notes');
    await field.fill('   ');
    await dialog.getByRole('button', { name: 'Create workspace' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Enter a workspace name.' }).waitFor();
    assert.equal(await focusedName(page), 'Workspace name');
    assert.equal(await stored(page), null);
    await page.screenshot({ path: resolve(artifacts, 'fennick-dialog-error.png') });
  });

  await step('Escape cancels and the focus returns to Create Workspace', async () => {
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'Create Workspace');
  });

  await step('creating Notes stores version 1 with a version-7 identifier and a browser path', async () => {
    await page.getByRole('button', { name: 'Create Workspace' }).click();
    await field.fill('Notes');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('Notes.qkw', { exact: true }).first().waitFor();
    assert.equal(await focusedName(page), 'Back');
    const library = JSON.parse((await stored(page)) ?? 'null');
    assert.equal(library.version, 1);
    assert.equal(library.workspaces.length, 1);
    const [workspace] = library.workspaces;
    assert.match(workspace.id, UUID_V7);
    assert.equal(workspace.name, 'Notes');
    assert.equal(workspace.path, `localstorage://Quorlen/${workspace.id}.qkw`);
  });

  await step('New Panel checks the title, creates the panel and lists it in Contents', async () => {
    await page.getByRole('button', { name: 'New Panel' }).click();
    const panelDialog = page.getByRole('dialog', { name: 'Create panel' });
    await panelDialog.getByText('Add a knowledge panel to Notes.qkw.').waitFor();
    assert.equal(await focusedName(page), 'Panel title');
    const title = panelDialog.getByLabel('Panel title');
    await title.fill('é'.repeat(200));
    await page.keyboard.press('Enter');
    await panelDialog.getByRole('alert').filter({ hasText: 'Panel titles must be 200 bytes or fewer.' }).waitFor();
    await title.fill('   ');
    assert.equal(await panelDialog.getByRole('alert').count(), 0);
    await page.keyboard.press('Enter');
    await panelDialog.getByRole('alert').filter({ hasText: 'Enter a panel title.' }).waitFor();
    assert.deepEqual(JSON.parse((await stored(page)) ?? 'null').workspaces[0].objects, []);
    await title.fill('Atlas');
    await page.keyboard.press('Enter');
    await panelDialog.waitFor({ state: 'detached' });
    assert.equal(await focusedName(page), 'New Panel');
    const tree = page.getByRole('tree', { name: 'Contents in this workspace' });
    // "New Panel" also places the panel at the centre of the visible canvas.
    await tree.getByRole('treeitem', { name: 'Focus Atlas on canvas' }).waitFor();
    assert.equal(await tree.getByRole('treeitem').first().getAttribute('aria-level'), '1');
    const objects = JSON.parse((await stored(page)) ?? 'null').workspaces[0].objects;
    assert.deepEqual(objects.map((o: { title: string; type: string }) => [o.title, o.type]), [['Atlas', 'Knowledge object']]);
    await page.screenshot({ path: resolve(artifacts, 'fennick-contents.png') });
  });

  await step('a duplicate name gets the gateway sentence in the open dialog', async () => {
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('heading', { name: 'Select a workspace' }).waitFor();
    await page.getByRole('button', { name: 'Create Workspace' }).click();
    await field.fill('notes');
    await dialog.getByRole('button', { name: 'Create workspace' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'A workspace named notes.qkw already exists.' }).waitFor();
    assert.equal(await field.inputValue(), 'notes');
    await page.keyboard.press('Escape');
  });

  await step('after a reload the library asks to select a workspace, and opens one from Files', async () => {
    await page.reload();
    await openFennick(page);
    await page.getByRole('heading', { name: 'Select a workspace' }).waitFor();
    await page.getByText('Choose a file from Files to continue, or create another workspace.').waitFor();
    await page.getByRole('navigation', { name: 'Workspace files' }).getByRole('button', { name: /Notes\.qkw/ }).click();
    await page.getByRole('button', { name: 'Back' }).waitFor();
    await page.getByRole('region', { name: 'Canvas' }).waitFor();
  });

  await step('the row menu opens from the keyboard, gives the focus back, and deletes after its confirmation', async () => {
    const row = page.getByRole('navigation', { name: 'Workspace files' }).getByRole('button', { name: /Notes\.qkw/ });
    const menu = page.getByRole('menu', { name: 'Notes.qkw' });
    const rowFocused = () => row.evaluate((el) => el === document.activeElement);
    await row.focus();
    await page.keyboard.press('Shift+F10');
    await menu.waitFor();
    assert.match(await menu.ariaSnapshot(), /- menuitem "Reopen Workspace"[\s\S]*- menuitem "Delete Workspace"/);
    const labels = (await menu.getByRole('menuitem').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
    assert.deepEqual(labels, ['Reopen Workspace Enter', 'Delete Workspace']);
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem');
    assert.equal(await focusedName(page), 'Reopen Workspace');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focusedName(page), 'Delete Workspace');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedName(page), 'Reopen Workspace');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await rowFocused(), true, 'Escape gives the focus back to the row');
    // The right-click road stays, and Tab leaves the menu for the row as well.
    await row.click({ button: 'right' });
    await menu.waitFor();
    await page.keyboard.press('Tab');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await rowFocused(), true, 'Tab gives the focus back to the row');
    await page.keyboard.press('ContextMenu');
    await menu.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.getByText('Delete Notes.qkw?').waitFor();
    await page.getByText('This cannot be undone.').waitFor();
    await page.screenshot({ path: resolve(artifacts, 'fennick-delete-confirmation.png') });
    await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Delete');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Create a browser workspace' }).waitFor();
    await page.waitForFunction(() => document.activeElement?.id === 'fennick-files-title');
    assert.deepEqual(JSON.parse((await stored(page)) ?? 'null').workspaces, []);
  });

  await step('a library stored under the earlier key is moved before the first listing', async () => {
    const legacy = JSON.stringify({
      version: 1,
      workspaces: [{ id: '0190a6e4-0000-7000-8000-000000000001', name: 'Earlier', path: 'localstorage://Tessavine/0190a6e4-0000-7000-8000-000000000001.qkw', createdAtUnixMs: 1 }],
    });
    const moved = await freshPage(browser, double.url, 'Legacy_e2e', { [LEGACY_KEY]: legacy });
    await moved.getByRole('heading', { name: 'Select a workspace' }).waitFor();
    await moved.getByText('Earlier.qkw').waitFor();
    const items = await moved.evaluate(([a, b]) => [localStorage.getItem(a), localStorage.getItem(b)], [LIBRARY_KEY, LEGACY_KEY]);
    assert.equal(items[1], null);
    assert.equal(JSON.parse(items[0] ?? 'null').workspaces[0].path, 'localstorage://Quorlen/0190a6e4-0000-7000-8000-000000000001.qkw');
    await moved.context().close();
  });

  await step('a library of version 2 refuses creation in the dialog and stays byte for byte', async () => {
    const text = '{"version": 2, "workspaces": [ {"kept": "as is"} ]}';
    const newer = await freshPage(browser, double.url, 'Newer_e2e', { [LIBRARY_KEY]: text });
    await newer.getByText('The browser workspace library version is unsupported.').first().waitFor();
    await newer.getByRole('button', { name: 'Create Workspace' }).click();
    const newerDialog = newer.getByRole('dialog', { name: 'Create workspace' });
    await newerDialog.getByLabel('Workspace name').fill('Fresh');
    await newerDialog.getByRole('button', { name: 'Create workspace' }).click();
    await newerDialog.getByRole('alert').filter({ hasText: 'The browser workspace library version is unsupported.' }).waitFor();
    assert.equal(await newer.evaluate((key) => localStorage.getItem(key), LIBRARY_KEY), text);
    await newer.context().close();
  });
} finally {
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
