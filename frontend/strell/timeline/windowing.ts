// The list's layout: where each post sits, which ones are visible, which ones render.

export const GAP = 8;
export const OVERSCAN = 50;
export const INITIAL_VIEWPORT = { width: 680, height: 900 };

/** Top offsets of every item and the total height, the gap between neighbours. */
export function layout(heights: readonly number[]): { offsets: number[]; total: number } {
  const offsets = new Array<number>(heights.length);
  let at = 0;
  for (let i = 0; i < heights.length; i += 1) {
    offsets[i] = at;
    at += heights[i]! + (i < heights.length - 1 ? GAP : 0);
  }
  return { offsets, total: at };
}

/** First index whose bottom lies below `y`, by binary search over the offsets. */
function first_below(offsets: readonly number[], heights: readonly number[], y: number): number {
  let lo = 0;
  let hi = offsets.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid]! + heights[mid]! <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export interface ListRange {
  /** Visible items, first..last inclusive; last < first when none. */
  first: number;
  last: number;
  /** Rendered items, start..end exclusive. */
  start: number;
  end: number;
}

/** The items between `top` and `bottom` (list coordinates) and those rendered around them. */
export function list_range(offsets: readonly number[], heights: readonly number[], top: number, bottom: number, overscan = OVERSCAN): ListRange {
  const count = offsets.length;
  if (count === 0) return { first: 0, last: -1, start: 0, end: 0 };
  const first = Math.min(count - 1, first_below(offsets, heights, Math.max(0, top)));
  let last = first;
  while (last + 1 < count && offsets[last + 1]! < bottom) last += 1;
  if (offsets[first]! >= bottom) last = first - 1;
  const start = Math.max(0, first - overscan);
  const end = Math.min(count, Math.max(first, last + 1) + overscan);
  return { first, last, start, end };
}

/** A measured height where there is one above 0, else the estimate. */
export function item_height(measured: number | undefined, estimate: number): number {
  return measured !== undefined && measured > 0 ? measured : estimate;
}

export const EAGER_POSTS = 120;
export const LOAD_AHEAD = 50;

export function wants_more(count: number, lastRendered: number): boolean {
  return count < EAGER_POSTS || lastRendered >= count - 1 - LOAD_AHEAD;
}
