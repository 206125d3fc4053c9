// The rows a scrolled list draws: fixed rows for the conversation list, measured rows for
// the message list.
import { rowWindow } from '../lib/rowWindow.ts';

export const CONVERSATION_ROW = 62;
export const ROWS_ABOVE = 5;
export const ROWS_BELOW = 6;
export const FIRST_ROWS = 24;
export const LOAD_MORE_MARGIN = 120;

export interface ConversationWindow {
  first: number;
  /** One past the last row drawn. */
  end: number;
  padTop: number;
  padBottom: number;
}

/** Null viewport: the list has not been scrolled or measured yet. */
export function conversationWindow(count: number, viewport: { scrollTop: number; height: number } | null): ConversationWindow {
  if (!viewport) {
    const end = Math.min(count, FIRST_ROWS);
    return { first: 0, end, padTop: 0, padBottom: (count - end) * CONVERSATION_ROW };
  }
  const top = Math.max(0, viewport.scrollTop);
  const rows = rowWindow(count, CONVERSATION_ROW, top, Math.max(0, viewport.height), ROWS_ABOVE, ROWS_BELOW);
  return { first: rows.start, end: rows.end, padTop: rows.before, padBottom: rows.after };
}

export function nearEnd(scrollTop: number, height: number, scrollHeight: number, margin: number): boolean {
  return scrollHeight - (scrollTop + height) <= margin;
}

/**
 * Asks for the next page once per arrival at the end: a second call waits until the list
 * has grown (or the request ended) before it asks again.
 */
export class EndLoader {
  #askedAt: number | null = null;

  check(count: number, atEnd: boolean, loading: boolean, hasMore: boolean): boolean {
    if (!atEnd || loading || !hasMore || this.#askedAt === count) return false;
    this.#askedAt = count;
    return true;
  }
}

export const MESSAGE_GAP = 6;
export const MESSAGE_PADDING = 24;
export const MESSAGE_OVERSCAN = 50;

export interface MessageLayout {
  /** Top of each row, after the padding. */
  tops: number[];
  total: number;
}

/** `joined[i]`: row i joins the bubble above it, with no gap between them. */
export function messageLayout(heights: readonly number[], joined: readonly boolean[] = []): MessageLayout {
  const tops: number[] = [];
  let y = MESSAGE_PADDING;
  heights.forEach((h, i) => {
    if (i > 0 && !joined[i]) y += MESSAGE_GAP;
    tops.push(y);
    y += h;
  });
  return { tops, total: y + MESSAGE_PADDING };
}

/** Rows to draw: the visible ones and 50 beyond them on each side. */
export function messageWindow(layout: MessageLayout, heights: readonly number[], scrollTop: number, height: number): { first: number; end: number } {
  const count = heights.length;
  if (count === 0) return { first: 0, end: 0 };
  const top = Math.max(0, scrollTop);
  const bottom = top + Math.max(0, height);
  let firstVisible = lowerBound(layout.tops, heights, top);
  if (firstVisible >= count) firstVisible = count - 1;
  let lastVisible = firstVisible;
  while (lastVisible + 1 < count && layout.tops[lastVisible + 1] < bottom) lastVisible += 1;
  return { first: Math.max(0, firstVisible - MESSAGE_OVERSCAN), end: Math.min(count, lastVisible + 1 + MESSAGE_OVERSCAN) };
}

/** The first row whose bottom lies below `y`. */
export function lowerBound(tops: readonly number[], heights: readonly number[], y: number): number {
  let lo = 0;
  let hi = tops.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (tops[mid] + heights[mid] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
