// The rows of a long item list worth rendering: the ones in view and a margin either side,
// so a public pool of thousands of items scrolls at the speed of a short one.

export interface RowWindow {
  start: number;
  end: number;
}

/**
 * `offset` is how far the list's top lies above the viewport's top (negative while the list
 * starts further down); rows are `rowHeight` apart.
 */
export function row_window(offset: number, viewport: number, rowHeight: number, count: number, margin = 8): RowWindow {
  if (count === 0 || !(rowHeight > 0)) return { start: 0, end: Math.min(count, margin * 2) };
  const first = Math.floor(Math.max(0, offset) / rowHeight);
  const last = Math.ceil((Math.max(0, offset) + Math.max(0, viewport)) / rowHeight);
  return { start: Math.max(0, Math.min(count, first - margin)), end: Math.min(count, last + margin) };
}
