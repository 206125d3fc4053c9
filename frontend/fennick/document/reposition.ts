import { clamp } from './normalize.ts';
import { spaceOrigin } from './spaces.ts';
import {
  PANEL_HEADER_HEIGHT,
  WORLD_HEIGHT,
  WORLD_WIDTH,
  type CanvasDocument,
  type CanvasPlacement,
  type CardElement,
  type MediaElement,
  type TextElement,
} from './types.ts';

export type PositionedElement = CardElement | TextElement | MediaElement;

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

const inside = (px: number, py: number, box: Box) =>
  px >= box.x && px <= box.x + box.width && py >= box.y && py <= box.y + box.height;

function withoutKeys<T extends object>(value: T, ...keys: string[]): T {
  const out = { ...value } as Record<string, unknown>;
  for (const key of keys) delete out[key];
  return out as T;
}

/**
 * Gives an element dropped with its top left at world (x, y) to the card, panel or world
 * under its centre, in that container's space and clamped into it.
 */
export function repositionElement<E extends PositionedElement>(
  document: CanvasDocument,
  element: E,
  worldX: number,
  worldY: number,
): E {
  const centreX = worldX + element.width / 2;
  const centreY = worldY + element.height / 2;

  if (element.type === 'text' || element.type === 'media') {
    for (let i = document.elements.length - 1; i >= 0; i -= 1) {
      const card = document.elements[i];
      if (card.type !== 'rectangle' || card.id === element.id) continue;
      const origin = spaceOrigin(document.placements, card.parentObjectId);
      if (!origin) continue;
      const world = { x: origin.x + card.x, y: origin.y + card.y, width: card.width, height: card.height };
      if (!inside(centreX, centreY, world)) continue;
      const width = Math.min(element.width, Math.max(32, card.width));
      const x = clamp(worldX - origin.x, card.x, card.x + card.width - width);
      const y = clamp(worldY - origin.y, card.y, card.y + card.height - element.height);
      const base = withoutKeys(element, 'parentObjectId', 'parentElementId');
      return {
        ...base,
        width,
        x,
        y,
        ...(card.parentObjectId === undefined ? {} : { parentObjectId: card.parentObjectId }),
        parentElementId: card.id,
      } as E;
    }
  }

  for (let i = document.placements.length - 1; i >= 0; i -= 1) {
    const panel = document.placements[i];
    const content = {
      x: panel.x,
      y: panel.y + PANEL_HEADER_HEIGHT,
      width: panel.width,
      height: panel.height - PANEL_HEADER_HEIGHT,
    };
    if (!inside(centreX, centreY, content)) continue;
    const width = element.type === 'text' ? Math.min(element.width, Math.max(100, panel.width - 20)) : element.width;
    const x = clamp(worldX - content.x, 0, panel.width - width);
    const y = clamp(worldY - content.y, 0, panel.height - PANEL_HEADER_HEIGHT - element.height);
    const base = withoutKeys(element, 'parentObjectId', 'parentElementId');
    return { ...base, width, x, y, parentObjectId: panel.objectId } as E;
  }

  const base = withoutKeys(element, 'parentObjectId', 'parentElementId');
  return {
    ...base,
    x: clamp(worldX, 0, WORLD_WIDTH - element.width),
    y: clamp(worldY, 0, WORLD_HEIGHT - element.height),
  } as E;
}
