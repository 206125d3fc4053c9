import { clamp } from '../document/normalize.ts';
import { WORLD_HEIGHT, WORLD_WIDTH } from '../document/types.ts';
import type { Point, Size } from './geometry.ts';

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 3;
export const ZOOM_STEP = 1.2;
export const OVERVIEW_ZOOM = 0.6;
export const DEVICE_WINDOW_MS = 140;
const PINCH_K = 0.008;
const WHEEL_K = 0.0012;

export const clampZoom = (zoom: number) => clamp(zoom, MIN_ZOOM, MAX_ZOOM);

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  /** 0 pixels, 1 lines, 2 pages. */
  deltaMode: number;
  ctrlKey: boolean;
  /** The legacy wheel delta, when the browser still gives one. */
  wheelDeltaY?: number;
  timeStamp: number;
}

export type WheelDevice = 'mouse' | 'trackpad';

/** Judges the wheel's device anew only after a quiet 140 ms; within it the judgement stands. */
export class WheelJudge {
  #last = Number.NEGATIVE_INFINITY;
  #device: WheelDevice = 'mouse';

  judge(event: WheelInput): WheelDevice {
    if (event.timeStamp - this.#last > DEVICE_WINDOW_MS) {
      const legacy = event.wheelDeltaY ?? 0;
      const mouse =
        event.deltaMode !== 0 ||
        (Math.abs(legacy) >= 120 && legacy % 120 === 0) ||
        (Math.abs(event.deltaX) < 1 && Math.abs(event.deltaY) >= 50);
      this.#device = mouse ? 'mouse' : 'trackpad';
    }
    this.#last = event.timeStamp;
    return this.#device;
  }
}

export type WheelOutcome = { kind: 'ignore' } | { kind: 'scroll' } | { kind: 'zoom'; zoom: number };

/** What one wheel event does at a zoom: nothing, a scroll left to the browser, or a new zoom. */
export function wheelOutcome(event: WheelInput, device: WheelDevice, zoom: number, clientHeight: number): WheelOutcome {
  if (event.deltaY === 0) return { kind: 'ignore' };
  if (device === 'trackpad' && !event.ctrlKey) return { kind: 'scroll' };
  const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? clientHeight : 1;
  const delta = event.deltaY * unit;
  const k = event.ctrlKey ? PINCH_K : WHEEL_K;
  return { kind: 'zoom', zoom: clampZoom(zoom * Math.exp(-delta * k)) };
}

export interface LiveZoom {
  zoom: number;
  offsetX: number;
  offsetY: number;
}

export interface Scroll {
  scrollLeft: number;
  scrollTop: number;
}

/** The offsets that keep the world point under the anchor fixed when the zoom becomes z1. */
export function anchoredZoom(live: LiveZoom, scroll: Scroll, anchor: Point, z1: number): LiveZoom {
  const point = {
    x: (scroll.scrollLeft + anchor.x - live.offsetX) / live.zoom,
    y: (scroll.scrollTop + anchor.y - live.offsetY) / live.zoom,
  };
  return { zoom: z1, offsetX: scroll.scrollLeft + anchor.x - point.x * z1, offsetY: scroll.scrollTop + anchor.y - point.y * z1 };
}

/** After the quiet time the offsets go into the scroll position, clamped to the zoomed world. */
export function committedScroll(live: LiveZoom, scroll: Scroll, client: Size): Scroll {
  return {
    scrollLeft: clamp(scroll.scrollLeft - live.offsetX, 0, WORLD_WIDTH * live.zoom - client.width),
    scrollTop: clamp(scroll.scrollTop - live.offsetY, 0, WORLD_HEIGHT * live.zoom - client.height),
  };
}

export interface Camera {
  centerX: number;
  centerY: number;
}

export const WORLD_CENTRE: Camera = { centerX: WORLD_WIDTH / 2, centerY: WORLD_HEIGHT / 2 };

/** The world point at the centre of the view. */
export function captureCamera(scroll: Scroll, zoom: number, view: Size): Camera {
  return { centerX: scroll.scrollLeft / zoom + view.width / 2, centerY: scroll.scrollTop / zoom + view.height / 2 };
}

/** The rounded, clamped top-left corner that puts a camera's centre in the middle of the view. */
export function restoreCorner(camera: Camera | null | undefined, view: Size): Point {
  const centre = camera ?? WORLD_CENTRE;
  return {
    x: clamp(Math.round(centre.centerX - view.width / 2), 0, WORLD_WIDTH - view.width),
    y: clamp(Math.round(centre.centerY - view.height / 2), 0, WORLD_HEIGHT - view.height),
  };
}

export function zoomPercent(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export function resetZoomLabel(zoom: number): string {
  return `Reset zoom, currently ${zoomPercent(zoom)}`;
}
