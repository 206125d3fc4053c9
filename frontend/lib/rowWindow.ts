// Which rows of a long list of equal rows to draw: those in view and a margin either side.
// The rows left out are stood in for by blank space, so the list scrolls as if all were there.

export interface RowWindow {
  start: number;
  /** One past the last row drawn. */
  end: number;
  /** Blank space in place of the rows before `start` and from `end` on, in pixels. */
  before: number;
  after: number;
}

/**
 * `offset` is how far the list's top lies above the viewport's top (negative while the list
 * starts further down), in the same pixels as `rowHeight` and `viewport`; `above` and `below`
 * are the rows drawn beyond the view on each side.
 */
export function rowWindow(count: number, rowHeight: number, offset: number, viewport: number, above: number, below = above): RowWindow {
  const height = rowHeight > 0 ? rowHeight : 1;
  const first = Math.floor(Math.max(0, offset) / height);
  const last = Math.ceil((offset + viewport) / height);
  const start = Math.min(count, Math.max(0, first - above));
  const end = Math.min(count, Math.max(start, last + below));
  return { start, end, before: start * height, after: (count - end) * height };
}
