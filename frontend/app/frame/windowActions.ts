import { shellBridge } from '../../lib/transport/shell.ts';

export type WindowAction = 'close' | 'minimize' | 'toggleMaximize';

/** A failing window action is logged and changes nothing else. */
export async function runWindowAction(action: WindowAction): Promise<void> {
  try {
    await shellBridge().window[action]();
  } catch (failure) {
    console.error(`Unable to ${action} the Quorlen window.`, failure);
  }
}

const INTERACTIVE_SELECTOR = [
  'a',
  'button',
  'input',
  'select',
  'textarea',
  'label',
  'summary',
  '[contenteditable]:not([contenteditable="false"])',
  '[tabindex]:not([tabindex="-1"])',
  '[role="button"]',
  '[role="link"]',
  '[role="menuitem"]',
  '[role="tab"]',
  '[role="checkbox"]',
  '[role="radio"]',
  '[role="switch"]',
  '[role="option"]',
].join(',');

/** Whether a press lands on a control rather than on the header's bare surface. */
export function isInteractiveTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest(INTERACTIVE_SELECTOR) !== null;
}
