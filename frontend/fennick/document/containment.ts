import type { ArrowAttachment, ArrowElement, CanvasDocument, CanvasElement, MediaElement } from './types.ts';

function parentElementOf(element: CanvasElement): string | undefined {
  return element.type === 'text' || element.type === 'media' ? element.parentElementId : undefined;
}

/**
 * Whether the element's chain of holders reaches one of the given ids. Chains may loop in a
 * document written elsewhere; the walk stops at an element it has already visited.
 */
function chainReaches(start: CanvasElement, byId: Map<string, CanvasElement>, targets: ReadonlySet<string>): boolean {
  const visited = new Set<string>();
  let current: CanvasElement | undefined = start;
  while (current && !visited.has(current.id)) {
    if (targets.has(current.id)) return true;
    visited.add(current.id);
    const parent = parentElementOf(current);
    current = parent === undefined ? undefined : byId.get(parent);
  }
  return false;
}

function index(document: CanvasDocument): Map<string, CanvasElement> {
  const byId = new Map<string, CanvasElement>();
  for (const element of document.elements) if (!byId.has(element.id)) byId.set(element.id, element);
  return byId;
}

/** The ids of the element and of every element held by it through `parentElementId`. */
export function elementsHeldBy(document: CanvasDocument, elementId: string): Set<string> {
  const byId = index(document);
  const targets = new Set([elementId]);
  const out = new Set<string>();
  for (const element of document.elements) if (chainReaches(element, byId, targets)) out.add(element.id);
  return out;
}

/** The ids of a panel's elements: its own and every element they hold. */
export function elementsOfPanel(document: CanvasDocument, objectId: string): Set<string> {
  const byId = index(document);
  const own = new Set(document.elements.filter((e) => e.parentObjectId === objectId).map((e) => e.id));
  const out = new Set<string>();
  for (const element of document.elements) if (chainReaches(element, byId, own)) out.add(element.id);
  return out;
}

function pruneAttachments(
  element: CanvasElement,
  drops: (attachment: ArrowAttachment) => boolean,
): CanvasElement {
  if (element.type !== 'arrow') return element;
  const dropStart = element.startAttachment !== undefined && drops(element.startAttachment);
  const dropEnd = element.endAttachment !== undefined && drops(element.endAttachment);
  if (!dropStart && !dropEnd) return element;
  // The arrow stays at its stored end points.
  const { startAttachment, endAttachment, ...rest } = element;
  const out: ArrowElement = { ...rest };
  return {
    ...out,
    ...(dropStart || !startAttachment ? {} : { startAttachment }),
    ...(dropEnd || !endAttachment ? {} : { endAttachment }),
  };
}

export interface Removal {
  document: CanvasDocument;
  /** Media elements that left the document, whose stored bytes can go. */
  removedMedia: MediaElement[];
}

/** A panel's knowledge object is gone: its placement, its elements and attachments to them go too. */
export function removePanel(document: CanvasDocument, objectId: string): Removal {
  const removed = elementsOfPanel(document, objectId);
  const removedMedia = document.elements.filter((e): e is MediaElement => e.type === 'media' && removed.has(e.id));
  const elements = document.elements
    .filter((e) => !removed.has(e.id))
    .map((e) => pruneAttachments(e, (a) => a.objectId === objectId || (a.elementId !== undefined && removed.has(a.elementId))));
  const placements = document.placements.filter((p) => p.objectId !== objectId);
  return { document: { elements, placements, version: 1 }, removedMedia };
}

/** One element goes; what it held stays where it was, and no longer names it. */
export function removeElement(document: CanvasDocument, elementId: string): Removal {
  const removedMedia = document.elements.filter((e): e is MediaElement => e.type === 'media' && e.id === elementId);
  const elements = document.elements
    .filter((e) => e.id !== elementId)
    .map((e) => {
      const pruned = pruneAttachments(e, (a) => a.elementId === elementId);
      if ((pruned.type === 'text' || pruned.type === 'media') && pruned.parentElementId === elementId) {
        const { parentElementId: _dropped, ...rest } = pruned;
        return rest as CanvasElement;
      }
      return pruned;
    });
  return { document: { ...document, elements }, removedMedia };
}
