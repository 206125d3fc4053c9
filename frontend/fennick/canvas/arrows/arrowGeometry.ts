// Where an arrow's ends and curve lie: targets and their boxes, attaching an end to the
// nearest target, resolving attached ends, the curve through the control points, control
// point edits and the stored points that follow moved targets.
import {
  PANEL_HEADER_HEIGHT,
  WORLD_HEIGHT,
  WORLD_WIDTH,
  type ArrowAttachment,
  type ArrowElement,
  type AttachmentSide,
  type CanvasDocument,
  type CanvasElement,
  type CanvasPlacement,
  type Point,
  type TextElement,
} from '../../document/types.ts';

export interface Box {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

export const ARROW_STROKE_WIDTH = 2.5;
export const MIN_ARROW_LENGTH = 12;
export const ATTACH_DISTANCE = 28;
export const PHRASE_HIT_MARGIN = 30;
export const ARROW_MARGIN = 14;
export const MAX_CONTROL_POINTS = 32;
export const MIN_ARROW_WIDTH = 1;
export const MAX_ARROW_WIDTH = 12;
export const DASHES = { solid: undefined, dashed: '14 9', dotted: '2 8' } as const;
export const ARROW_TOO_SHORT = 'Arrow is too short and was not created.';

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const SIDES: readonly AttachmentSide[] = ['left', 'right', 'top', 'bottom'];

/** Line boxes of an attached phrase in the arrow's space, or null to use the stored phrase box. */
export type PhraseBoxes = (text: TextElement, attachment: ArrowAttachment, block: Box) => readonly Box[] | null;

// A document is never changed in place (every edit makes a new elements list), and one
// revision gets several geometries (the resting one, the world index's, one per text reflow):
// they share the lookup by id, which at twenty thousand elements costs milliseconds to build.
const lookups = new WeakMap<readonly CanvasElement[], ReadonlyMap<string, CanvasElement>>();

/** Each element by id, the last with an id winning, built once per elements list. */
export function elementsById(elements: readonly CanvasElement[]): ReadonlyMap<string, CanvasElement> {
  let byId = lookups.get(elements);
  if (!byId) {
    byId = new Map(elements.map((e) => [e.id, e]));
    lookups.set(elements, byId);
  }
  return byId;
}

/**
 * Lookups by id over one document, built once per elements list and placements list. An
 * optional shift moves targets while a drag is live (world units, by target id).
 */
export class ArrowGeometry {
  readonly elements: ReadonlyMap<string, CanvasElement>;
  readonly placements: ReadonlyMap<string, CanvasPlacement>;

  constructor(
    readonly document: CanvasDocument,
    readonly phraseBoxes: PhraseBoxes | null = null,
    readonly shift: ((element: CanvasElement | null, panelId: string | null) => Point | null) | null = null,
  ) {
    this.elements = elementsById(document.elements);
    this.placements = new Map(document.placements.map((p) => [p.objectId, p]));
  }

  /** The origin of a layer in world units: a panel's content area, or the world. */
  origin(parentObjectId: string | undefined): Point | null {
    if (parentObjectId === undefined) return { x: 0, y: 0 };
    const p = this.placements.get(parentObjectId);
    if (!p) return null;
    const s = this.shift?.(null, p.objectId);
    return { x: p.x + (s?.x ?? 0), y: p.y + PANEL_HEADER_HEIGHT + (s?.y ?? 0) };
  }

  /** The stored box of a card, text block or media element in world units. */
  elementBox(element: CanvasElement): Box | null {
    if (element.type === 'arrow') return null;
    const o = this.origin(element.parentObjectId);
    if (!o) return null;
    const s = this.shift?.(element, null);
    return { x: o.x + element.x + (s?.x ?? 0), y: o.y + element.y + (s?.y ?? 0), width: element.width, height: element.height };
  }

  panelBox(objectId: string): Box | null {
    const p = this.placements.get(objectId);
    if (!p) return null;
    const s = this.shift?.(null, objectId);
    return { x: p.x + (s?.x ?? 0), y: p.y + (s?.y ?? 0), width: p.width, height: p.height };
  }

