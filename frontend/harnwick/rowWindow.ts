// Which rows of a long list to draw: those on screen and a margin around them. Every row
// has the same height, so the rows above and below are stood in for by blank space.

export interface RowWindow {
  start: number;
  end: number;
  /** Blank space in place of the rows before `start` and from `end` on, in pixels. */
  before: number;
  after: number;
}

/**
 * `listTop` is the top of the first row relative to the top of the viewport (negative once
 * scrolled past), both in the same pixels as `rowHeight` and `viewportHeight`.
 */
export function rowWindow(count: number, rowHeight: number, listTop: number, viewportHeight: number, margin = 12): RowWindow {
  const height = rowHeight > 0 ? rowHeight : 1;
  const clamp = (n: number, low: number) => Math.min(count, Math.max(low, n));
  const start = clamp(Math.floor(-listTop / height) - margin, 0);
  const end = clamp(Math.ceil((viewportHeight - listTop) / height) + margin, start);
  return { start, end, before: start * height, after: (count - end) * height };
}
