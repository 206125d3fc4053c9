// Debian's Chromium driven headless through playwright-core.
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

/** Accessible names of the controls that Tab visits, in order. */
export async function tabOrder(page: Page, presses: number): Promise<string[]> {
  const names: string[] = [];
  for (let i = 0; i < presses; i += 1) {
    await page.keyboard.press('Tab');
    names.push(
      await page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el || el === document.body) return '';
        const labelled = el.getAttribute('aria-label');
        if (labelled) return labelled;
        const labels = (el as HTMLInputElement).labels;
        const label = labels && labels.length > 0 ? labels[0].textContent : el.textContent;
        return (label ?? '').replace(/\s+/g, ' ').trim();
      }),
    );
  }
  return names;
}