  /** A world box expressed in an arrow's own space. */
  toArrowSpace(arrow: Pick<ArrowElement, 'parentObjectId'>, box: Box): Box {
    const o = arrow.parentObjectId === undefined ? { x: 0, y: 0 } : (this.origin(arrow.parentObjectId) ?? { x: 0, y: 0 });
    return { ...box, x: box.x - o.x, y: box.y - o.y };
  }

  /** The target of an attachment in the arrow's space: the element, else the panel, else none. */
  target(arrow: Pick<ArrowElement, 'parentObjectId'>, attachment: ArrowAttachment): { box: Box; element: CanvasElement | null } | null {
    const element = attachment.elementId === undefined ? undefined : this.elements.get(attachment.elementId);
    if (element && element.type !== 'arrow') {
      const box = this.elementBox(element);
      return box ? { box: this.toArrowSpace(arrow, box), element } : null;
    }
    if (attachment.objectId !== undefined) {
      const box = this.panelBox(attachment.objectId);
      if (box) return { box: this.toArrowSpace(arrow, box), element: null };
    }
    return null;
  }

  /** One end of an arrow as it is drawn now. */
  resolveEnd(arrow: ArrowElement, end: 'start' | 'end'): Point {
    const attachment = end === 'start' ? arrow.startAttachment : arrow.endAttachment;
    const stored = end === 'start' ? { x: arrow.startX, y: arrow.startY } : { x: arrow.endX, y: arrow.endY };
    if (!attachment) return stored;
    const target = this.target(arrow, attachment);
    if (!target) return stored;
    if (target.element?.type === 'text' && attachment.textRange) {
      return pointOnLineBoxes(this.lineBoxes(target.element, attachment, target.box), attachment.side, attachment.offset);
    }
    if (attachment.point) {
      return { x: target.box.x + target.box.width * attachment.point.x, y: target.box.y + target.box.height * attachment.point.y };
    }
    return pointOnSide(target.box, attachment.side, attachment.offset);
  }

  /** The phrase's line boxes: measured from the page when it can, else the stored phrase box. */
  lineBoxes(text: TextElement, attachment: ArrowAttachment, block: Box): readonly Box[] {
    const measured = this.phraseBoxes?.(text, attachment, block);
    if (measured && measured.length > 0) return measured;
    return [storedPhraseBox(attachment.textRange!, block)];
  }

