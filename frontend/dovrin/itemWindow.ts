// The rows of a long item list worth rendering: the ones in view and a margin either side,
// so a public pool of thousands of items scrolls at the speed of a short one.

import { rowWindow } from '../lib/rowWindow.ts';

export interface ItemWindow {
  start: number;
  end: number;
}

/**
 * `offset` is how far the list's top lies above the viewport's top; while the list starts
 * further down, a whole viewport of rows is drawn. Before the rows are measured, a first
 * screenful is.
 */
export function row_window(offset: number, viewport: number, rowHeight: number, count: number, margin = 8): ItemWindow {
  if (count === 0 || !(rowHeight > 0)) return { start: 0, end: Math.min(count, margin * 2) };
  const { start, end } = rowWindow(count, rowHeight, Math.max(0, offset), Math.max(0, viewport), margin);
  return { start, end };
}
