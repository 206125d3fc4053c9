// Where an open conversation was scrolled, and where to put it back.
import type { ScrollPosition } from './engine.ts';
import { lowerBound } from './listWindow.ts';

export const AT_END_MARGIN = 4;
export const FOLLOW_MARGIN = 96;
export const OLDER_MARGIN = 100;

export interface ScrollView {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

export interface Rows {
  ids: readonly string[];
  tops: readonly number[];
  heights: readonly number[];
}

export function distanceToEnd(view: ScrollView): number {
  return view.scrollHeight - view.scrollTop - view.clientHeight;
}

/** The first message whose bottom lies below the top of the view, and how far it sits from it. */
export function scrollPosition(rows: Rows, view: ScrollView): ScrollPosition {
  const index = lowerBound(rows.tops, rows.heights, view.scrollTop);
  const known = index < rows.ids.length;
  return {
    atBottom: distanceToEnd(view) <= AT_END_MARGIN,
    messageId: known ? rows.ids[index] : null,
    offset: known ? rows.tops[index] - view.scrollTop : 0,
    scrollTop: view.scrollTop,
  };
}

/** The scroll offset that restores a remembered position; "end" for the last message. */
export function restoredScrollTop(rows: Rows, remembered: ScrollPosition | null): number | 'end' {
  if (!remembered || remembered.atBottom) return 'end';
  const index = remembered.messageId === null ? -1 : rows.ids.indexOf(remembered.messageId);
  if (index < 0) return remembered.scrollTop;
  return Math.max(0, rows.tops[index] - remembered.offset);
}

/** After older messages were put in front, the offset that keeps `anchorId` where it was. */
export function anchoredScrollTop(rows: Rows, anchorId: string, anchorScreenOffset: number): number | null {
  const index = rows.ids.indexOf(anchorId);
  if (index < 0) return null;
  return Math.max(0, rows.tops[index] - anchorScreenOffset);
}
