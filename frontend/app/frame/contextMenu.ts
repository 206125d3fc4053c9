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
