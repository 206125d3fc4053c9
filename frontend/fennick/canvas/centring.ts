// "Back to center": the selected panels, or else the selected elements, move so that their
// bounding box sits at the world's centre.
import { ELEMENTS_CENTRED, panelsCentredAnnouncement } from './announcements.ts';
import { ArrowGeometry } from './arrows/arrowGeometry.ts';
import type { CanvasHost } from './canvasHost.ts';
import { CANVAS_TEXTS } from './canvasTexts.ts';
import type { SelectedItem } from './CanvasState.ts';
import { boundingBox, centringDelta, drawnWorldBox, moveElements, movingSet } from './elementEdits.ts';
import type { Box } from './geometry.ts';
import { panelTitle, type PanelPlacement } from './PanelPlacement.ts';

export async function centreSelection(host: CanvasHost, panels: PanelPlacement, item: SelectedItem | null): Promise<void> {
  const { state } = host;
  const ws = host.workspace()?.id;
  if (!ws) return;
  if (item && !state.isSelected(item.kind, item.id)) {
    if (item.kind === 'panel') state.selectCard(item.id);
    else state.selectGlobalElement(item.id);
  }
  const selected = state.snapshot.selectedItems;
  const panelIds = selected.filter((i) => i.kind === 'panel').map((i) => i.id);
  if (panelIds.length > 0) {
    const placed = state.placementsFor(ws).filter((p) => panelIds.includes(p.objectId));
    if (placed.length === 0) {
      state.announce(CANVAS_TEXTS.placeFirst);
      return;
    }
    const box = boundingBox(placed) as Box;
    const d = centringDelta(box);
    panels.movePanels(ws, new Map(placed.map((p) => [p.objectId, { x: p.x + d.x, y: p.y + d.y }])), (moved) =>
      panelsCentredAnnouncement(moved.map((p) => panelTitle(p.object))),
    );
    host.viewport()?.focusPanel(placed[0].objectId, 'center');
    return;
  }
  const document = host.document(ws);
  const elementIds = selected.filter((i) => i.kind === 'element').map((i) => i.id);
  const roots = elementIds.length === 0 ? [] : movingSet(document, elementIds[0], elementIds);
  const geometry = new ArrowGeometry(document);
  const boxes = roots.flatMap((id) => {
    const e = document.elements.find((x) => x.id === id);
    const b = e ? drawnWorldBox(document, e, geometry) : null;
    return b ? [b] : [];
  });
  const box = boundingBox(boxes);
  if (!box || !host.ready(ws)) {
    state.announce(CANVAS_TEXTS.selectFirst);
    return;
  }
  const d = centringDelta(box);
  const { document: next, moved } = moveElements(document, roots, d);
  if (moved.length === 0) {
    state.announce(CANVAS_TEXTS.selectFirst);
    return;
  }
  if (await host.save(ws, next, CANVAS_TEXTS.elementNotSaved)) {
    state.announce(ELEMENTS_CENTRED);
    host.viewport()?.focusElement(roots[0]);
  }
}
