// Panels on the canvas: placing one, moving several in one save, moving them from the keyboard,
// and the Contents list's and search's "place or bring into view".
import type { KnowledgeObject } from '../gateway/types.ts';
import { PERSISTENCE_TEXTS } from '../saving/CanvasPersistence.ts';
import { panelPlacedAnnouncement, panelsMovedAnnouncement } from './announcements.ts';
import { followMovedTargets } from './arrows/arrowGeometry.ts';
import type { CanvasHost } from './canvasHost.ts';
import { CANVAS_TEXTS } from './canvasTexts.ts';
import type { PlacedPanel } from './CanvasState.ts';
import { clampGroupDelta, clampPanelToMargins, spiralPosition, type Point, type Size } from './geometry.ts';

export const DEFAULT_PANEL_SIZE: Size = { width: 360, height: 286 };
export const ENTERING_MS = 320;

export function panelTitle(object: KnowledgeObject): string {
  return object.title.trim() || 'Untitled panel';
}

function record(p: PlacedPanel) {
  const { object: _object, ...rest } = p;
  return rest;
}

export class PanelPlacement {
  readonly #host: CanvasHost;
  // The click the browser sends after a panel drag's release is not a request to place it.
  #lastDraggedObject: string | null = null;

  constructor(host: CanvasHost) {
    this.#host = host;
  }

  isObjectPlaced(ws: string, objectId: string): boolean {
    return this.#host.state.placementsFor(ws).some((p) => p.objectId === objectId);
  }

  /** Adds or moves a placement, announces it and saves it. */
  place(object: KnowledgeObject, at: Point): void {
    const { state } = this.#host;
    const workspace = this.#host.workspace();
    if (!workspace || this.refusedReadOnly(workspace.id)) return;
    const ws = workspace.id;
    const existing = state.placementsFor(ws).find((p) => p.objectId === object.id);
    const size = existing ?? object.document.frame ?? DEFAULT_PANEL_SIZE;
    const placement: PlacedPanel = {
      ...(existing?.fill === undefined ? {} : { fill: existing.fill }),
      height: size.height,
      object,
      objectId: object.id,
      ...(existing?.stroke === undefined ? {} : { stroke: existing.stroke }),
      width: size.width,
      x: at.x,
      y: at.y,
    };
    const isNew = state.place(ws, placement);
    state.announce(panelPlacedAnnouncement(panelTitle(object), at.x, at.y, isNew));
    if (isNew) {
      state.markEntering(ws, object.id);
      this.#host.schedule(() => state.clearEntering(ws, object.id), ENTERING_MS);
    }
    // Arrows attached to a moved panel follow it in the same save.
    this.savePlacements(ws, [placement]);
  }

