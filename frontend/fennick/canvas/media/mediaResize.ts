// Resizing keeps the picture's shape: one factor for both sides, between the smallest size
// and the room the element has.
import { MEDIA_MAX, MEDIA_MIN, type Size } from './mediaRules.ts';

export const RESIZE_STEP = 12;
export const RESIZE_STEP_LARGE = 40;
const PANEL_HEADER = 48;

export interface ResizeRoom {
  /** The element's position, in its panel's content area when it has one. */
  x: number;
  y: number;
  /** The holding panel's size, or null on the world layer. */
  panel: Size | null;
}

export function factorBounds(size: Size, room: ResizeRoom): { min: number; max: number } {
  const w = Math.max(size.width, MEDIA_MIN.width);
  const h = Math.max(size.height, MEDIA_MIN.height);
  const limitWidth = room.panel ? Math.max(MEDIA_MIN.width, room.panel.width - room.x) : MEDIA_MAX.width;
  const limitHeight = room.panel ? Math.max(MEDIA_MIN.height, room.panel.height - PANEL_HEADER - room.y) : MEDIA_MAX.height;
  const min = Math.max(MEDIA_MIN.width / w, MEDIA_MIN.height / h);
  const fit = Math.min(Math.max(MEDIA_MIN.width, Math.min(MEDIA_MAX.width, limitWidth)) / w, Math.max(MEDIA_MIN.height, Math.min(MEDIA_MAX.height, limitHeight)) / h);
  return { min, max: Math.max(min, fit) };
}

export function resizedMedia(size: Size, factor: number, room: ResizeRoom): Size {
  const w = Math.max(size.width, MEDIA_MIN.width);
  const h = Math.max(size.height, MEDIA_MIN.height);
  const { min, max } = factorBounds(size, room);
  const f = Math.min(max, Math.max(min, factor));
  return { width: Math.round(w * f), height: Math.round(h * f) };
}

/** A pointer drag of (dx, dy) canvas units: the larger movement decides. */
export function dragFactor(size: Size, dx: number, dy: number): number {
  const w = Math.max(size.width, MEDIA_MIN.width);
  const h = Math.max(size.height, MEDIA_MIN.height);
  return Math.abs(dx) >= Math.abs(dy) ? (w + dx) / w : (h + dy) / h;
}

/** Arrow keys on the handle; null for any other key. */
export function keyFactor(size: Size, key: string, shift: boolean): number | null {
  const sign = key === 'ArrowRight' || key === 'ArrowDown' ? 1 : key === 'ArrowLeft' || key === 'ArrowUp' ? -1 : 0;
  if (sign === 0) return null;
  const step = sign * (shift ? RESIZE_STEP_LARGE : RESIZE_STEP);
  return 1 + step / Math.max(size.width, size.height, 1);
}
