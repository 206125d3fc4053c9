/**
 * The browser's own context menu stays only where it edits or copies something: over an
 * input, a text area or an editable element, and over a part of a selected text.
 */
export function allowsContextMenu(target: EventTarget | null, selection: Selection | null): boolean {
  if (!(target instanceof Node)) return false;
  const element = target instanceof Element ? target : target.parentElement;
  if (element?.closest('input, textarea, [contenteditable]:not([contenteditable="false"])')) return true;
  if (!selection || selection.isCollapsed || selection.toString() === '') return false;
  for (let i = 0; i < selection.rangeCount; i += 1) {
    if (selection.getRangeAt(i).intersectsNode(target)) return true;
  }
  return false;
}

interface MenuKey {
  key: string;
  shiftKey: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

/** The two keys that ask for the menu of the focused item: the menu key, and Shift+F10. */
export function isMenuKey(event: MenuKey): boolean {
  if (event.ctrlKey || event.altKey || event.metaKey) return false;
  return event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
}

/**
 * Turns the menu key on a focused item into the same `contextmenu` event a right-click gives,
 * placed over the item, so every area's pointer handler serves the keyboard too. Editable
 * fields and selected text keep the browser's own menu. True when the key was taken.
 */
export function openMenuFromKeys(event: KeyboardEvent): boolean {
  if (event.defaultPrevented || !isMenuKey(event)) return false;
  const target = document.activeElement;
  if (!(target instanceof HTMLElement) || target === document.body) return false;
  if (allowsContextMenu(target, window.getSelection())) return false;
  // Without this the web view would raise its own keyboard menu after ours.
  event.preventDefault();
  const rect = target.getBoundingClientRect();
  target.dispatchEvent(
    new MouseEvent('contextmenu', {
      bubbles: true,
      cancelable: true,
      composed: true,
      button: 2,
      clientX: Math.round(rect.left + Math.min(rect.width / 2, 24)),
      clientY: Math.round(rect.top + Math.min(rect.height / 2, 24)),
    }),
  );
  return true;
}
