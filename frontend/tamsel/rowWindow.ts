/** The rows of a long list that are drawn: those in view and a few either side. */
export interface RowWindow {
  start: number;
  end: number;
  /** Space standing in for the rows above and below the drawn ones, in pixels. */
  before: number;
  after: number;
}

export function rowWindow(count: number, stride: number, offset: number, viewport: number, overscan = 6): RowWindow {
  if (count === 0) return { start: 0, end: 0, before: 0, after: 0 };
  const first = Math.floor(Math.max(0, offset) / stride);
  const last = Math.ceil(Math.max(0, offset + viewport) / stride);
  const start = Math.min(count, Math.max(0, first - overscan));
  const end = Math.min(count, Math.max(start, last + overscan));
  return { start, end, before: start * stride, after: (count - end) * stride };
}
