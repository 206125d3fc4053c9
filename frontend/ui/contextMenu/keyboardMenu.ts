// The keys that reach the shared context menu without a pointer, and the keys that walk a
// list of items holding one tab stop between them.
import type { MenuOpenEvent } from './contextMenuState.svelte.ts';

export { isMenuKey } from './contextMenu.ts';

/**
 * A menu asked for by keys opens where a pointer would have been: just inside the lower left
 * corner of the focused item, so it reads as belonging to it.
 */
export function keyboardMenuEvent(event: { preventDefault(): void }, element: Element): MenuOpenEvent {
  const rect = element.getBoundingClientRect();
  return {
    clientX: Math.round(rect.left + Math.min(16, rect.width / 2)),
    clientY: Math.round(rect.bottom - Math.min(8, rect.height / 2)),
    ctrlKey: false,
    metaKey: false,
    target: element,
    preventDefault: () => event.preventDefault(),
  };
}

/**
 * Up and Down move one item, Home and End jump; null for other keys. A list of messages stops
 * at its ends; a menu (`wrap`) goes round, and Down from no item takes the first.
 */
export function listKeyTarget(key: string, index: number, count: number, wrap = false): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowUp':
      return wrap && index <= 0 ? count - 1 : Math.max(0, index - 1);
    case 'ArrowDown':
      return wrap && (index < 0 || index >= count - 1) ? 0 : Math.min(count - 1, index + 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}
