// Debian's Chromium driven headless through playwright-core.
import assert from 'node:assert/strict';
import { chromium, type Browser, type Page } from 'playwright-core';

/** `extraArgs` adds switches of a flow's own, such as fake capture devices. */
export function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...extraArgs,
    ],
  });
}

/**
 * Accessible name of the focused control: its aria-label, else its first label's text, else
 * its own text; icons hidden from assistive technology, hints and nested fields are no part of it.
 */
export function focusedName(page: Page): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el || el === document.body) return '';
    const labelled = el.getAttribute('aria-label');
    if (labelled) return labelled;
    const labels = (el as HTMLInputElement).labels;
    const copy = (labels && labels.length > 0 ? labels[0] : el).cloneNode(true) as HTMLElement;
    for (const hidden of copy.querySelectorAll('[aria-hidden="true"], small, input')) hidden.remove();
    return (copy.textContent ?? '').replace(/\s+/g, ' ').trim();
  });
}

/** Accessible names of the controls that Tab visits, in order. */
export async function tabOrder(page: Page, presses: number): Promise<string[]> {
  const names: string[] = [];
  for (let i = 0; i < presses; i += 1) {
    await page.keyboard.press('Tab');
    names.push(await focusedName(page));
  }
  return names;
}

/**
 * Opens the context menu of the focused item with `key` (the menu key or Shift+F10) and
 * chooses `item` by the arrow keys and Enter, as a keyboard user does.
 */
export async function chooseFromMenu(page: Page, item: string, key: 'Shift+F10' | 'ContextMenu' = 'Shift+F10'): Promise<void> {
  await page.keyboard.press(key);
  await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem');
  for (let i = 0; i < 12 && (await focusedName(page)) !== item; i += 1) await page.keyboard.press('ArrowDown');
  assert.equal(await focusedName(page), item);
  await page.keyboard.press('Enter');
}
