// What the stage shows of its state that is not a plain field: the card a label belongs to,
// live offsets and sizes of the running interaction, search flashes and empty panels' hints.
import { elementIndex } from '../../document/elementIndex.ts';
import { blockTexts, plainLabel } from '../../document/plainLabel.ts';
import type { CanvasDocument, CanvasElement, CardElement } from '../../document/types.ts';
import type { CanvasInteraction } from '../canvasHost.ts';
import type { CanvasSnapshot, CanvasTool, PlacedPanel } from '../CanvasState.ts';
import type { Point, Size } from '../geometry.ts';

/** The card a text block is the label of, or null. */
export function cardOf(document: CanvasDocument, element: CanvasElement): CardElement | null {
  if (element.type !== 'text' || element.parentElementId === undefined) return null;
  const card = elementIndex(document).byId(element.parentElementId);
  return card?.type === 'rectangle' ? card : null;
}

/** Where a panel is shown while a drag of it (alone or with others) runs. */
export function panelOffset(interaction: CanvasInteraction, placement: PlacedPanel): Point | null {
  const drag = interaction.panelDrag;
  if (!drag?.started || !drag.members.some((m) => m.objectId === placement.objectId)) return null;
  return drag.delta;
}

/** The live size of a panel or element being resized. */
export function liveSize(interaction: CanvasInteraction, id: string): Size | null {
  return interaction.resize?.id === id ? interaction.resize.size : null;
}

/** The query a flashing search result shows, or null when the item is not flashing. */
export function flashQueryOf(snapshot: CanvasSnapshot, kind: 'panel' | 'element', id: string): string | null {
  const h = snapshot.searchHighlight;
  return h && h.kind === kind && h.id === id ? h.query : null;
}

export function panelEmptyHint(document: CanvasDocument, tool: CanvasTool, placement: PlacedPanel): string | null {
  if (elementIndex(document).panelHoldsAny(placement.objectId)) return null;
  if (tool === 'rectangle') return 'Draw a card here';
  if (tool === 'arrow') return 'Draw an arrow here';
  return 'Add cards here to attach them';
}

/** The name an element's context menu carries. */
export function elementMenuLabel(element: CanvasElement): string {
  if (element.type === 'text') return plainLabel(blockTexts.textOf(element.html)) || 'Text';
  if (element.type === 'media') return element.name.trim() || 'Untitled media';
  return 'Text';
}
