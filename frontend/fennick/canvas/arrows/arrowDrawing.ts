// A drawn arrow from the press and release points: too short, or the arrow with its
// container, its ends attached and, from an armed phrase, its start on the phrase.
import type { ArrowAttachment, ArrowElement, Point, TextElement, TextRangeAnchor } from '../../document/types.ts';
import {
  ArrowGeometry,
  MIN_ARROW_LENGTH,
  PHRASE_HIT_MARGIN,
  attachArrow,
  newArrow,
  panelAt,
  pointOnLineBoxes,
  sideFacing,
  unionBox,
  withAttachment,
  type Box,
} from './arrowGeometry.ts';

/** An armed phrase: the anchor in its block and the block's panel. */
export interface PhraseSource {
  readonly anchor: TextRangeAnchor;
  readonly elementId: string;
  readonly parentObjectId?: string;
}

export interface ArrowDraft {
  /** World points. */
  readonly start: Point;
  readonly current: Point;
  readonly precise: boolean;
  readonly source: PhraseSource | null;
  readonly byClick: boolean;
}

/** The armed phrase's line boxes in world units, or null when its block is gone. */
export function phraseWorldBoxes(geometry: ArrowGeometry, source: PhraseSource): readonly Box[] | null {
  const text = geometry.elements.get(source.elementId);
  if (text?.type !== 'text') return null;
  const box = geometry.elementBox(text);
  if (!box) return null;
  return geometry.lineBoxes(text, phraseAttachment(source, 'right', 0), box);
}

function phraseAttachment(source: PhraseSource, side: ArrowAttachment['side'], offset: number): ArrowAttachment {
  return {
    offset,
    side,
    elementId: source.elementId,
    ...(source.parentObjectId === undefined ? {} : { objectId: source.parentObjectId }),
    textRange: source.anchor,
  };
}

/** Whether a world point lies within 30 units of one of the phrase's line boxes. */
export function nearPhrase(boxes: readonly Box[], p: Point): boolean {
  return boxes.some((b) => p.x >= b.x - PHRASE_HIT_MARGIN && p.x <= b.x + b.width + PHRASE_HIT_MARGIN && p.y >= b.y - PHRASE_HIT_MARGIN && p.y <= b.y + b.height + PHRASE_HIT_MARGIN);
}

/** The phrase's point facing a world point: where a preview or a new arrow starts. */
export function phrasePointFacing(boxes: readonly Box[], p: Point): Point {
  const facing = sideFacing(unionBox(boxes), p);
  return pointOnLineBoxes(boxes, facing.side, facing.offset);
}

/** The arrow a draft makes, or null when it is shorter than 12 units. */
export function arrowFromDraft(geometry: ArrowGeometry, draft: ArrowDraft, id: string, stroke: string): ArrowElement | null {
  const { start, current, source } = draft;
  if (Math.hypot(current.x - start.x, current.y - start.y) < MIN_ARROW_LENGTH) return null;
  const placements = geometry.document.placements;
  let parent: string | undefined;
  if (source) {
    const own = source.parentObjectId === undefined ? null : geometry.placements.get(source.parentObjectId);
    parent = own && panelAt([own], current) ? own.objectId : undefined;
  } else {
    parent = panelAt(placements, { x: (start.x + current.x) / 2, y: (start.y + current.y) / 2 })?.objectId;
  }
  const origin = geometry.origin(parent) ?? { x: 0, y: 0 };
  const local = (p: Point) => ({ x: p.x - origin.x, y: p.y - origin.y });
  let arrow = newArrow(id, local(start), local(current), stroke, parent);
  if (source) {
    const block = geometry.elements.get(source.elementId) as TextElement | undefined;
    const boxes = phraseWorldBoxes(geometry, source);
    if (block && boxes) {
      const facing = sideFacing(unionBox(boxes), current);
      arrow = withAttachment(arrow, 'start', phraseAttachment(source, facing.side, facing.offset));
      const on = pointOnLineBoxes(boxes, facing.side, facing.offset);
      const from = local(on);
      arrow = { ...arrow, startX: from.x, startY: from.y, controlPoints: [{ x: (from.x + arrow.endX) / 2, y: (from.y + arrow.endY) / 2 }] };
    }
  }
  const storedMid = { x: (arrow.startX + arrow.endX) / 2, y: (arrow.startY + arrow.endY) / 2 };
  arrow = attachArrow(geometry, arrow, draft.precise);
  const [cp] = arrow.controlPoints;
  if (source && arrow.controlPoints.length === 1 && Math.hypot(cp.x - storedMid.x, cp.y - storedMid.y) <= 1) {
    arrow = { ...arrow, controlPoints: [{ x: (arrow.startX + arrow.endX) / 2, y: (arrow.startY + arrow.endY) / 2 }] };
  }
  return arrow;
}

/** A click while a phrase is armed connects only when the end lands on something other than the phrase's own block. */
export function connectsElsewhere(arrow: ArrowElement, source: PhraseSource): boolean {
  const end = arrow.endAttachment;
  return end !== undefined && end.elementId !== source.elementId;
}
