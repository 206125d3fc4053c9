// Which panels and elements the canvas keeps in the page: those near the view, and those a
// user is working with wherever they are. A workspace of thousands of elements then opens,
// pans and zooms at the cost of the few hundred around the view.
import { PANEL_HEADER_HEIGHT, type ArrowElement, type CanvasElement, type Point } from '../document/types.ts';
import { ARROW_MARGIN, curveSegments, elementsById } from './arrows/arrowGeometry.ts';

/** A rectangle in world units by its edges. */
export interface WorldRect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

/** The part of the scroller in view and how the surface is drawn in it (a live zoom included). */
export interface ViewMetrics {
  readonly scrollLeft: number;
  readonly scrollTop: number;
  /** Client size of the scroller, in the scroll positions' units. */
  readonly width: number;
  readonly height: number;
  readonly zoom: number;
  /** Translation of the surface while a zoom is live, else 0. */
  readonly offsetX?: number;
  readonly offsetY?: number;
}

/**
 * Screen pixels around the view. Within the near margin everything is always in the page, so
 * a pan or zoom of up to that many pixels between two updates shows nothing appearing; a new
 * window reaches the far margin, so a pan renders again only every few hundred pixels.
 */
export const NEAR_MARGIN_PX = 200;
export const FAR_MARGIN_PX = 640;
/**
 * What the canvas draws: a window of the world, everything (a page that never reports the
 * view's size, so a window could never be chosen), or nothing but what a user works with
 * (the view has no size yet and will report one when laid out).
 */
export type DrawnWindow = WorldRect | 'everything' | 'nothing';

/** A window that overlaps nothing: with it only the kept items are drawn. */
export const NO_WINDOW: WorldRect = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };

/**
 * The window after the view changed. A view without a size (not laid out yet, or its area
 * hidden) keeps the window it had: drawing the whole document there would build every
 * element of a large workspace only to throw them away once the view is measured.
 */
export function windowAfter(current: DrawnWindow, view: WorldRect | null, zoom: number, sizeReported: boolean): DrawnWindow {
  if (view) return nextWindow(typeof current === 'string' ? null : current, view, zoom);
  if (typeof current !== 'string') return current;
  return sizeReported ? 'nothing' : 'everything';
}

/** A window grown this many times the area it would have now (after zooming in) is renewed. */
const MAX_AREA_RATIO = 2.5;

/** The world rectangle in view; null while the scroller has no size (not laid out). */
export function viewRect(view: ViewMetrics): WorldRect | null {
  if (view.width <= 0 || view.height <= 0 || !(view.zoom > 0)) return null;
  const left = (view.scrollLeft - (view.offsetX ?? 0)) / view.zoom;
  const top = (view.scrollTop - (view.offsetY ?? 0)) / view.zoom;
  return { left, top, right: left + view.width / view.zoom, bottom: top + view.height / view.zoom };
}

export function grow(rect: WorldRect, by: number): WorldRect {
  return { left: rect.left - by, top: rect.top - by, right: rect.right + by, bottom: rect.bottom + by };
}

const contains = (outer: WorldRect, inner: WorldRect) =>
  outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right && outer.bottom >= inner.bottom;
const area = (r: WorldRect) => Math.max(0, r.right - r.left) * Math.max(0, r.bottom - r.top);

/**
 * The window to draw for a view: the current one while it still holds the view and its near
 * margin and is not far too big, else the view with its far margin. Keeping the same window
 * object means nothing renders again.
 */
export function nextWindow(current: WorldRect | null, view: WorldRect, zoom: number): WorldRect {
  const near = grow(view, NEAR_MARGIN_PX / zoom);
  const far = grow(view, FAR_MARGIN_PX / zoom);
  if (current && contains(current, near) && area(current) <= area(far) * MAX_AREA_RATIO) return current;
  return far;
}

/** Boxes touch the window when they overlap it or meet its edge. */
export function overlaps(box: { x: number; y: number; width: number; height: number }, window: WorldRect): boolean {
  return box.x <= window.right && box.x + box.width >= window.left && box.y <= window.bottom && box.y + box.height >= window.top;
}

