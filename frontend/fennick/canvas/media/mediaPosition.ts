// Where a new media element goes: into the selected card or panel, beside the selected
// text or media, or in the middle of what the user sees; later ones cascade.
import type { CanvasDocument, CanvasPlacement } from '../../document/types.ts';
import type { Size } from './mediaRules.ts';
import { WORLD_HEIGHT, WORLD_WIDTH } from '../../document/types.ts';

export const CASCADE_STEP = 18;
export const AREA_MARGIN = 28;
const INSET = 14;
const PANEL_HEADER = 48;

export interface MediaPlace {
  x: number;
  y: number;
  parentObjectId?: string;
  parentElementId?: string;
}

export interface PositionContext {
  document: CanvasDocument;
  /** The selected element's id, or else the selected panel's object id. */
  selectedElementId: string | null;
  selectedPanelId: string | null;
  /** The visible part of the world, in world units. */
  view: { left: number; top: number; width: number; height: number };
}

interface Area {
  origin: { x: number; y: number };
  width: number;
  height: number;
}

const WORLD_AREA: Area = { origin: { x: 0, y: 0 }, width: WORLD_WIDTH, height: WORLD_HEIGHT };

export function mediaPosition(context: PositionContext, size: Size): MediaPlace {
  const { document } = context;
  const byId = (id: string | undefined) => (id === undefined ? undefined : document.elements.find((e) => e.id === id));
  const selected = byId(context.selectedElementId ?? undefined);
  const panel: CanvasPlacement | undefined =
    selected === undefined && context.selectedPanelId !== null ? document.placements.find((p) => p.objectId === context.selectedPanelId) : undefined;

  let start: { x: number; y: number };
  let area: Area;
  let parents: { parentObjectId?: string; parentElementId?: string };
  const cardArea = (card: { x: number; y: number; width: number; height: number }): Area => ({
    origin: { x: card.x + INSET, y: card.y + INSET },
    width: card.width,
    height: card.height,
  });

  if (selected?.type === 'rectangle') {
    parents = { parentElementId: selected.id, ...(selected.parentObjectId === undefined ? {} : { parentObjectId: selected.parentObjectId }) };
    start = { x: selected.x + INSET, y: selected.y + INSET };
    area = cardArea(selected);
  } else if (selected?.type === 'text' || selected?.type === 'media') {
    parents = {
      ...(selected.parentObjectId === undefined ? {} : { parentObjectId: selected.parentObjectId }),
      ...(selected.parentElementId === undefined ? {} : { parentElementId: selected.parentElementId }),
    };
    const card = byId(selected.parentElementId);
    if (card?.type === 'rectangle') {
      start = { x: selected.x + INSET, y: selected.y + selected.height + INSET };
      area = cardArea(card);
    } else {
      start = { x: selected.x + 18, y: selected.y + selected.height + INSET };
      area = WORLD_AREA;
    }
  } else if (panel) {
    parents = { parentObjectId: panel.objectId };
    const contentHeight = panel.height - PANEL_HEADER;
    start = { x: Math.max(INSET, panel.width / 2 - size.width / 2), y: Math.max(INSET, contentHeight / 2 - size.height / 2) };
    area = { origin: { x: INSET, y: INSET }, width: panel.width, height: contentHeight };
  } else {
    const v = context.view;
    parents = {};
    start = { x: v.left + Math.max(0, v.width / 2 - size.width / 2), y: v.top + Math.max(0, v.height / 2 - size.height / 2) };
    area = WORLD_AREA;
  }

  const siblings = document.elements.filter(
    (e) => (e.type === 'text' || e.type === 'media') && e.parentElementId === parents.parentElementId && e.parentObjectId === parents.parentObjectId,
  ).length;
  const cascade = CASCADE_STEP * siblings;
  const clamp = (value: number, origin: number, room: number, extent: number) => Math.min(Math.max(value, origin), Math.max(origin, origin + room - extent - AREA_MARGIN));
  return {
    x: clamp(start.x + cascade, area.origin.x, area.width, size.width),
    y: clamp(start.y + cascade, area.origin.y, area.height, size.height),
    ...parents,
  };
}
