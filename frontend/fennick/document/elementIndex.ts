// Lookups over one revision of a canvas document: each element by id, each card's label and the
// panels that hold anything. A document is never changed in place (every edit makes a new
// elements list), so the lookups are built once per list and reused by every drawn element,
// instead of each of them scanning the whole document.
import type { CanvasDocument, CanvasElement, TextElement } from './types.ts';

export interface ElementIndex {
  /** The first element with the id, as a scan in document order finds it. */
  byId(id: string): CanvasElement | undefined;
  /** A card's label: the first text block it holds. */
  labelOf(cardId: string): TextElement | undefined;
  /** Whether any element lies in the panel. */
  panelHoldsAny(objectId: string): boolean;
}

const built = new WeakMap<readonly CanvasElement[], ElementIndex>();

function build(elements: readonly CanvasElement[]): ElementIndex {
  const byId = new Map<string, CanvasElement>();
  const labels = new Map<string, TextElement>();
  const panels = new Set<string>();
  for (const element of elements) {
    if (!byId.has(element.id)) byId.set(element.id, element);
    if (element.type === 'text' && element.parentElementId !== undefined && !labels.has(element.parentElementId)) labels.set(element.parentElementId, element);
    if (element.parentObjectId !== undefined) panels.add(element.parentObjectId);
  }
  return {
    byId: (id) => byId.get(id),
    labelOf: (cardId) => labels.get(cardId),
    panelHoldsAny: (objectId) => panels.has(objectId),
  };
}

export function elementIndex(document: CanvasDocument): ElementIndex {
  let index = built.get(document.elements);
  if (!index) {
    index = build(document.elements);
    built.set(document.elements, index);
  }
  return index;
}
