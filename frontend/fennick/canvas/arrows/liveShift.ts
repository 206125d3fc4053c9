// How far a live drag has moved each arrow target: the moving elements by the element drag,
// the dragged panels (and so everything in them) by the panel drag.
import type { CanvasElement, Point } from '../../document/types.ts';
import type { CanvasInteraction } from '../canvasHost.ts';

export type TargetShift = (element: CanvasElement | null, panelId: string | null) => Point | null;

/** A live move: the shift, and the element and panel ids it moves. */
export interface LiveMove {
  readonly shift: TargetShift;
  readonly elements: ReadonlySet<string>;
  readonly panels: ReadonlySet<string>;
}

const NONE: ReadonlySet<string> = new Set();

export function liveShift(interaction: CanvasInteraction, movingIds: ReadonlySet<string>): LiveMove | null {
  const elementDrag = interaction.elementDrag;
  if (elementDrag?.moved && movingIds.size > 0) {
    const d = elementDrag.delta;
    return { shift: (element) => (element && movingIds.has(element.id) ? d : null), elements: movingIds, panels: NONE };
  }
  const panelDrag = interaction.panelDrag;
  if (panelDrag?.started) {
    const ids = new Set(panelDrag.members.map((m) => m.objectId));
    const d = panelDrag.delta;
    return { shift: (_element, panelId) => (panelId !== null && ids.has(panelId) ? d : null), elements: NONE, panels: ids };
  }
  return null;
}