  /** [start, control points…, end] with the ends resolved, a lone phrase control point kept centred. */
  points(arrow: ArrowElement): Point[] {
    const start = this.resolveEnd(arrow, 'start');
    const end = this.resolveEnd(arrow, 'end');
    return [start, ...displayedControlPoints(arrow, start, end), end];
  }
}

/** The stored phrase box relative to its block, clamped into the block and at least 1 × 1. */
export function storedPhraseBox(range: { x: number; y: number; width: number; height: number }, block: Box): Box {
  const x = clamp(range.x, 0, Math.max(0, block.width - 1));
  const y = clamp(range.y, 0, Math.max(0, block.height - 1));
  return {
    x: block.x + x,
    y: block.y + y,
    width: Math.max(1, Math.min(range.width, block.width - x)),
    height: Math.max(1, Math.min(range.height, block.height - y)),
  };
}

export function isPhraseArrow(arrow: ArrowElement): boolean {
  return arrow.startAttachment?.textRange !== undefined || arrow.endAttachment?.textRange !== undefined;
}

/**
 * A phrase arrow with one control point keeps it at the middle of its resolved ends when it
 * sat at the middle of the stored ends; otherwise it moves by the ends' mean displacement.
 */
export function displayedControlPoints(arrow: ArrowElement, start: Point, end: Point): Point[] {
  const points = arrow.controlPoints.map((p) => ({ x: p.x, y: p.y }));
  if (!isPhraseArrow(arrow) || points.length !== 1) return points;
  const storedMid = { x: (arrow.startX + arrow.endX) / 2, y: (arrow.startY + arrow.endY) / 2 };
  const [p] = points;
  if (Math.hypot(p.x - storedMid.x, p.y - storedMid.y) <= 1) return [{ x: (start.x + end.x) / 2, y: (start.y + end.y) / 2 }];
  const dx = (start.x - arrow.startX + end.x - arrow.endX) / 2;
  const dy = (start.y - arrow.startY + end.y - arrow.endY) / 2;
  return [{ x: p.x + dx, y: p.y + dy }];
}

/** The point at `offset` along a side: left and right from the top, top and bottom from the left. */
export function pointOnSide(box: Box, side: AttachmentSide, offset: number): Point {
  switch (side) {
    case 'left':
      return { x: box.x, y: box.y + box.height * offset };
    case 'right':
      return { x: box.x + box.width, y: box.y + box.height * offset };
    case 'top':
      return { x: box.x + box.width * offset, y: box.y };
    case 'bottom':
      return { x: box.x + box.width * offset, y: box.y + box.height };
  }
}

/** The side of a box nearest a point, its offset and distance; ties go left, right, top, bottom. */
export function nearestSide(box: Box, p: Point): { side: AttachmentSide; offset: number; distance: number } {
  let best = { side: 'left' as AttachmentSide, offset: 0, distance: Infinity };
  for (const side of SIDES) {
    const vertical = side === 'left' || side === 'right';
    const offset = vertical ? (box.height > 0 ? clamp((p.y - box.y) / box.height, 0, 1) : 0) : box.width > 0 ? clamp((p.x - box.x) / box.width, 0, 1) : 0;
    const q = pointOnSide(box, side, offset);
    const distance = Math.hypot(p.x - q.x, p.y - q.y);
    if (distance < best.distance) best = { side, offset, distance };
  }
  return best;
}

/** The side of a box facing a point (used for phrases) and the point's offset along it. */
export function sideFacing(box: Box, p: Point): { side: AttachmentSide; offset: number } {
  const dx = p.x - (box.x + box.width / 2);
  const dy = p.y - (box.y + box.height / 2);
  if (Math.abs(dx) >= Math.abs(dy)) {
    return { side: dx >= 0 ? 'right' : 'left', offset: box.height > 0 ? clamp((p.y - box.y) / box.height, 0, 1) : 0 };
  }
  return { side: dy >= 0 ? 'bottom' : 'top', offset: box.width > 0 ? clamp((p.x - box.x) / box.width, 0, 1) : 0 };
}

/** A point on a phrase's line boxes: the attachment's side and offset, spread over the lines. */
export function pointOnLineBoxes(boxes: readonly Box[], side: AttachmentSide, offset: number): Point {
  if (boxes.length === 1) return pointOnSide(boxes[0], side, offset);
  const { box, offset: inner } = lineBoxAt(boxes, side, offset);
  return pointOnSide(box, side, inner);
}

function lineBoxAt(boxes: readonly Box[], side: AttachmentSide, offset: number): { box: Box; offset: number } {
  const vertical = side === 'left' || side === 'right';
  const lo = Math.min(...boxes.map((b) => (vertical ? b.y : b.x)));
  const hi = Math.max(...boxes.map((b) => (vertical ? b.y + b.height : b.x + b.width)));
  const at = lo + (hi - lo) * offset;
  let chosen = boxes[0];
  let distance = Infinity;
  for (const b of boxes) {
    const centre = vertical ? b.y + b.height / 2 : b.x + b.width / 2;
    if (Math.abs(centre - at) < distance) {
      distance = Math.abs(centre - at);
      chosen = b;
    }
  }
  const start = vertical ? chosen.y : chosen.x;
  const length = vertical ? chosen.height : chosen.width;
  return { box: chosen, offset: length > 0 ? clamp((at - start) / length, 0, 1) : 0 };
}

/** The bounding box of line boxes. */
export function unionBox(boxes: readonly Box[]): Box {
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  return { x, y, width: Math.max(...boxes.map((b) => b.x + b.width)) - x, height: Math.max(...boxes.map((b) => b.y + b.height)) - y };
}

/** The line box with the side nearest a point, and that side and offset (a phrase end kept on its phrase). */
export function nearestLineSide(boxes: readonly Box[], p: Point): { side: AttachmentSide; offset: number; box: Box } {
  let best = { ...nearestSide(boxes[0], p), box: boxes[0] };
  for (const b of boxes.slice(1)) {
    const n = nearestSide(b, p);
    if (n.distance < best.distance) best = { ...n, box: b };
  }
  return { side: best.side, offset: best.offset, box: best.box };
}

const area = (b: Box) => Math.max(1, b.width) * Math.max(1, b.height);
const inside = (b: Box, p: Point) => p.x >= b.x && p.x <= b.x + b.width && p.y >= b.y && p.y <= b.y + b.height;

/**
 * Attaches an end found at point p (in the arrow's space) to the best target, or leaves it
 * free. Candidates are cards, text blocks and media (an arrow in a panel: only its panel's);
 * a world arrow also considers panels.
 */
export function findAttachment(geometry: ArrowGeometry, arrow: Pick<ArrowElement, 'id' | 'parentObjectId'>, p: Point, precise: boolean): ArrowAttachment | undefined {
  let best: { box: Box; score: number; elementId?: string; objectId?: string } | null = null;
  const consider = (box: Box, ids: { elementId?: string; objectId?: string }) => {
    const within = inside(box, p);
    const near = nearestSide(box, p);
    if (!within && (precise || near.distance > ATTACH_DISTANCE)) return;
    const score = within || precise ? 0 : near.distance;
    if (best === null || score < best.score || (score === best.score && precise && area(box) < area(best.box))) best = { box, score, ...ids };
  };
  for (const e of geometry.document.elements) {
    if (e.type === 'arrow' || e.id === arrow.id) continue;
    if (arrow.parentObjectId !== undefined && e.parentObjectId !== arrow.parentObjectId) continue;
    const box = geometry.elementBox(e);
    if (box) consider(geometry.toArrowSpace(arrow, box), { elementId: e.id });
  }
  if (arrow.parentObjectId === undefined) {
    for (const placement of geometry.document.placements) {
      const box = geometry.panelBox(placement.objectId);
      if (box) consider(box, { objectId: placement.objectId });
    }
  }
  if (best === null) return undefined;
  const found = best as { box: Box; score: number; elementId?: string; objectId?: string };
  const near = nearestSide(found.box, p);
  return {
    offset: near.offset,
    side: near.side,
    ...(found.elementId === undefined ? {} : { elementId: found.elementId }),
    ...(found.objectId === undefined ? {} : { objectId: found.objectId }),
    ...(precise
      ? { point: { x: found.box.width > 0 ? clamp((p.x - found.box.x) / found.box.width, 0, 1) : 0, y: found.box.height > 0 ? clamp((p.y - found.box.y) / found.box.height, 0, 1) : 0 } }
      : {}),
  };
}

/**
 * Attaches both ends of an arrow: an end keeps an attachment whose target still exists, else
 * it searches one from its stored point; attached ends get their resolved points.
 */
export function attachArrow(geometry: ArrowGeometry, arrow: ArrowElement, precise: boolean): ArrowElement {
  let next: ArrowElement = arrow;
  for (const end of ['start', 'end'] as const) {
    const key = end === 'start' ? 'startAttachment' : 'endAttachment';
    const current = next[key];
    const point = end === 'start' ? { x: next.startX, y: next.startY } : { x: next.endX, y: next.endY };
    const kept = current && geometry.target(next, current) ? current : findAttachment(geometry, next, point, precise);
    next = withAttachment(next, end, kept);
  }
  for (const end of ['start', 'end'] as const) {
    if (!(end === 'start' ? next.startAttachment : next.endAttachment)) continue;
    const p = geometry.resolveEnd(next, end);
    next = end === 'start' ? { ...next, startX: p.x, startY: p.y } : { ...next, endX: p.x, endY: p.y };
  }
  return next;
}

export function withAttachment(arrow: ArrowElement, end: 'start' | 'end', attachment: ArrowAttachment | undefined): ArrowElement {
  const key = end === 'start' ? 'startAttachment' : 'endAttachment';
  const { [key]: _old, ...rest } = arrow;
  return (attachment ? { ...rest, [key]: attachment } : rest) as ArrowElement;
}

/** Where a new arrow belongs: the topmost panel whose content area holds the point, else the world. */
export function panelAt(placements: readonly CanvasPlacement[], p: Point): CanvasPlacement | null {
  for (let i = placements.length - 1; i >= 0; i -= 1) {
    const q = placements[i];
    if (p.x >= q.x && p.x <= q.x + q.width && p.y >= q.y + PANEL_HEADER_HEIGHT && p.y <= q.y + q.height) return q;
  }
  return null;
}

export function clampToWorld(p: Point): Point {
  return { x: clamp(p.x, 0, WORLD_WIDTH), y: clamp(p.y, 0, WORLD_HEIGHT) };
}

/** A new arrow from two points in its own space: one control point at the middle. */
export function newArrow(id: string, start: Point, end: Point, stroke: string, parentObjectId: string | undefined): ArrowElement {
  return {
    controlPoints: [{ x: (start.x + end.x) / 2, y: (start.y + end.y) / 2 }],
    endX: end.x,
    endY: end.y,
    headMode: 'end',
    height: Math.max(1, Math.abs(end.y - start.y)),
    id,
    startX: start.x,
    startY: start.y,
    stroke,
    strokeWidth: ARROW_STROKE_WIDTH,
    type: 'arrow',
    lineStyle: 'solid',
    width: Math.max(1, Math.abs(end.x - start.x)),
    x: Math.min(start.x, end.x),
    y: Math.min(start.y, end.y),
    ...(parentObjectId === undefined ? {} : { parentObjectId }),
  };
}

/** The cubic Bézier segments through the points (Catmull-Rom, tension ½). */
export function curveSegments(points: readonly Point[]): { c1: Point; c2: Point; to: Point }[] {
  const n = points.length;
  const at = (i: number) => points[clamp(i, 0, n - 1)];
  const out: { c1: Point; c2: Point; to: Point }[] = [];
  for (let i = 0; i < n - 1; i += 1) {
    const [p0, p1, p2, p3] = [at(i - 1), at(i), at(i + 1), at(i + 2)];
    out.push({
      c1: { x: p1.x + (p2.x - p0.x) / 6, y: p1.y + (p2.y - p0.y) / 6 },
      c2: { x: p2.x - (p3.x - p1.x) / 6, y: p2.y - (p3.y - p1.y) / 6 },
      to: p2,
    });
  }
  return out;
}

const fmt = (v: number) => String(Math.round(v * 100) / 100);

/** The SVG path of the line: straight below three points, else the curve. */
export function arrowPath(points: readonly Point[]): string {
  const [first] = points;
  if (points.length < 3) return `M ${fmt(first.x)} ${fmt(first.y)} L ${fmt(points.at(-1)!.x)} ${fmt(points.at(-1)!.y)}`;
  return [`M ${fmt(first.x)} ${fmt(first.y)}`, ...curveSegments(points).map((s) => `C ${fmt(s.c1.x)} ${fmt(s.c1.y)} ${fmt(s.c2.x)} ${fmt(s.c2.y)} ${fmt(s.to.x)} ${fmt(s.to.y)}`)].join(' ');
}

/** The drawing's box: every point and curve control point, widened by 14 on each side. */
export function arrowBounds(points: readonly Point[]): Box {
  const all = points.length < 3 ? [...points] : [...points, ...curveSegments(points).flatMap((s) => [s.c1, s.c2])];
  const x = Math.min(...all.map((p) => p.x)) - ARROW_MARGIN;
  const y = Math.min(...all.map((p) => p.y)) - ARROW_MARGIN;
  return { x, y, width: Math.max(...all.map((p) => p.x)) + ARROW_MARGIN - x, height: Math.max(...all.map((p) => p.y)) + ARROW_MARGIN - y };
}

/** The box of the drawn curve itself: its points and the curve's own control points, no margin. */
export function curveBox(points: readonly Point[]): Box {
  const b = arrowBounds(points);
  return { x: b.x + ARROW_MARGIN, y: b.y + ARROW_MARGIN, width: b.width - 2 * ARROW_MARGIN, height: b.height - 2 * ARROW_MARGIN };
}

/** A triangular head 6 × 6 stroke widths with its tip at `tip`, pointing away from `from`. */
export function headPolygon(tip: Point, from: Point, strokeWidth: number): string {
  let dx = tip.x - from.x;
  let dy = tip.y - from.y;
  const length = Math.hypot(dx, dy);
  if (length < 1e-6) [dx, dy] = [1, 0];
  else [dx, dy] = [dx / length, dy / length];
  const size = 6 * strokeWidth;
  const base = { x: tip.x - dx * size, y: tip.y - dy * size };
  const half = size / 2;
  const a = { x: base.x - dy * half, y: base.y + dx * half };
  const b = { x: base.x + dy * half, y: base.y - dx * half };
  return [tip, a, b].map((p) => `${fmt(p.x)},${fmt(p.y)}`).join(' ');
}

/** The direction each head points from: the curve's tangent at that end. */
export function headBases(points: readonly Point[]): { start: Point; end: Point } {
  if (points.length < 3) return { start: points.at(-1)!, end: points[0] };
  const segments = curveSegments(points);
  const first = segments[0].c1;
  const last = segments.at(-1)!.c2;
  const start = Math.hypot(first.x - points[0].x, first.y - points[0].y) < 1e-6 ? points[1] : first;
  const endTip = points.at(-1)!;
  const end = Math.hypot(last.x - endTip.x, last.y - endTip.y) < 1e-6 ? points.at(-2)! : last;
  return { start, end };
}

/** A new point in the middle of the longest segment (the first on ties); null at 32 points. */
export function addControlPoint(arrow: ArrowElement, start: Point, end: Point): Point[] | null {
  const cps = displayedControlPoints(arrow, start, end);
  if (cps.length >= MAX_CONTROL_POINTS) return null;
  const points = [start, ...cps, end];
  let longest = 0;
  let length = -1;
  for (let i = 0; i < points.length - 1; i += 1) {
    const l = Math.hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
    if (l > length) [longest, length] = [i, l];
  }
  const mid = { x: (points[longest].x + points[longest + 1].x) / 2, y: (points[longest].y + points[longest + 1].y) / 2 };
  return [...cps.slice(0, longest), mid, ...cps.slice(longest)];
}

/** The last control point dropped while at least two remain; null otherwise. */
export function removeControlPoint(arrow: ArrowElement): Point[] | null {
  return arrow.controlPoints.length >= 2 ? arrow.controlPoints.slice(0, -1) : null;
}

export function clampArrowWidth(n: number): number {
  return clamp(Number.isFinite(n) ? n : ARROW_STROKE_WIDTH, MIN_ARROW_WIDTH, MAX_ARROW_WIDTH);
}

/**
 * After elements or panels moved: every arrow whose attached end's target moved in the
 * arrow's own space has that stored end shifted by the target's move, and its control points
 * too. Arrows inside a moved panel see their panel's elements unmoved, so they stay.
 */
export function followMovedTargets(before: CanvasDocument, after: CanvasDocument, movingArrowIds: ReadonlySet<string> = new Set()): CanvasDocument {
  const was = new ArrowGeometry(before);
  const now = new ArrowGeometry(after);
  let changed = false;
  const elements = after.elements.map((e) => {
    if (e.type !== 'arrow' || movingArrowIds.has(e.id)) return e;
    const shiftOf = (attachment: ArrowAttachment | undefined): Point | null => {
      if (!attachment) return null;
      const a = was.target(e, attachment);
      const b = now.target(e, attachment);
      if (!a || !b) return null;
      const d = { x: b.box.x - a.box.x, y: b.box.y - a.box.y };
      return d.x === 0 && d.y === 0 ? null : d;
    };
    const s = shiftOf(e.startAttachment);
    const t = shiftOf(e.endAttachment);
    if (!s && !t) return e;
    changed = true;
    const d = s ?? t!;
    return {
      ...e,
      startX: e.startX + (s?.x ?? 0),
      startY: e.startY + (s?.y ?? 0),
      endX: e.endX + (t?.x ?? 0),
      endY: e.endY + (t?.y ?? 0),
      controlPoints: e.controlPoints.map((p) => ({ x: p.x + d.x, y: p.y + d.y })),
    };
  });
  return changed ? { ...after, elements } : after;
}

/**
 * The points while a drag moves targets: ends resolved against the moved targets, and the
 * control points shifted with a moved end (a lone phrase control point follows its ends).
 */
export function livePoints(arrow: ArrowElement, live: ArrowGeometry, still: ArrowGeometry | null): Point[] {
  const points = live.points(arrow);
  if (!still || (isPhraseArrow(arrow) && arrow.controlPoints.length === 1)) return points;
  const s0 = still.resolveEnd(arrow, 'start');
  const e0 = still.resolveEnd(arrow, 'end');
  const s = points[0];
  const e = points[points.length - 1];
  const moved = s.x !== s0.x || s.y !== s0.y ? { x: s.x - s0.x, y: s.y - s0.y } : { x: e.x - e0.x, y: e.y - e0.y };
  if (moved.x === 0 && moved.y === 0) return points;
  return [s, ...points.slice(1, -1).map((p) => ({ x: p.x + moved.x, y: p.y + moved.y })), e];
}
