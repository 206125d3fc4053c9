// Pure changes of a canvas document made by the editor's tools: new cards and text blocks,
// moves, card resizes and the centring of a selection. Each returns a new document.
import { ArrowGeometry, curveBox, followMovedTargets } from './arrows/arrowGeometry.ts';
import { elementsHeldBy } from '../document/containment.ts';
import { elementIndex } from '../document/elementIndex.ts';
import { clamp } from '../document/normalize.ts';
import { repositionElement, type PositionedElement } from '../document/reposition.ts';
import { spaceOrigin } from '../document/spaces.ts';
import {
  PANEL_HEADER_HEIGHT,
  WORLD_HEIGHT,
  WORLD_WIDTH,
  type ArrowElement,
  type CanvasDocument,
  type CanvasElement,
  type CanvasPlacement,
  type CardElement,
  type TextElement,
} from '../document/types.ts';
import type { Box, Point, Size } from './geometry.ts';

export const TEXT_DEFAULTS = { color: '#25332d', fontSize: 16, width: 260, height: 48 } as const;
export const TEXT_MIN = { width: 100, height: 48 } as const;
export const TEXT_MAX_WIDTH = 1_800;
export const TEXT_LEFT_BAR_OFFSETS = [3, 7] as const;

export function worldBox(document: CanvasDocument, element: CanvasElement): Box | null {
  const origin = spaceOrigin(document.placements, element.parentObjectId);
  return origin ? { x: origin.x + element.x, y: origin.y + element.y, width: element.width, height: element.height } : null;
}

/**
 * The world box an element is seen in: an arrow's drawn curve (its stored box fields can lag
 * behind its ends), any other element's stored box.
 */
export function drawnWorldBox(document: CanvasDocument, element: CanvasElement, geometry: ArrowGeometry = new ArrowGeometry(document)): Box | null {
  if (element.type !== 'arrow') return worldBox(document, element);
  const origin = spaceOrigin(document.placements, element.parentObjectId);
  if (!origin) return null;
  const box = curveBox(geometry.points(element));
  return { ...box, x: origin.x + box.x, y: origin.y + box.y };
}

export function holderOf(element: CanvasElement): string | undefined {
  return element.type === 'text' || element.type === 'media' ? element.parentElementId : undefined;
}

export interface TextPlacement {
  x: number;
  y: number;
  width?: number;
  parentObjectId?: string;
}

/**
 * Where the Text tool puts a new block for a press at a world point: in the topmost panel
 * whose content area holds the point, else on the world.
 */
export function textPlacementAt(point: Point, placements: readonly CanvasPlacement[]): TextPlacement {
  for (let i = placements.length - 1; i >= 0; i -= 1) {
    const p = placements[i];
    const top = p.y + PANEL_HEADER_HEIGHT;
    if (point.x < p.x || point.x > p.x + p.width || point.y < top || point.y > p.y + p.height) continue;
    return {
      x: clamp(point.x - p.x - 20, 0, p.width - 260),
      y: clamp(point.y - p.y - PANEL_HEADER_HEIGHT - 18, 0, p.height - 96),
      width: Math.min(260, Math.max(100, p.width - 20)),
      parentObjectId: p.objectId,
    };
  }
  return { x: clamp(point.x - 20, 0, WORLD_WIDTH - 260), y: clamp(point.y - 18, 0, WORLD_HEIGHT - 48) };
}

export interface NewText {
  x: number;
  y: number;
  width?: number;
  height?: number;
  parentObjectId?: string;
  parentElementId?: string;
}

export function newTextElement(id: string, at: NewText): TextElement {
  return {
    color: TEXT_DEFAULTS.color,
    fontSize: TEXT_DEFAULTS.fontSize,
    height: at.height ?? TEXT_DEFAULTS.height,
    html: '',
    id,
    textAlign: 'left',
    type: 'text',
    width: at.width ?? TEXT_DEFAULTS.width,
    x: at.x,
    y: at.y,
    ...(at.parentObjectId === undefined ? {} : { parentObjectId: at.parentObjectId }),
    ...(at.parentElementId === undefined ? {} : { parentElementId: at.parentElementId }),
  };
}

export function newCard(id: string, box: Box, fill: string, stroke: string): CardElement {
  return { fill, height: box.height, id, radius: 10, stroke, strokeWidth: 2, type: 'rectangle', width: box.width, x: box.x, y: box.y };
}

/** A card's label: the first text block it holds. */
export function cardLabel(document: CanvasDocument, cardId: string): TextElement | undefined {
  return elementIndex(document).labelOf(cardId);
}

/** The height a text block keeps when its editing ends. */
export function measuredTextHeight(renderedHeight: number, scale: number, zoom: number, scrollHeight: number): number {
  return Math.max(48, Math.ceil(Math.max(renderedHeight / (scale * zoom), scrollHeight + 4)));
}

export function replaceElement(document: CanvasDocument, element: CanvasElement): CanvasDocument {
  return { ...document, elements: document.elements.map((e) => (e.id === element.id ? element : e)) };
}

