// Where the shared context menu opens: at the pointer, kept 8 pixels inside the window.

export const MENU_WIDTH = 196;
export const MENU_INSET = 8;
const CONFIRMING_HEIGHT = 126;

/** The height the menu is taken to have: a title, one row per item and its padding. */
export function menuHeight(items: number, confirming: boolean): number {
  return confirming ? CONFIRMING_HEIGHT : 34 + 37 * items + 10;
}

export function menuPosition(
  pointer: { x: number; y: number },
  items: number,
  confirming: boolean,
  window: { width: number; height: number },
): { left: number; top: number } {
  const height = menuHeight(items, confirming);
  const left = Math.max(MENU_INSET, Math.min(pointer.x, window.width - MENU_WIDTH - MENU_INSET));
  const top = Math.max(MENU_INSET, Math.min(pointer.y, window.height - height - MENU_INSET));
  return { left, top };
}