  /**
   * A canvas whose document failed to load takes no panel changes: a placement kept for a
   * later load would be announced as done and never written.
   */
  refusedReadOnly(ws: string): boolean {
    if (!this.#host.editor.persistence.hasLoadFailed(ws)) return false;
    this.#host.state.announce(CANVAS_TEXTS.readOnly);
    return true;
  }

  /** A panel chosen in the Contents list or the search: placed, or brought into view. */
  handleObjectSourceClick(object: KnowledgeObject, options: { additive?: boolean } = {}): void {
    const workspace = this.#host.workspace();
    if (!workspace) return;
    this.#host.state.selectCard(object.id, { additive: options.additive === true });
    if (this.#lastDraggedObject === object.id) {
      this.#lastDraggedObject = null;
      return;
    }
    if (this.isObjectPlaced(workspace.id, object.id)) {
      this.#host.state.announce(`${panelTitle(object)} is already on the canvas.`);
      this.#host.viewport()?.focusPanel(object.id, 'center');
      return;
    }
    const n = this.#host.state.placementsFor(workspace.id).length;
    this.place(object, spiralPosition(n, this.#host.visibleCentre(), object.document.frame ?? DEFAULT_PANEL_SIZE));
    if (this.isObjectPlaced(workspace.id, object.id)) this.#host.viewport()?.focusPanel(object.id, 'center');
  }

  placeObjectAtVisibleCenter(object: KnowledgeObject): void {
    const workspace = this.#host.workspace();
    if (!workspace) return;
    if (!this.isObjectPlaced(workspace.id, object.id)) {
      this.place(object, spiralPosition(0, this.#host.visibleCentre(), object.document.frame ?? DEFAULT_PANEL_SIZE));
      if (!this.isObjectPlaced(workspace.id, object.id)) return;
    }
    this.#host.state.selectCard(object.id);
    // The focus stays with "New Panel", which made it.
    this.#host.viewport()?.focusPanel(object.id, 'center', false);
  }

  /** A panel drag just ended on this panel: the click that follows it places nothing. */
  markDragged(objectId: string): void {
    this.#lastDraggedObject = objectId;
    this.#host.schedule(() => {
      if (this.#lastDraggedObject === objectId) this.#lastDraggedObject = null;
    }, 0);
  }

  selectedPanels(ws: string): PlacedPanel[] {
    const ids = new Set(this.#host.state.snapshot.selectedItems.filter((i) => i.kind === 'panel').map((i) => i.id));
    return this.#host.state.placementsFor(ws).filter((p) => ids.has(p.objectId));
  }

  /** Saves the placements of the moved panels in one document write. */
  savePlacements(ws: string, moved: readonly PlacedPanel[]): void {
    const persistence = this.#host.editor.persistence;
    if (!persistence.isLoaded(ws)) {
      for (const p of moved) void persistence.persistPlacement(record(p));
      return;
    }
    const byId = new Map(moved.map((p) => [p.objectId, record(p)]));
    const document = persistence.document(ws);
    const placements = document.placements.map((p) => byId.get(p.objectId) ?? p);
    for (const [id, placed] of byId) if (!document.placements.some((p) => p.objectId === id)) placements.push(placed);
    // Arrows attached to the moved panels or their elements follow them in the same save.
    void persistence
      .saveWorkspaceCanvasDocument(ws, followMovedTargets(document, { ...document, placements }))
      .catch(() => this.#host.state.announce(PERSISTENCE_TEXTS.placement));
  }

  /** Moves panels to new corners, saves them and announces the move. */
  movePanels(ws: string, moves: Map<string, Point>, announce: (moved: PlacedPanel[]) => string): PlacedPanel[] {
    if (this.refusedReadOnly(ws)) return [];
    const { state } = this.#host;
    state.movePlacements(ws, moves);
    const moved = state.placementsFor(ws).filter((p) => moves.has(p.objectId));
    this.savePlacements(ws, moved);
    if (moved.length > 0) state.announce(announce(moved));
    return moved;
  }

  /** Arrow keys on a panel's drag handle: 24, with Shift 48. True when the key was taken. */
  handleCanvasCardKeydown(event: { key: string; shiftKey: boolean }, placement: PlacedPanel): boolean {
    const ws = this.#host.workspace()?.id;
    if (!ws) return false;
    const step = event.shiftKey ? 48 : 24;
    const change: Record<string, Point> = { ArrowLeft: { x: -step, y: 0 }, ArrowRight: { x: step, y: 0 }, ArrowUp: { x: 0, y: -step }, ArrowDown: { x: 0, y: step } };
    const delta = change[event.key];
    if (!delta) return false;
    const selected = this.selectedPanels(ws);
    const together = selected.length > 1 && selected.some((p) => p.objectId === placement.objectId);
    if (!together) {
      const at = clampPanelToMargins({ x: placement.x + delta.x, y: placement.y + delta.y }, placement);
      this.place(placement.object, at);
    } else {
      const d = clampGroupDelta(selected, delta);
      this.movePanels(ws, new Map(selected.map((p) => [p.objectId, { x: p.x + d.x, y: p.y + d.y }])), (moved) =>
        panelsMovedAnnouncement(moved.map((p) => panelTitle(p.object)), moved[0]),
      );
    }
    this.#host.viewport()?.focusPanel(placement.objectId, 'nearest');
    return true;
  }
}