/** A text block held by a card always covers the card's whole box. */
export function withCardBox(document: CanvasDocument, element: CanvasElement): CanvasElement {
  if (element.type !== 'text' || element.parentElementId === undefined) return element;
  const card = elementIndex(document).byId(element.parentElementId);
  if (!card || card.type !== 'rectangle') return element;
  if (element.x === card.x && element.y === card.y && element.width === card.width && element.height === card.height) return element;
  return { ...element, x: card.x, y: card.y, width: card.width, height: card.height };
}

/** The size limits of a card or text block in its space. */
function sizeLimit(document: CanvasDocument, element: CanvasElement, worldMargin: number): Size {
  const panel = element.parentObjectId === undefined ? undefined : document.placements.find((p) => p.objectId === element.parentObjectId);
  if (!panel) return { width: WORLD_WIDTH - element.x - worldMargin, height: WORLD_HEIGHT - element.y - worldMargin };
  return { width: panel.width - element.x, height: panel.height - PANEL_HEADER_HEIGHT - element.y };
}

export function clampCardSize(document: CanvasDocument, card: CardElement, size: Size): Size {
  const limit = sizeLimit(document, card, 40);
  return {
    width: Math.round(clamp(size.width, 32, Math.max(32, limit.width))),
    height: Math.round(clamp(size.height, 28, Math.max(28, limit.height))),
  };
}

export function clampTextSize(document: CanvasDocument, text: TextElement, size: Size): Size {
  const inPanel = text.parentObjectId !== undefined && document.placements.some((p) => p.objectId === text.parentObjectId);
  const limit = sizeLimit(document, text, 0);
  const widthLimit = inPanel ? Math.min(TEXT_MAX_WIDTH, Math.max(100, limit.width)) : TEXT_MAX_WIDTH;
  const heightLimit = Math.max(48, limit.height, text.height);
  return {
    width: Math.round(clamp(size.width, 100, Math.max(100, widthLimit))),
    height: Math.round(clamp(size.height, 48, Math.max(48, heightLimit))),
  };
}

/** Arrow keys on a card's or text block's resize handle: 12, with Shift 40. */
export function sizeByKey(size: Size, key: string, shift: boolean): Size | null {
  const step = shift ? 40 : 12;
  switch (key) {
    case 'ArrowRight':
      return { width: size.width + step, height: size.height };
    case 'ArrowLeft':
      return { width: size.width - step, height: size.height };
    case 'ArrowDown':
      return { width: size.width, height: size.height + step };
    case 'ArrowUp':
      return { width: size.width, height: size.height - step };
    default:
      return null;
  }
}

/** A card takes a new size; what it holds is fitted into it. */
export function resizeCard(document: CanvasDocument, cardId: string, size: Size): CanvasDocument {
  const card = document.elements.find((e): e is CardElement => e.id === cardId && e.type === 'rectangle');
  if (!card) return document;
  const resized: CardElement = { ...card, width: size.width, height: size.height };
  const elements = document.elements.map((e): CanvasElement => {
    if (e.id === cardId) return resized;
    if (e.type === 'text' && e.parentElementId === cardId) return { ...e, x: resized.x, y: resized.y, width: resized.width, height: resized.height };
    if (e.type === 'media' && e.parentElementId === cardId) {
      const width = Math.min(e.width, Math.max(32, resized.width));
      return {
        ...e,
        width,
        x: clamp(e.x, resized.x, resized.x + resized.width - width),
        y: clamp(e.y, resized.y, resized.y + resized.height - e.height),
      };
    }
    return e;
  });
  return { ...document, elements };
}

/**
 * The elements that move with a press: the selected elements of the pressed element's layer
 * that no other selected element holds, when the pressed one is selected; else it alone.
 */
export function movingSet(document: CanvasDocument, pressedId: string, selectedIds: readonly string[]): string[] {
  const pressed = document.elements.find((e) => e.id === pressedId);
  if (!pressed) return [];
  if (!selectedIds.includes(pressedId)) return [pressedId];
  const selected = new Set(selectedIds);
  const inLayer = document.elements.filter((e) => selected.has(e.id) && e.parentObjectId === pressed.parentObjectId);
  const heldBySelected = (e: CanvasElement) => {
    const seen = new Set<string>();
    let holder = holderOf(e);
    while (holder !== undefined && !seen.has(holder)) {
      if (selected.has(holder)) return true;
      seen.add(holder);
      const next = document.elements.find((x) => x.id === holder);
      holder = next ? holderOf(next) : undefined;
    }
    return false;
  };
  return inLayer.filter((e) => !heldBySelected(e)).map((e) => e.id);
}

/** The delta limited so that every moving element's box stays inside its layer. */
export function clampElementDelta(document: CanvasDocument, ids: readonly string[], delta: Point): Point {
  let { x, y } = delta;
  for (const id of ids) {
    const e = document.elements.find((el) => el.id === id);
    if (!e) continue;
    const panel = e.parentObjectId === undefined ? undefined : document.placements.find((p) => p.objectId === e.parentObjectId);
    const width = panel ? panel.width : WORLD_WIDTH;
    const height = panel ? panel.height - PANEL_HEADER_HEIGHT : WORLD_HEIGHT;
    x = clamp(x, -e.x, Math.max(-e.x, width - e.width - e.x));
    y = clamp(y, -e.y, Math.max(-e.y, height - e.height - e.y));
  }
  return { x, y };
}

