import { clamp } from '../document/normalize.ts';
import { WORLD_HEIGHT, WORLD_WIDTH } from '../document/types.ts';

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Box extends Point, Size {}

/**
 * The interface scale that client coordinates carry: the first positive number of the inline
 * and computed "--app-scale" under the style sheet's zoom; 1 under the window's page zoom,
 * where client coordinates are already in the page's own pixels.
 */
export function interfaceScale(
  inline: string | null | undefined,
  computed: string | null | undefined,
  mode: string | null = 'css',
): number {
  if (mode === 'page') return 1;
  for (const text of [inline, computed]) {
    if (text === null || text === undefined || text.trim() === '') continue;
    const value = Number(text.trim());
    if (Number.isFinite(value) && value > 0) return value;
  }
  return 1;
}

export interface ViewportMetrics {
  left: number;
  top: number;
  scrollLeft: number;
  scrollTop: number;
}

/** The world point under a client point, given the interface scale s and the zoom. */
export function clientToWorld(client: Point, viewport: ViewportMetrics, scale: number, zoom: number): Point {
  return {
    x: ((client.x - viewport.left) / scale + viewport.scrollLeft) / zoom,
    y: ((client.y - viewport.top) / scale + viewport.scrollTop) / zoom,
  };
}

/** A pointer movement in client pixels as canvas units. */
export function clientDeltaToWorld(delta: number, scale: number, zoom: number): number {
  return delta / scale / zoom;
}

// Panels keep clear of the world's edges: 40 on the sides and bottom, 72 at the top.
export const PANEL_MARGIN = { left: 40, top: 72, right: 40, bottom: 40 } as const;

export function clampPanelToMargins(position: Point, size: Size): Point {
  return {
    x: clamp(position.x, PANEL_MARGIN.left, WORLD_WIDTH - size.width - PANEL_MARGIN.right),
    y: clamp(position.y, PANEL_MARGIN.top, WORLD_HEIGHT - size.height - PANEL_MARGIN.bottom),
  };
}

/** Where the n-th panel placed from the lists lands: a golden-angle spiral around the view's centre. */
export function spiralPosition(n: number, visibleCentre: Point, size: Size): Point {
  const radius = n === 0 ? 0 : 54 * Math.sqrt(n);
  const angle = n * Math.PI * (3 - Math.sqrt(5));
  const corner = clampPanelToMargins(
    {
      x: visibleCentre.x - size.width / 2 + radius * Math.cos(angle),
      y: visibleCentre.y - size.height / 2 + radius * Math.sin(angle),
    },
    size,
  );
  return { x: Math.round(corner.x), y: Math.round(corner.y) };
}

export const CARD_DRAG_THRESHOLD = 4;
export const CLICK_CARD: Size = { width: 140, height: 90 };
export const MIN_CARD: Size = { width: 32, height: 28 };
export const CARD_TOO_SMALL = 'Card is too small and was not created.';

export interface CardPreview {
  box: Box;
  dragged: boolean;
  tooSmall: boolean;
}

/** The card a press at `start` and a pointer at `current` would draw. */
export function cardPreview(start: Point, current: Point, wasDragged = false): CardPreview {
  const dragged = wasDragged || Math.hypot(current.x - start.x, current.y - start.y) >= CARD_DRAG_THRESHOLD;
  if (!dragged) {
    const box = {
      x: clamp(start.x - CLICK_CARD.width / 2, 0, WORLD_WIDTH - CLICK_CARD.width),
      y: clamp(start.y - CLICK_CARD.height / 2, 0, WORLD_HEIGHT - CLICK_CARD.height),
      ...CLICK_CARD,
    };
    return { box, dragged, tooSmall: false };
  }
  const box = {
    x: Math.min(start.x, current.x),
    y: Math.min(start.y, current.y),
    width: Math.abs(current.x - start.x),
    height: Math.abs(current.y - start.y),
  };
  return { box, dragged, tooSmall: box.width < MIN_CARD.width || box.height < MIN_CARD.height };
}

export const MIN_PANEL: Size = { width: 160, height: 120 };

/** A panel resized to a size, within its minimum and the world less 40 on the far sides. */
export function clampPanelSize(origin: Point, size: Size): Size {
  return {
    width: clamp(size.width, MIN_PANEL.width, WORLD_WIDTH - origin.x - 40),
    height: clamp(size.height, MIN_PANEL.height, WORLD_HEIGHT - origin.y - 40),
  };
}

/** Arrow keys on a panel's resize handle: 16 units, 80 with Shift. */
export function panelSizeByKey(box: Box, key: string, shift: boolean): Size | null {
  const step = shift ? 80 : 16;
  const change: Record<string, [number, number]> = {
    ArrowRight: [step, 0],
    ArrowLeft: [-step, 0],
    ArrowDown: [0, step],
    ArrowUp: [0, -step],
  };
  const delta = change[key];
  if (!delta) return null;
  return clampPanelSize(box, { width: box.width + delta[0], height: box.height + delta[1] });
}

/** A group move: the delta limited so that every member stays within 0 to (world − size). */
export function clampGroupDelta(members: readonly Box[], delta: Point): Point {
  let { x, y } = delta;
  for (const m of members) {
    x = clamp(x, -m.x, WORLD_WIDTH - m.width - m.x);
    y = clamp(y, -m.y, WORLD_HEIGHT - m.height - m.y);
  }
  return { x, y };
}