/** Whether the segment from a to b passes through the rectangle (clipped, Liang–Barsky). */
function segmentCrosses(a: Point, b: Point, r: WorldRect): boolean {
  let t0 = 0;
  let t1 = 1;
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const edges: [number, number][] = [
    [-dx, a.x - r.left],
    [dx, r.right - a.x],
    [-dy, a.y - r.top],
    [dy, r.bottom - a.y],
  ];
  for (const [p, q] of edges) {
    if (p === 0) {
      if (q < 0) return false;
      continue;
    }
    const t = q / p;
    if (p < 0) t0 = Math.max(t0, t);
    else t1 = Math.min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

/**
 * Whether an arrow drawn through these points (in world units) crosses the window: a straight
 * arrow by its line, a curved one by each segment's hull, widened by the drawing's margin and
 * half a head's width (a head is six stroke widths wide, its tip at the end).
 */
export function arrowCrosses(points: readonly Point[], strokeWidth: number, window: WorldRect): boolean {
  if (points.length === 0) return false;
  const widened = grow(window, ARROW_MARGIN + 3 * Math.max(0, strokeWidth));
  if (points.length < 3) return segmentCrosses(points[0], points[points.length - 1], widened);
  // Hundreds of long arrows may reach a window: each segment's hull is tested as it comes.
  let from = points[0];
  for (const s of curveSegments(points)) {
    const left = Math.min(from.x, s.c1.x, s.c2.x, s.to.x);
    const right = Math.max(from.x, s.c1.x, s.c2.x, s.to.x);
    const top = Math.min(from.y, s.c1.y, s.c2.y, s.to.y);
    const bottom = Math.max(from.y, s.c1.y, s.c2.y, s.to.y);
    if (left <= widened.right && right >= widened.left && top <= widened.bottom && bottom >= widened.top) return true;
    from = s.to;
  }
  return false;
}

/**
 * A box no window can miss while the arrow through these points crosses it, grown as
 * arrowCrosses grows the window. A curve's control points lie at most a sixth of the points'
 * spread beyond them (each is a point moved by a sixth of the step between two others), and
 * the curve within its control points: so the points' own box, widened by that sixth, holds
 * it without tracing the curve. Testing it first leaves the curve's own test to the few
 * arrows near a window.
 */
export function arrowBounds(points: readonly Point[], strokeWidth: number): { x: number; y: number; width: number; height: number } {
  if (points.length === 0) return { x: Infinity, y: Infinity, width: 0, height: 0 };
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const p of points) {
    if (p.x < left) left = p.x;
    if (p.x > right) right = p.x;
    if (p.y < top) top = p.y;
    if (p.y > bottom) bottom = p.y;
  }
  const curl = points.length >= 3 ? 1 / 6 : 0;
  const marginX = ARROW_MARGIN + 3 * Math.max(0, strokeWidth) + (right - left) * curl;
  const marginY = ARROW_MARGIN + 3 * Math.max(0, strokeWidth) + (bottom - top) * curl;
  return { x: left - marginX, y: top - marginY, width: right - left + 2 * marginX, height: bottom - top + 2 * marginY };
}

export interface WindowedPanel {
  readonly objectId: string;
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export interface WorldIndexInput {
  readonly panels: readonly WindowedPanel[];
  readonly elements: readonly CanvasElement[];
  /** An arrow's drawn points in its own layer's units (ends resolved). */
  readonly arrowPoints: (arrow: ArrowElement) => readonly Point[];
}

/** A document's elements by layer (undefined: the world's own), each list in document order. */
export interface Layers {
  readonly all: ReadonlyMap<string | undefined, readonly CanvasElement[]>;
  /** Cards, text blocks and media: drawn in the layer itself. */
  readonly boxes: ReadonlyMap<string | undefined, readonly CanvasElement[]>;
  /** Arrows: drawn apart, above the layer's other elements. */
  readonly arrows: ReadonlyMap<string | undefined, readonly ArrowElement[]>;
}

// The stage and its world index both split a revision into layers: at twenty thousand
// elements that pass is worth doing once.
const layerLists = new WeakMap<readonly CanvasElement[], Layers>();

/** The layers of an elements list, built once per list (a document is never changed in place). */
export function layersOf(elements: readonly CanvasElement[]): Layers {
  const known = layerLists.get(elements);
  if (known) return known;
  const all = new Map<string | undefined, CanvasElement[]>();
  const boxes = new Map<string | undefined, CanvasElement[]>();
  const arrows = new Map<string | undefined, ArrowElement[]>();
  const push = <T>(map: Map<string | undefined, T[]>, key: string | undefined, value: T) => {
    const list = map.get(key);
    if (list) list.push(value);
    else map.set(key, [value]);
  };
  for (const e of elements) {
    push(all, e.parentObjectId, e);
    if (e.type === 'arrow') push(arrows, e.parentObjectId, e);
    else push(boxes, e.parentObjectId, e);
  }
  const layers = { all, boxes, arrows };
  layerLists.set(elements, layers);
  return layers;
}

interface ArrowEntry {
  readonly id: string;
  readonly points: readonly Point[];
  readonly strokeWidth: number;
  readonly bounds: { x: number; y: number; width: number; height: number };
}

/**
 * A layer's elements at their world places. The boxes sit in one flat array (left, top,
 * right, bottom each): the world layer of a big workspace holds thousands, and a record and a
 * lookup entry for each cost more than all the window tests they serve.
 */
interface PlacedLayer {
  readonly boxIds: readonly string[];
  readonly boxes: Float64Array;
  readonly arrows: readonly ArrowEntry[];
}

const EMPTY_LAYER: PlacedLayer = { boxIds: [], boxes: new Float64Array(0), arrows: [] };

/**
 * Every panel and element at its world place, built once per document: a window then costs
 * one comparison per item. Elements in a panel are placed by the panel's content area; an
 * element held by a card also counts with the card's box, over which a label is drawn.
 * A panel's elements are placed the first time the panel is drawn: most of a big workspace's
 * panels lie far from the view, and an arrow's course costs far more than the comparison.
 */
export class WorldIndex {
  readonly #panels: readonly WindowedPanel[];
  readonly #origins: Map<string, Point>;
  readonly #arrowPoints: (arrow: ArrowElement) => readonly Point[];
  readonly #elements: readonly CanvasElement[];
  // Each layer's elements in document order (undefined: the world's own), and where they lie
  // once placed.
  readonly #layers: Layers['all'];
  readonly #placed = new Map<string | undefined, PlacedLayer>();
  readonly #arrowOf = new Map<string, ArrowEntry>();

  constructor(input: WorldIndexInput) {
    this.#panels = input.panels;
    this.#elements = input.elements;
    this.#arrowPoints = input.arrowPoints;
    this.#origins = new Map(input.panels.map((p) => [p.objectId, { x: p.x, y: p.y + PANEL_HEADER_HEIGHT }]));
    this.#layers = layersOf(input.elements).all;
  }

  // The last element with an id, as a map built in document order keeps it.
  #element(id: string): CanvasElement | undefined {
    return elementsById(this.#elements).get(id);
  }

  #origin(layer: string | undefined): Point | undefined {
    return layer === undefined ? { x: 0, y: 0 } : this.#origins.get(layer);
  }

  /** Writes a card's, text block's or media element's world box into out at `at`. */
  #writeBox(e: Exclude<CanvasElement, ArrowElement>, origin: Point, out: Float64Array, at: number): void {
    let left = e.x;
    let top = e.y;
    let right = e.x + e.width;
    let bottom = e.y + e.height;
    const holderId = (e as { parentElementId?: string }).parentElementId;
    const holder = holderId === undefined ? undefined : this.#element(holderId);
    if (holder && holder.type !== 'arrow' && holder.parentObjectId === e.parentObjectId) {
      left = Math.min(left, holder.x);
      top = Math.min(top, holder.y);
      right = Math.max(right, holder.x + holder.width);
      bottom = Math.max(bottom, holder.y + holder.height);
    }
    out[at] = origin.x + left;
    out[at + 1] = origin.y + top;
    out[at + 2] = origin.x + right;
    out[at + 3] = origin.y + bottom;
  }

  #entries(layer: string | undefined): PlacedLayer {
    const known = this.#placed.get(layer);
    if (known) return known;
    const origin = this.#origin(layer);
    const list = this.#layers.get(layer) ?? [];
    // An element of a panel that is not placed is not drawn at all.
    if (!origin || list.length === 0) {
      this.#placed.set(layer, EMPTY_LAYER);
      return EMPTY_LAYER;
    }
    const boxIds: string[] = [];
    const boxes = new Float64Array(list.length * 4);
    const arrows: ArrowEntry[] = [];
    const shifted = origin.x !== 0 || origin.y !== 0;
    for (const e of list) {
      if (e.type === 'arrow') {
        const own = this.#arrowPoints(e);
        const points = shifted ? own.map((p) => ({ x: p.x + origin.x, y: p.y + origin.y })) : own;
        const entry: ArrowEntry = { id: e.id, points, strokeWidth: e.strokeWidth, bounds: arrowBounds(points, e.strokeWidth) };
        arrows.push(entry);
        this.#arrowOf.set(e.id, entry);
        continue;
      }
      this.#writeBox(e, origin, boxes, boxIds.length * 4);
      boxIds.push(e.id);
    }
    const placed = { boxIds, boxes, arrows };
    this.#placed.set(layer, placed);
    return placed;
  }

  /** An element's world box once its layer is placed, else null. */
  #boxOf(id: string): { x: number; y: number; width: number; height: number } | null {
    const arrow = this.#arrowOf.get(id);
    if (arrow) return arrow.bounds;
    const e = this.#element(id);
    if (!e || e.type === 'arrow' || !this.#placed.has(e.parentObjectId)) return null;
    const origin = this.#origin(e.parentObjectId);
    if (!origin) return null;
    const at = new Float64Array(4);
    this.#writeBox(e, origin, at, 0);
    return { x: at[0], y: at[1], width: at[2] - at[0], height: at[3] - at[1] };
  }

  /**
   * The ids with those in the view first, each group by how near its box lies to the view's
   * centre: what a user looks at is drawn before what lies in the margins. Ids not placed yet
   * come last.
   */
  nearFirst(ids: readonly string[], view: WorldRect): string[] {
    const cx = (view.left + view.right) / 2;
    const cy = (view.top + view.bottom) / 2;
    const score = new Map<string, number>();
    for (const id of ids) {
      const box = this.#boxOf(id);
      if (!box) {
        score.set(id, 1e30);
        continue;
      }
      const dx = box.x + box.width / 2 - cx;
      const dy = box.y + box.height / 2 - cy;
      score.set(id, (overlaps(box, view) ? 0 : 1e18) + dx * dx + dy * dy);
    }
    return [...ids].sort((a, b) => score.get(a)! - score.get(b)!);
  }

  /**
   * The panels and elements to draw for a window. Kept ids are drawn wherever they are, with
   * the panel they lie in and the cards that hold them. Whole panels (one being dragged, say)
   * are drawn with all their elements, since they may be shown anywhere.
   */
  select(window: WorldRect, keep: ReadonlySet<string> = new Set(), whole: ReadonlySet<string> = new Set()): { panels: Set<string>; elements: Set<string> } {
    // What the window itself holds is kept while the window and the whole panels stay: a
    // press that selects something changes only the kept ids, and must not test every
    // element of the world again.
    const wholeKey = [...whole].sort().join('\n');
    if (this.#windowed?.window !== window || this.#windowed.whole !== wholeKey) {
      this.#windowed = { window, whole: wholeKey, ...this.#windowSelect(window, new Set(), whole) };
    }
    const base = this.#windowed;
    const panels = new Set(base.panels);
    for (const p of this.#panels) if (keep.has(p.objectId)) panels.add(p.objectId);
    const elements = new Set(base.elements);
    const more = this.#windowSelect(window, keep, whole, base.panels);
    for (const id of more.panels) panels.add(id);
    for (const id of more.elements) elements.add(id);
    return { panels, elements };
  }

  #windowed: { window: WorldRect; whole: string; panels: Set<string>; elements: Set<string> } | null = null;

  /** The selection for a window, leaving out the layers of panels already done. */
  #windowSelect(window: WorldRect, keep: ReadonlySet<string>, whole: ReadonlySet<string>, done: ReadonlySet<string> | null = null): { panels: Set<string>; elements: Set<string> } {
    const panels = new Set<string>();
    const elements = new Set<string>();
    for (const p of this.#panels) if (keep.has(p.objectId) || whole.has(p.objectId) || overlaps(p, window)) panels.add(p.objectId);
    for (const id of keep) {
      let at = this.#element(id);
      let current = id;
      // Up the holders to the layer: each of them is drawn too (a label needs its card).
      for (let depth = 0; at && depth < 64; depth += 1) {
        elements.add(current);
        if (at.parentObjectId !== undefined) panels.add(at.parentObjectId);
        const holder = 'parentElementId' in at ? at.parentElementId : undefined;
        if (holder === undefined) break;
        current = holder;
        at = this.#element(current);
      }
    }
    const layers = done === null ? [undefined, ...panels] : [...panels].filter((id) => !done.has(id));
    const { left, top, right, bottom } = window;
    for (const layer of layers) {
      const all = layer !== undefined && whole.has(layer);
      const { boxIds, boxes, arrows } = this.#entries(layer);
      for (let i = 0; i < boxIds.length; i += 1) {
        const at = i * 4;
        if (all || (boxes[at] <= right && boxes[at + 2] >= left && boxes[at + 1] <= bottom && boxes[at + 3] >= top)) elements.add(boxIds[i]);
      }
      for (const e of arrows) {
        if (elements.has(e.id)) continue;
        if (all || (overlaps(e.bounds, window) && arrowCrosses(e.points, e.strokeWidth, window))) elements.add(e.id);
      }
    }
    return { panels, elements };
  }
}