export interface MovedElement {
  before: CanvasElement;
  after: CanvasElement;
}

/**
 * Moves the roots by a delta in world units; each card, text block and media element is
 * repositioned at its new world position (so it can enter or leave cards and panels) and
 * what it holds follows it into its new space.
 */
export function moveElements(document: CanvasDocument, rootIds: readonly string[], delta: Point): { document: CanvasDocument; moved: MovedElement[] } {
  const d = rootIds.length > 1 ? clampElementDelta(document, rootIds, delta) : delta;
  let doc = document;
  const moved: MovedElement[] = [];
  const movingArrows = new Set<string>();
  for (const id of rootIds) {
    const before = doc.elements.find((e) => e.id === id);
    if (!before) continue;
    if (before.type === 'arrow') {
      // An arrow keeps its layer: its stored ends, control points and box shift with the rest.
      const after: ArrowElement = {
        ...before,
        x: before.x + d.x,
        y: before.y + d.y,
        startX: before.startX + d.x,
        startY: before.startY + d.y,
        endX: before.endX + d.x,
        endY: before.endY + d.y,
        controlPoints: before.controlPoints.map((p) => ({ x: p.x + d.x, y: p.y + d.y })),
      };
      doc = replaceElement(doc, after);
      movingArrows.add(id);
      moved.push({ before, after });
      continue;
    }
    const box = worldBox(doc, before);
    if (!box) continue;
    let wx = box.x + d.x;
    let wy = box.y + d.y;
    if (rootIds.length === 1 && before.parentObjectId === undefined) {
      wx = clamp(wx, 0, WORLD_WIDTH - before.width);
      wy = clamp(wy, 0, WORLD_HEIGHT - before.height);
    }
    // A card's own held blocks are not places it can go.
    const held = elementsHeldBy(doc, id);
    const others: CanvasDocument = { ...doc, elements: doc.elements.filter((e) => !held.has(e.id) || e.id === id) };
    const after = repositionElement(others, before as PositionedElement, Math.round(wx), Math.round(wy));
    const elements = doc.elements.map((e): CanvasElement => {
      if (e.id === id) return after;
      if (!held.has(e.id) || e.type === 'arrow') return e;
      // Held elements share the holder's space: they keep their offset from it there.
      const x = e.x - before.x + after.x;
      const y = e.y - before.y + after.y;
      const base = { ...e, x, y } as CanvasElement & { parentObjectId?: string };
      if (after.parentObjectId === undefined) delete base.parentObjectId;
      else base.parentObjectId = after.parentObjectId;
      return base;
    });
    doc = { ...doc, elements };
    moved.push({ before, after });
  }
  // Arrows attached to what moved follow it in the same save.
  return { document: moved.length > 0 ? followMovedTargets(document, doc, movingArrows) : doc, moved };
}

/** Whether an element shows as selected: it, or a card or panel holding it, is selected. */
export function showsSelected(document: CanvasDocument, element: CanvasElement, selectedElements: ReadonlySet<string>, selectedPanels: ReadonlySet<string>): boolean {
  if (selectedElements.has(element.id)) return true;
  const index = elementIndex(document);
  const seen = new Set<string>();
  let current: CanvasElement | undefined = element;
  while (current && !seen.has(current.id)) {
    seen.add(current.id);
    if (current !== element && selectedElements.has(current.id)) return true;
    if (current.parentObjectId !== undefined && selectedPanels.has(current.parentObjectId)) return true;
    const holder = holderOf(current);
    current = holder === undefined ? undefined : index.byId(holder);
  }
  if (element.type === 'arrow') {
    const start = element.startAttachment;
    if (start?.elementId !== undefined && selectedElements.has(start.elementId)) return true;
    if (start?.objectId !== undefined && selectedPanels.has(start.objectId)) return true;
  }
  return false;
}

/** The delta that puts a box's centre at the world centre, limited so the box stays in the world. */
export function centringDelta(box: Box): Point {
  const dx = WORLD_WIDTH / 2 - (box.x + box.width / 2);
  const dy = WORLD_HEIGHT / 2 - (box.y + box.height / 2);
  return {
    x: Math.round(clamp(dx, -box.x, WORLD_WIDTH - box.width - box.x)),
    y: Math.round(clamp(dy, -box.y, WORLD_HEIGHT - box.height - box.y)),
  };
}

export function boundingBox(boxes: readonly Box[]): Box | null {
  if (boxes.length === 0) return null;
  const left = Math.min(...boxes.map((b) => b.x));
  const top = Math.min(...boxes.map((b) => b.y));
  const right = Math.max(...boxes.map((b) => b.x + b.width));
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  return { x: left, y: top, width: right - left, height: bottom - top };
}
