// Keyboard and page rules of the page's modal dialogs.

const FOCUSABLE = 'button, input, select, textarea, [href], [tabindex]:not([tabindex="-1"])';

/** The enabled buttons and fields of a dialog, in document order. */
export function focusableIn(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getAttribute('aria-hidden') !== 'true',
  );
}

/**
 * Where Tab (or Shift+Tab) goes from `current`: round from the last to the first and back;
 * Shift+Tab from the dialog itself goes to the last. Null when the dialog has nothing to focus.
 */
export function nextInCycle<T>(items: readonly T[], current: T | null, backwards: boolean): T | null {
  if (items.length === 0) return null;
  const at = current === null ? -1 : items.indexOf(current);
  if (backwards) return at <= 0 ? items[items.length - 1] : items[at - 1];
  return at < 0 || at === items.length - 1 ? items[0] : items[at + 1];
}

/**
 * Makes everything outside `element` inert (and so hidden from assistive technology) and
 * gives back what restores it: the siblings of the element and of each of its ancestors.
 */
export function inertOutside(element: Element): () => void {
  const changed: Element[] = [];
  for (let node: Element | null = element; node && node.parentElement; node = node.parentElement) {
    for (const sibling of Array.from(node.parentElement.children)) {
      if (sibling === node || sibling.hasAttribute('inert') || sibling.tagName === 'SCRIPT') continue;
      sibling.setAttribute('inert', '');
      changed.push(sibling);
    }
  }
  return () => {
    for (const sibling of changed) sibling.removeAttribute('inert');
  };
}

/**
 * The keys of a modal dialog: Escape cancels unless it is busy, and Tab or Shift+Tab go round
 * its enabled controls without leaving it.
 */
export function dialogKeydown(event: KeyboardEvent, dialog: HTMLElement, busy: boolean, onCancel: () => void): void {
  if (event.key === 'Escape') {
    event.preventDefault();
    if (!busy) onCancel();
    return;
  }
  if (event.key !== 'Tab') return;
  const items = focusableIn(dialog);
  const active = document.activeElement as HTMLElement | null;
  const inside = active && items.includes(active) ? active : null;
  const at = inside ? items.indexOf(inside) : -1;
  const wraps = event.shiftKey ? at <= 0 : at === -1 || at === items.length - 1;
  if (!wraps && items.length > 0) return;
  event.preventDefault();
  nextInCycle(items, inside, event.shiftKey)?.focus();
}

/**
 * Moves the focus into a dialog as it opens and answers what gives it back, when the dialog
 * goes, to the control that held it; a focus the user has put elsewhere meanwhile stays.
 */
export function takeFocus(root: HTMLElement, target: HTMLElement | null | undefined = root): () => void {
  const opener = document.activeElement;
  target?.focus();
  return () => {
    if (!(opener instanceof HTMLElement) || !opener.isConnected || root.contains(opener)) return;
    const active = document.activeElement;
    if (active && active !== document.body && !root.contains(active)) return;
    opener.focus({ preventScroll: true });
  };
}
