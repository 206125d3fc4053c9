// The arrows a live drag redraws. Arrows are indexed once per document by what can move
// their ends, so each frame resolves only the arrows attached to the moving elements and
// panels, in one pass; every other arrow keeps its resting drawing.
import type { ArrowElement, CanvasDocument, Point } from '../../document/types.ts';
import { DASHES, arrowPath, headBases, headPolygon, livePoints, type ArrowGeometry } from './arrowGeometry.ts';
import type { LiveMove } from './liveShift.ts';

export class ArrowAttachments {
  readonly #byElement = new Map<string, ArrowElement[]>();
  readonly #byPanel = new Map<string, ArrowElement[]>();

  constructor(document: CanvasDocument) {
    const parents = new Map(document.elements.map((e) => [e.id, e.parentObjectId]));
    for (const arrow of document.elements) {
      if (arrow.type !== 'arrow') continue;
      const elements = new Set<string>();
      // An arrow inside a panel is drawn in the panel's space, and a target inside a panel
      // moves with it, so both panels count as well as the attached element or panel.
      const panels = new Set<string>();
      if (arrow.parentObjectId !== undefined) panels.add(arrow.parentObjectId);
      for (const attachment of [arrow.startAttachment, arrow.endAttachment]) {
        if (!attachment) continue;
        if (attachment.elementId !== undefined) {
          elements.add(attachment.elementId);
          const parent = parents.get(attachment.elementId);
          if (parent !== undefined) panels.add(parent);
        }
        if (attachment.objectId !== undefined) panels.add(attachment.objectId);
      }
      for (const id of elements) push(this.#byElement, id, arrow);
      for (const id of panels) push(this.#byPanel, id, arrow);
    }
  }

  /** The arrows with an end on one of these elements or panels, each once. */
  attachedTo(elements: Iterable<string>, panels: Iterable<string>): ArrowElement[] {
    const out = new Set<ArrowElement>();
    for (const id of elements) for (const arrow of this.#byElement.get(id) ?? []) out.add(arrow);
    for (const id of panels) for (const arrow of this.#byPanel.get(id) ?? []) out.add(arrow);
    return [...out];
  }
}

function push(map: Map<string, ArrowElement[]>, key: string, arrow: ArrowElement): void {
  const list = map.get(key);
  if (list) list.push(arrow);
  else map.set(key, [arrow]);
}

/** The drawn points of the arrows a live move carries, by arrow id, for the arrow as stored. */
export class LiveArrows {
  readonly #points = new Map<string, { arrow: ArrowElement; points: Point[] }>();

  constructor(
    attachments: ArrowAttachments,
    move: LiveMove,
    readonly live: ArrowGeometry,
    readonly still: ArrowGeometry,
  ) {
    for (const arrow of attachments.attachedTo(move.elements, move.panels)) this.#points.set(arrow.id, { arrow, points: livePoints(arrow, live, still) });
  }

  get size(): number {
    return this.#points.size;
  }

  /** The moved points of an arrow, or null when the move leaves it where it rests. */
  points(arrow: ArrowElement): Point[] | null {
    const entry = this.#points.get(arrow.id);
    if (!entry) return null;
    // A changed copy of the arrow (a handle drag) is resolved on its own.
    return entry.arrow === arrow ? entry.points : livePoints(arrow, this.live, this.still);
  }
}

/** The moved arrows of one look (colour, width, dashes) drawn as one line and one head path. */
export interface LiveStroke {
  readonly key: string;
  readonly stroke: string;
  readonly strokeWidth: number;
  readonly dashes: string | undefined;
  readonly line: string;
  readonly heads: string;
}

/**
 * The moved arrows drawn together, one path per look: a frame then rewrites a few paths
 * instead of every moved arrow's line and heads. Arrows the pass leaves resting are skipped.
 */
export function liveStrokes(arrows: readonly ArrowElement[], moved: LiveArrows, colour: (arrow: ArrowElement) => string): LiveStroke[] {
  const groups = new Map<string, { stroke: string; strokeWidth: number; dashes: string | undefined; lines: string[]; heads: string[] }>();
  for (const arrow of arrows) {
    const points = moved.points(arrow);
    if (!points) continue;
    const stroke = colour(arrow);
    const dashes = DASHES[arrow.lineStyle];
    const key = `${stroke} ${arrow.strokeWidth} ${arrow.lineStyle}`;
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { stroke, strokeWidth: arrow.strokeWidth, dashes, lines: [], heads: [] }));
    group.lines.push(arrowPath(points));
    const bases = headBases(points);
    const start = points[0];
    const end = points[points.length - 1];
    if (arrow.headMode === 'end' || arrow.headMode === 'both') group.heads.push(`M ${headPolygon(end, bases.end, arrow.strokeWidth)} Z`);
    if (arrow.headMode === 'both') group.heads.push(`M ${headPolygon(start, bases.start, arrow.strokeWidth)} Z`);
  }
  return [...groups].map(([key, g]) => ({ key, stroke: g.stroke, strokeWidth: g.strokeWidth, dashes: g.dashes, line: g.lines.join(' '), heads: g.heads.join(' ') }));
}

/** A selected arrow keeps its glow and an outlined one its outline, so both are drawn apart. */
export function drawnApart(arrow: ArrowElement, selected: boolean): boolean {
  return selected || arrow.showTextOutline === true;
}