/**
 * What the stage draws: everything when there is no window, the window's share otherwise. Until
 * the workspace's document has loaded only the panels in the window are drawn: the document
 * held from an earlier visit is not indexed and drawn only to be replaced a moment later, and
 * the index is asked for (and built) once the loaded document is there.
 */
export function drawnItems(
  window: DrawnWindow,
  documentReady: boolean,
  panels: readonly WindowedPanel[],
  index: () => WorldIndex,
  keep: ReadonlySet<string> = new Set(),
  whole: ReadonlySet<string> = new Set(),
): { panels: Set<string>; elements: Set<string> } | null {
  if (window === 'everything') return null;
  const rect = window === 'nothing' ? NO_WINDOW : window;
  if (documentReady) return index().select(rect, keep, whole);
  const shown = new Set<string>();
  for (const p of panels) if (keep.has(p.objectId) || whole.has(p.objectId) || overlaps(p, rect)) shown.add(p.objectId);
  return { panels: shown, elements: new Set() };
}

/**
 * The world index of a document, built again only when the document or a panel's box changed.
 * Entering a workspace hands the stage its panels several times over (held, kept, then placed
 * for the loaded document), each time as new records with the same boxes; at twenty thousand
 * elements every needless build costs a good part of the open.
 */
export class WorldIndexCache {
  #document: object | null = null;
  #boxes = '';
  #index: WorldIndex | null = null;

  get(document: object, panels: readonly WindowedPanel[], build: () => WorldIndex): WorldIndex {
    const boxes = panels.map((p) => `${p.objectId.length}:${p.objectId} ${p.x} ${p.y} ${p.width} ${p.height}`).join('\n');
    if (this.#index && document === this.#document && boxes === this.#boxes) return this.#index;
    this.#index = build();
    this.#document = document;
    this.#boxes = boxes;
    return this.#index;
  }
}
