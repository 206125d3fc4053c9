// The space an element lives in: the world, a panel's content area, or a card that holds it.
import { PANEL_HEADER_HEIGHT, type CanvasElement, type CanvasPlacement } from './types.ts';

/** The world origin of a space: the world itself, or a panel's content area. */
export function spaceOrigin(placements: readonly CanvasPlacement[], objectId: string | undefined): { x: number; y: number } | null {
  if (objectId === undefined) return { x: 0, y: 0 };
  const placement = placements.find((p) => p.objectId === objectId);
  return placement ? { x: placement.x, y: placement.y + PANEL_HEADER_HEIGHT } : null;
}

export type ElementPlace = 'Card' | 'Panel' | 'Canvas';

/** Where an element sits, as the Contents rows and search results name it in their subtitle. */
export function elementPlace(element: CanvasElement): ElementPlace {
  if ((element.type === 'text' || element.type === 'media') && element.parentElementId !== undefined) return 'Card';
  return element.parentObjectId !== undefined ? 'Panel' : 'Canvas';
}
