import type { CanvasHooks } from '../canvasHooks.ts';
import { elementIdentifier } from '../document/identifiers.ts';
import { removeElement } from '../document/containment.ts';
import { repositionElement } from '../document/reposition.ts';
import { sanitize_text_html } from '../document/sanitizeHtml.ts';
import {
  EMPTY_OBJECT_DOCUMENT,
  WORLD_HEIGHT,
  WORLD_WIDTH,
  type CanvasDocument,
  type CanvasElement,
  type CardElement,
  type TextAlign,
  type TextElement,
} from '../document/types.ts';
import type { KnowledgeObject, OpenWorkspace } from '../gateway/types.ts';
import type { KnowledgeEditor } from '../KnowledgeEditor.ts';
import { PERSISTENCE_TEXTS } from '../saving/CanvasPersistence.ts';
import {
  ELEMENTS_CENTRED,
  elementMoveAnnouncement,
  panelPlacedAnnouncement,
  panelsCentredAnnouncement,
  panelsMovedAnnouncement,
  type ElementKindName,
} from './announcements.ts';
import { SearchFlash, type SearchResult } from './search.ts';
import { ArrowEditing } from './arrows/ArrowEditing.ts';
import { ArrowGeometry, followMovedTargets } from './arrows/arrowGeometry.ts';
import type { HeadMode, LineStyle } from '../document/types.ts';
import { CanvasState, type CanvasTool, type PlacedPanel, type SelectedItem } from './CanvasState.ts';
import {
  boundingBox,
  cardLabel,
  centringDelta,
  clampCardSize,
  clampTextSize,
  moveElements,
  movingSet,
  newCard,
  newTextElement,
  replaceElement,
  resizeCard,
  textPlacementAt,
  withCardBox,
  drawnWorldBox,
  type NewText,
} from './elementEdits.ts';
import { CARD_TOO_SMALL, cardPreview, clampGroupDelta, clampPanelSize, clampPanelToMargins, panelSizeByKey, spiralPosition, type Box, type Point, type Size } from './geometry.ts';
import type { Camera } from './viewport.ts';
import { CanvasMedia } from './media/CanvasMedia.ts';
import type { Size as MediaSize } from './media/mediaRules.ts';
import { mediaIdentifier } from '../document/identifiers.ts';

export const DEFAULT_PANEL_SIZE: Size = { width: 360, height: 286 };
export const ENTERING_MS = 320;
export const TEXT_SAVE_DELAY_MS = 350;
export const PANEL_DRAG_THRESHOLD_PX = 6;
export const DEFAULT_PANEL_FILL = '#ffffff';
export const DEFAULT_PANEL_STROKE = '#397565';

export const CANVAS_TEXTS = {
  elementNotSaved: 'Canvas element could not be saved.',
  cardSize: 'Card size could not be saved.',
  textSize: 'Text block size could not be saved.',
  textChanges: 'Text changes could not be saved.',
  textNotCreated: 'Text could not be created.',
  textNotMatched: 'Text could not be matched to the card.',
  panelSize: 'Panel size could not be saved.',
  textAdded: 'Text added. Start typing.',
  textEditorOpened: 'Text editor opened.',
  elementDeleted: 'Element deleted.',
  placeFirst: 'Place the panel on the canvas before centering it.',
  selectFirst: 'Select a panel or canvas element before centering it.',
  readOnly: 'The canvas could not be loaded, so it cannot be changed. Open the workspace again to retry.',
} as const;

/** What the controller needs of the viewport element: where the view is and how to show things. */
export interface ViewportPort {
  /** The world point at the centre of the visible area. */
  visibleCentre(): Point;
  /** The visible part of the world, in world units. */
  visibleArea?(): { left: number; top: number; width: number; height: number };
  /** The world point under a client point. */
  clientToWorld(client: Point): Point;
  /** Whether a client point lies inside the viewport. */
  containsClient(client: Point): boolean;
  /** Client pixels per world unit: interface scale × zoom. */
  pixelsPerUnit(): number;
  /** Brings a panel into view; its drag handle takes the focus unless told otherwise. */
  focusPanel(objectId: string, block: 'center' | 'nearest', takeFocus?: boolean): void;
  focusElement(elementId: string): void;
  restoreCamera(camera: Camera | null, zoom: number): void;
  captureCamera(): Camera | null;
  cancelRestore(): void;
  endInteractions(): void;
}

export interface PanelDrag {
  objectId: string;
  pointerId: number;
  startClient: Point;
  grab: Point;
  started: boolean;
  additive: boolean;
  wasSelected: boolean;
  members: PlacedPanel[];
  delta: Point;
}

export interface ElementDrag {
  pressedId: string;
  ids: string[];
  startWorld: Point;
  delta: Point;
  additive: boolean;
  wasSelected: boolean;
  moved: boolean;
}

export interface CardDraw {
  start: Point;
  current: Point;
  dragged: boolean;
}

export interface ResizeDrag {
  kind: 'panel' | 'card' | 'text';
  id: string;
  startClient: Point;
  startSize: Size;
  size: Size;
}

/** Live interactions: shown as transforms while they run, written to the document on release. */
export interface CanvasInteraction {
  panelDrag: PanelDrag | null;
  elementDrag: ElementDrag | null;
  cardDraw: CardDraw | null;
  resize: ResizeDrag | null;
}

export interface CanvasControllerOptions {
  schedule?: (callback: () => void, ms: number) => unknown;
  cancel?: (handle: unknown) => void;
  newId?: (kind: 'text' | 'rectangle') => string;
  deleteMedia?: (workspaceId: string, mediaId: string) => Promise<void>;
  newMediaId?: () => string;
}

const KIND_NAME: Record<CanvasElement['type'], ElementKindName> = { rectangle: 'Card', text: 'Text', media: 'Media', arrow: 'Arrow' };

/** Every view calls this: the canvas's operations over its state and the saving half. */
export class CanvasController implements CanvasHooks {
  readonly state: CanvasState;
  readonly editor: KnowledgeEditor;
  readonly media: CanvasMedia;
  readonly arrows: ArrowEditing;
  #viewport: ViewportPort | null = null;
  #entry = 0;
  #lastDraggedObject: string | null = null;
  readonly #schedule: (callback: () => void, ms: number) => unknown;
  readonly #cancel: (handle: unknown) => void;
  readonly #newId: (kind: 'text' | 'rectangle') => string;
  readonly #textTimers = new Map<string, { handle: unknown; ws: string; html: string }>();
  #interaction: CanvasInteraction = { panelDrag: null, elementDrag: null, cardDraw: null, resize: null };
  readonly #listeners = new Set<(interaction: CanvasInteraction) => void>();
  #flashToken = 0;
  #flashQuery = '';
  readonly #flash = new SearchFlash((key) => {
    if (key === null) {
      this.state.setSearchHighlight(null);
      return;
    }
    const [kind, ...rest] = key.split(':');
    this.state.setSearchHighlight({ id: rest.join(':'), kind: kind === 'panel' ? 'panel' : 'element', query: this.#flashQuery, token: ++this.#flashToken });
  });

  constructor(editor: KnowledgeEditor, state: CanvasState, options: CanvasControllerOptions = {}) {
    this.editor = editor;
    this.state = state;
    this.#schedule = options.schedule ?? ((callback, ms) => setTimeout(callback, ms));
    this.#cancel = options.cancel ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
    this.#newId = options.newId ?? ((kind) => elementIdentifier(kind));
    this.media = this.#mediaOf(options.newMediaId ?? (() => mediaIdentifier()));
    editor.setAnnouncer((text) => state.announce(text));
    editor.onDocumentChanged((ws, document) => this.#documentChanged(ws, document));
    editor.attachCanvas(this);
    this.arrows = new ArrowEditing({
      state,
      workspaceId: () => this.workspace()?.id ?? null,
      ready: (ws) => this.#ready(ws),
      document: (ws) => this.document(ws),
      save: (ws, document) => this.#save(ws, document, CANVAS_TEXTS.elementNotSaved),
      newId: () => this.#newId('rectangle'),
      announceCreated: (element) => this.state.announce(this.#moveSentence(element, element, true)),
    });
  }

  // ---- the live interaction, for the views

  get interaction(): CanvasInteraction {
    return this.#interaction;
  }

  subscribeInteraction(listener: (interaction: CanvasInteraction) => void): () => void {
    this.#listeners.add(listener);
    listener(this.#interaction);
    return () => this.#listeners.delete(listener);
  }

  #setInteraction(patch: Partial<CanvasInteraction>): void {
    this.#interaction = { ...this.#interaction, ...patch };
    for (const listener of this.#listeners) listener(this.#interaction);
  }

  // ---- workspace and document

  /** The open workspace: set and not being opened. */
  workspace(): OpenWorkspace | null {
    return this.editor.openWorkspaceNow();
  }

  #ready(ws: string): boolean {
    return this.workspace()?.id === ws && this.state.snapshot.isCanvasDocumentReady;
  }

  document(ws: string): CanvasDocument {
    return this.editor.persistence.document(ws);
  }

  #objectsById(): Map<string, KnowledgeObject> {
    return new Map((this.workspace()?.objects ?? this.editor.library.snapshot.active?.objects ?? []).map((o) => [o.id, o]));
  }

  #documentChanged(ws: string, document: CanvasDocument): void {
    this.state.setDocument(ws, document);
    this.media.documentChanged(ws, document);
    if (this.editor.persistence.isLoaded(ws)) this.#rebuildPlacements(ws, document);
    // arrows is set once the constructor has run; a document may arrive before that.
    this.arrows?.documentChanged(document);
    // Elements removed with a panel, by undo or elsewhere leave the selection.
    const ids = new Set(document.elements.map((e) => e.id));
    if (this.workspace()?.id === ws) {
      for (const item of this.state.snapshot.selectedItems) if (item.kind === 'element' && !ids.has(item.id)) this.state.selectGlobalElement(item.id, { additive: true });
    }
  }

  #rebuildPlacements(ws: string, document: CanvasDocument): void {
    const objects = this.#objectsById();
    const placed: PlacedPanel[] = [];
    for (const p of document.placements) {
      const object = objects.get(p.objectId);
      if (object) placed.push({ ...p, object });
    }
    this.state.setPlacements(ws, placed);
  }

  /** The workspace's objects changed (created, renamed, deleted): placements follow. */
  objectsChanged(): void {
    const workspace = this.editor.library.snapshot.active;
    if (!workspace) return;
    const objects = new Map(workspace.objects.map((o) => [o.id, o]));
    const current = this.state.placementsFor(workspace.id);
    const next = current.flatMap((p) => {
      const object = objects.get(p.objectId);
      return object ? [object === p.object ? p : { ...p, object }] : [];
    });
    if (next.length !== current.length || next.some((p, i) => p !== current[i])) this.state.setPlacements(workspace.id, next);
    // A deleted panel leaves the selection (toggling an item off keeps the others).
    for (const item of this.state.snapshot.selectedItems) if (item.kind === 'panel' && !objects.has(item.id)) this.state.selectCard(item.id, { additive: true });
  }

  enterWorkspace(workspace: OpenWorkspace): void {
    const entry = ++this.#entry;
    this.#viewport?.cancelRestore();
    this.#endInteractions();
    const ids = new Set(workspace.objects.map((o) => o.id));
    this.state.beginEnter(workspace.id, ids);
    const held = this.state.placementsFor(workspace.id).map(({ object: _object, ...p }) => p);
    this.restoreCamera(workspace.id);
    void this.editor.persistence
      .enterDocument(
        workspace.id,
        workspace.objects.map((o) => ({ id: o.id, document: o.document })),
        held,
      )
      .then((ready) => {
        if (entry !== this.#entry) return;
        if (ready) this.#rebuildPlacements(workspace.id, this.document(workspace.id));
        this.state.setFlags({ isCanvasDocumentReady: ready });
      });
  }

  leaveWorkspace(workspaceId: string): void {
    this.#entry += 1;
    this.captureCamera(workspaceId);
    this.#viewport?.cancelRestore();
    this.#flushTextSaves();
    this.#endInteractions();
    this.state.leave();
    this.state.setFlags({ isCanvasDocumentReady: false, isCameraReady: false });
  }

  forgetWorkspace(workspaceId: string): void {
    this.state.forget(workspaceId);
    this.media.forgetWorkspace(workspaceId);
  }

  clearInteractions(): void {
    this.#endInteractions();
  }

  #endInteractions(): void {
    const { panelDrag, resize } = this.#interaction;
    if (resize?.kind === 'panel') this.state.setResizing(null);
    if (panelDrag || resize || this.#interaction.elementDrag || this.#interaction.cardDraw) {
      this.#setInteraction({ panelDrag: null, elementDrag: null, cardDraw: null, resize: null });
    }
    this.arrows.end();
    this.#viewport?.endInteractions();
    this.state.setFlags({ isPanning: false, isDropTarget: false });
  }

  // ---- media

  #mediaOf(newId: () => string): CanvasMedia {
    return new CanvasMedia({
      gateway: this.editor.gateway,
      document: (ws) => this.document(ws),
      isReady: (ws) => this.#ready(ws),
      save: (ws, document) => this.editor.persistence.saveWorkspaceCanvasDocument(ws, document),
      saveElement: (ws, element, failure) => this.updateCanvasElement(ws, element, failure),
      selection: () => ({ elementId: this.state.snapshot.selectedElementId, panelId: this.state.snapshot.selectedCardId }),
      visibleArea: () => {
        const area = this.#viewport?.visibleArea?.();
        if (area) return area;
        const c = this.#visibleCentre();
        return { left: c.x, top: c.y, width: 0, height: 0 };
      },
      selectOnly: (id) => this.state.selectGlobalElement(id),
      useSelectTool: () => this.state.setTool('select'),
      announce: (text) => this.state.announce(text),
      newId,
    });
  }

  addCanvasMediaFiles(workspaceId: string, files: readonly File[], naturalSizes: readonly (MediaSize | null)[]): Promise<number> {
    return this.media.addCanvasMediaFiles(workspaceId, files, naturalSizes);
  }

  loadCanvasMedia(workspaceId: string, media: { mediaId: string; mimeType: string }): Promise<Blob | null> {
    return this.media.loadCanvasMedia(workspaceId, media);
  }

  mediaPosition(workspaceId: string, size: MediaSize) {
    return this.media.mediaPosition(workspaceId, size);
  }

  // ---- viewport

  attachViewport(viewport: ViewportPort | null): void {
    this.#viewport = viewport;
    const ws = this.workspace()?.id;
    if (viewport && ws && !this.state.snapshot.isCameraReady) this.restoreCamera(ws);
  }

  captureCamera(ws: string): void {
    const camera = this.#viewport?.captureCamera();
    if (camera) this.state.setCamera(ws, camera);
  }

  restoreCamera(ws: string): void {
    if (!this.#viewport) return;
    this.#viewport.restoreCamera(this.state.snapshot.cameras[ws] ?? null, this.state.zoomFor(ws));
  }

  currentZoom(): number {
    const ws = this.workspace()?.id;
    return ws ? this.state.zoomFor(ws) : 1;
  }

  #visibleCentre(): Point {
    return this.#viewport?.visibleCentre() ?? { x: WORLD_WIDTH / 2, y: WORLD_HEIGHT / 2 };
  }

  // ---- tools and selection

  setTool(tool: CanvasTool): void {
    this.state.setTool(tool);
  }

  // ---- panels

  isObjectPlaced(ws: string, objectId: string): boolean {
    return this.state.placementsFor(ws).some((p) => p.objectId === objectId);
  }

  /** Adds or moves a placement, announces it and saves it. */
  place(object: KnowledgeObject, at: Point): void {
    const workspace = this.workspace();
    if (!workspace || this.#refusedReadOnly(workspace.id)) return;
    const ws = workspace.id;
    const existing = this.state.placementsFor(ws).find((p) => p.objectId === object.id);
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
    const isNew = this.state.place(ws, placement);
    this.state.announce(panelPlacedAnnouncement(this.#title(object), at.x, at.y, isNew));
    if (isNew) {
      this.state.markEntering(ws, object.id);
      this.#schedule(() => this.state.clearEntering(ws, object.id), ENTERING_MS);
    }
    // Arrows attached to a moved panel follow it in the same save.
    this.#savePlacements(ws, [placement]);
  }

  /**
   * A canvas whose document failed to load takes no panel changes: a placement kept for a
   * later load would be announced as done and never written.
   */
  #refusedReadOnly(ws: string): boolean {
    if (!this.editor.persistence.hasLoadFailed(ws)) return false;
    this.state.announce(CANVAS_TEXTS.readOnly);
    return true;
  }

  #title(object: KnowledgeObject): string {
    return object.title.trim() || 'Untitled panel';
  }

  #record(p: PlacedPanel) {
    const { object: _object, ...record } = p;
    return record;
  }

  /** A panel chosen in the Contents list or the search: placed, or brought into view. */
  handleObjectSourceClick(object: KnowledgeObject, options: { additive?: boolean } = {}): void {
    const workspace = this.workspace();
    if (!workspace) return;
    this.state.selectCard(object.id, { additive: options.additive === true });
    if (this.#lastDraggedObject === object.id) {
      this.#lastDraggedObject = null;
      return;
    }
    if (this.isObjectPlaced(workspace.id, object.id)) {
      this.state.announce(`${this.#title(object)} is already on the canvas.`);
      this.#viewport?.focusPanel(object.id, 'center');
      return;
    }
    const n = this.state.placementsFor(workspace.id).length;
    this.place(object, spiralPosition(n, this.#visibleCentre(), object.document.frame ?? DEFAULT_PANEL_SIZE));
    if (this.isObjectPlaced(workspace.id, object.id)) this.#viewport?.focusPanel(object.id, 'center');
  }

  placeObjectFromKeyboard(object: KnowledgeObject): void {
    this.handleObjectSourceClick(object);
  }

  placeObjectAtVisibleCenter(object: KnowledgeObject): void {
    const workspace = this.workspace();
    if (!workspace) return;
    if (!this.isObjectPlaced(workspace.id, object.id)) {
      this.place(object, spiralPosition(0, this.#visibleCentre(), object.document.frame ?? DEFAULT_PANEL_SIZE));
      if (!this.isObjectPlaced(workspace.id, object.id)) return;
    }
    this.state.selectCard(object.id);
    // The focus stays with "New Panel", which made it.
    this.#viewport?.focusPanel(object.id, 'center', false);
  }

  #selectedPanels(ws: string): PlacedPanel[] {
    const ids = new Set(this.state.snapshot.selectedItems.filter((i) => i.kind === 'panel').map((i) => i.id));
    return this.state.placementsFor(ws).filter((p) => ids.has(p.objectId));
  }

  /** Saves the placements of the moved panels in one document write. */
  #savePlacements(ws: string, moved: readonly PlacedPanel[]): void {
    const persistence = this.editor.persistence;
    if (!persistence.isLoaded(ws)) {
      for (const p of moved) void persistence.persistPlacement(this.#record(p));
      return;
    }
    const byId = new Map(moved.map((p) => [p.objectId, this.#record(p)]));
    const document = persistence.document(ws);
    const placements = document.placements.map((p) => byId.get(p.objectId) ?? p);
    for (const [id, record] of byId) if (!document.placements.some((p) => p.objectId === id)) placements.push(record);
    // Arrows attached to the moved panels or their elements follow them in the same save.
    void persistence.saveWorkspaceCanvasDocument(ws, followMovedTargets(document, { ...document, placements })).catch(() => this.state.announce(PERSISTENCE_TEXTS.placement));
  }

  /** Moves panels to new corners, saves them and announces the move. */
  #movePanels(ws: string, moves: Map<string, Point>, announce: (moved: PlacedPanel[]) => string): PlacedPanel[] {
    if (this.#refusedReadOnly(ws)) return [];
    this.state.movePlacements(ws, moves);
    const moved = this.state.placementsFor(ws).filter((p) => moves.has(p.objectId));
    this.#savePlacements(ws, moved);
    if (moved.length > 0) this.state.announce(announce(moved));
    return moved;
  }

  /** Arrow keys on a panel's drag handle: 24, with Shift 48. True when the key was taken. */
  handleCanvasCardKeydown(event: { key: string; shiftKey: boolean }, placement: PlacedPanel): boolean {
    const ws = this.workspace()?.id;
    if (!ws) return false;
    const step = event.shiftKey ? 48 : 24;
    const change: Record<string, Point> = { ArrowLeft: { x: -step, y: 0 }, ArrowRight: { x: step, y: 0 }, ArrowUp: { x: 0, y: -step }, ArrowDown: { x: 0, y: step } };
    const delta = change[event.key];
    if (!delta) return false;
    const selected = this.#selectedPanels(ws);
    const together = selected.length > 1 && selected.some((p) => p.objectId === placement.objectId);
    if (!together) {
      const at = clampPanelToMargins({ x: placement.x + delta.x, y: placement.y + delta.y }, placement);
      this.place(placement.object, at);
    } else {
      const d = clampGroupDelta(selected, delta);
      this.#movePanels(ws, new Map(selected.map((p) => [p.objectId, { x: p.x + d.x, y: p.y + d.y }])), (moved) =>
        panelsMovedAnnouncement(moved.map((p) => this.#title(p.object)), moved[0]),
      );
    }
    this.#viewport?.focusPanel(placement.objectId, 'nearest');
    return true;
  }

  startObjectPointerDrag(placement: PlacedPanel, event: { pointerId: number; clientX: number; clientY: number; button: number; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): boolean {
    const ws = this.workspace()?.id;
    const i = this.#interaction;
    if (!ws || event.button !== 0 || i.panelDrag || i.resize || i.elementDrag || this.state.snapshot.isPanning) return false;
    const additive = event.ctrlKey || event.metaKey || event.shiftKey;
    const wasSelected = this.state.isSelected('panel', placement.objectId);
    if (!wasSelected) this.state.selectCard(placement.objectId, { additive });
    const pointer = this.#viewport?.clientToWorld({ x: event.clientX, y: event.clientY }) ?? { x: placement.x, y: placement.y };
    const members = this.#selectedPanels(ws);
    if (!members.some((p) => p.objectId === placement.objectId)) members.push(placement);
    this.#setInteraction({
      panelDrag: {
        objectId: placement.objectId,
        pointerId: event.pointerId,
        startClient: { x: event.clientX, y: event.clientY },
        grab: { x: pointer.x - placement.x, y: pointer.y - placement.y },
        started: false,
        additive,
        wasSelected,
        members,
        delta: { x: 0, y: 0 },
      },
    });
    return true;
  }

  continueObjectPointerDrag(event: { pointerId: number; clientX: number; clientY: number }): void {
    const drag = this.#interaction.panelDrag;
    if (!drag || drag.pointerId !== event.pointerId) return;
    const started = drag.started || Math.hypot(event.clientX - drag.startClient.x, event.clientY - drag.startClient.y) >= PANEL_DRAG_THRESHOLD_PX;
    if (!started) return;
    const delta = this.#panelDragDelta(drag, { x: event.clientX, y: event.clientY }, false);
    this.#setInteraction({ panelDrag: { ...drag, started, delta } });
    this.state.setFlags({ isDropTarget: this.#viewport?.containsClient({ x: event.clientX, y: event.clientY }) ?? true });
  }

  #panelDragDelta(drag: PanelDrag, client: Point, round: boolean): Point {
    const dragged = drag.members.find((m) => m.objectId === drag.objectId);
    if (!dragged || !this.#viewport) return drag.delta;
    const pointer = this.#viewport.clientToWorld(client);
    let target = clampPanelToMargins({ x: pointer.x - drag.grab.x, y: pointer.y - drag.grab.y }, dragged);
    if (round) target = { x: Math.round(target.x), y: Math.round(target.y) };
    return clampGroupDelta(drag.members, { x: target.x - dragged.x, y: target.y - dragged.y });
  }

  finishObjectPointerDrag(event: { pointerId: number; clientX: number; clientY: number }): void {
    const drag = this.#interaction.panelDrag;
    if (!drag || drag.pointerId !== event.pointerId) return;
    this.#setInteraction({ panelDrag: null });
    this.state.setFlags({ isDropTarget: false });
    const ws = this.workspace()?.id;
    if (!ws) return;
    if (!drag.started) {
      if (drag.wasSelected && drag.additive) this.state.selectCard(drag.objectId, { additive: true });
      return;
    }
    const client = { x: event.clientX, y: event.clientY };
    // Dropped outside the viewport: everything goes back where it was.
    if (this.#viewport && !this.#viewport.containsClient(client)) return;
    const d = this.#panelDragDelta(drag, client, true);
    this.#lastDraggedObject = drag.objectId;
    this.#schedule(() => {
      if (this.#lastDraggedObject === drag.objectId) this.#lastDraggedObject = null;
    }, 0);
    if (d.x === 0 && d.y === 0) return;
    this.#movePanels(ws, new Map(drag.members.map((m) => [m.objectId, { x: Math.round(m.x + d.x), y: Math.round(m.y + d.y) }])), (moved) =>
      panelsMovedAnnouncement(
        moved.map((p) => this.#title(p.object)),
        moved.find((p) => p.objectId === drag.objectId) ?? moved[0],
      ),
    );
  }

  cancelObjectPointerDrag(): void {
    if (this.#interaction.panelDrag) this.#setInteraction({ panelDrag: null });
    this.state.setFlags({ isDropTarget: false });
  }

  handleObjectPointerCaptureLost(): void {
    this.cancelObjectPointerDrag();
  }

  // ---- resizing panels, cards and text blocks

  startObjectResize(kind: ResizeDrag['kind'], id: string, size: Size, client: Point): void {
    if (this.#interaction.panelDrag || this.#interaction.elementDrag) return;
    this.#setInteraction({ resize: { kind, id, startClient: client, startSize: size, size } });
    if (kind === 'panel') this.state.setResizing(id);
  }

  continueObjectResize(client: Point): void {
    const resize = this.#interaction.resize;
    const ws = this.workspace()?.id;
    if (!resize || !ws) return;
    const unit = this.#viewport?.pixelsPerUnit() ?? 1;
    const wanted = {
      width: resize.startSize.width + (client.x - resize.startClient.x) / unit,
      height: resize.startSize.height + (client.y - resize.startClient.y) / unit,
    };
    this.#setInteraction({ resize: { ...resize, size: this.#clampSize(ws, resize.kind, resize.id, wanted) } });
  }

  #clampSize(ws: string, kind: ResizeDrag['kind'], id: string, size: Size): Size {
    if (kind === 'panel') {
      const p = this.state.placementsFor(ws).find((q) => q.objectId === id);
      return p ? clampPanelSize(p, size) : size;
    }
    const document = this.document(ws);
    const element = document.elements.find((e) => e.id === id);
    if (element?.type === 'rectangle') return clampCardSize(document, element, size);
    if (element?.type === 'text') return clampTextSize(document, element, size);
    return size;
  }

  finishObjectResize(): void {
    const resize = this.#interaction.resize;
    this.#setInteraction({ resize: null });
    if (!resize) return;
    if (resize.kind === 'panel') this.state.setResizing(null);
    const size = { width: Math.round(resize.size.width), height: Math.round(resize.size.height) };
    if (size.width === resize.startSize.width && size.height === resize.startSize.height) return;
    void this.#applySize(resize.kind, resize.id, size);
  }

  cancelObjectResize(): void {
    const resize = this.#interaction.resize;
    if (!resize) return;
    this.#setInteraction({ resize: null });
    if (resize.kind === 'panel') this.state.setResizing(null);
  }

  handleObjectResizeCaptureLost(): void {
    this.cancelObjectResize();
  }

  /** Arrow keys on a resize handle. True when the key was taken. */
  handleObjectResizeKeydown(event: { key: string; shiftKey: boolean }, kind: ResizeDrag['kind'], id: string): boolean {
    const ws = this.workspace()?.id;
    if (!ws) return false;
    let next: Size | null = null;
    if (kind === 'panel') {
      const p = this.state.placementsFor(ws).find((q) => q.objectId === id);
      next = p ? panelSizeByKey(p, event.key, event.shiftKey) : null;
    } else {
      const element = this.document(ws).elements.find((e) => e.id === id);
      if (!element) return false;
      const step = event.shiftKey ? 40 : 12;
      const change: Record<string, Size> = {
        ArrowRight: { width: step, height: 0 },
        ArrowLeft: { width: -step, height: 0 },
        ArrowDown: { width: 0, height: step },
        ArrowUp: { width: 0, height: -step },
      };
      const d = change[event.key];
      next = d ? this.#clampSize(ws, kind, id, { width: element.width + d.width, height: element.height + d.height }) : null;
    }
    if (!next) return false;
    void this.#applySize(kind, id, next);
    return true;
  }

  async #applySize(kind: ResizeDrag['kind'], id: string, size: Size): Promise<void> {
    const workspace = this.workspace();
    if (!workspace) return;
    const ws = workspace.id;
    if (kind === 'panel') {
      const p = this.state.placementsFor(ws).find((q) => q.objectId === id);
      if (!p || this.#refusedReadOnly(ws)) return;
      this.state.resizeObject(ws, id, size);
      const resized = this.state.placementsFor(ws).find((q) => q.objectId === id);
      if (resized) this.#savePlacements(ws, [resized]);
      const object = workspace.objects.find((o) => o.id === id) ?? p.object;
      try {
        await this.editor.persistence.saveObjectDocument(ws, id, { ...(object.document ?? EMPTY_OBJECT_DOCUMENT), frame: size });
        this.state.announce(`${this.#title(object)} resized to ${size.width} by ${size.height}.`);
      } catch {
        this.state.announce(CANVAS_TEXTS.panelSize);
      }
      return;
    }
    if (!this.#ready(ws)) return;
    const document = this.document(ws);
    const element = document.elements.find((e) => e.id === id);
    if (!element) return;
    if (element.type === 'rectangle') {
      await this.#save(ws, resizeCard(document, id, size), CANVAS_TEXTS.cardSize);
    } else if (element.type === 'text') {
      await this.#save(ws, replaceElement(document, { ...element, width: size.width, height: size.height }), CANVAS_TEXTS.textSize);
    }
  }

  /** Saves a document; a failure is announced and leaves the document as the saving half decides. */
  async #save(ws: string, document: CanvasDocument, failure: string): Promise<boolean> {
    try {
      await this.editor.persistence.saveWorkspaceCanvasDocument(ws, document);
      return true;
    } catch {
      this.state.announce(failure);
      return false;
    }
  }

  // ---- drawing cards

  /** A press with the Card tool on empty space (or over a panel). */
  startCardDraw(world: Point): boolean {
    const ws = this.workspace()?.id;
    if (!ws || !this.#ready(ws)) return false;
    this.state.selectGlobalElement(null);
    this.#setInteraction({ cardDraw: { start: world, current: world, dragged: false } });
    return true;
  }

  continueCardDraw(world: Point): void {
    const draw = this.#interaction.cardDraw;
    if (!draw) return;
    const preview = cardPreview(draw.start, world, draw.dragged);
    this.#setInteraction({ cardDraw: { ...draw, current: world, dragged: preview.dragged } });
  }

  async finishCardDraw(): Promise<CardElement | null> {
    const draw = this.#interaction.cardDraw;
    this.#setInteraction({ cardDraw: null });
    const ws = this.workspace()?.id;
    if (!draw || !ws || !this.#ready(ws)) return null;
    const preview = cardPreview(draw.start, draw.current, draw.dragged);
    if (preview.tooSmall) {
      this.state.announce(CARD_TOO_SMALL);
      return null;
    }
    const box = { x: Math.round(preview.box.x), y: Math.round(preview.box.y), width: Math.round(preview.box.width), height: Math.round(preview.box.height) };
    const { shapeFill, shapeStroke } = this.state.snapshot;
    const document = this.document(ws);
    const card = repositionElement(document, newCard(this.#newId('rectangle'), box, shapeFill, shapeStroke), box.x, box.y);
    this.state.setTool('select');
    this.state.selectGlobalElement(card.id);
    const saved = await this.#save(ws, { ...document, elements: [...document.elements, card] }, CANVAS_TEXTS.elementNotSaved);
    if (saved) this.state.announce(this.#moveSentence(card, card, true));
    return saved ? card : null;
  }

  cancelCardDraw(): void {
    if (this.#interaction.cardDraw) this.#setInteraction({ cardDraw: null });
  }

  #moveSentence(before: CanvasElement, after: CanvasElement, created: boolean): string {
    const panelId = after.parentObjectId ?? null;
    return elementMoveAnnouncement({
      kind: KIND_NAME[after.type],
      created,
      fromPanel: !created && before.parentObjectId !== undefined,
      heldByCard: (after.type === 'text' || after.type === 'media') && after.parentElementId !== undefined,
      panelId,
      panelTitle: panelId === null ? null : (this.#objectsById().get(panelId)?.title ?? null),
    });
  }

  // ---- text blocks

  /** A press with the Text tool on empty space (or over a panel). */
  addTextAt(world: Point): Promise<TextElement | null> {
    const ws = this.workspace()?.id;
    if (!ws || !this.#ready(ws)) return Promise.resolve(null);
    return this.createTextElement(ws, textPlacementAt(world, this.document(ws).placements));
  }

  async createTextElement(ws: string, at: NewText): Promise<TextElement | null> {
    if (!this.#ready(ws)) return null;
    const document = this.document(ws);
    const text = newTextElement(this.#newId('text'), at);
    const saved = await this.#save(ws, { ...document, elements: [...document.elements, text] }, CANVAS_TEXTS.textNotCreated);
    if (!saved) return null;
    this.state.editText(text.id);
    this.state.announce(CANVAS_TEXTS.textAdded);
    return text;
  }

  /** Opens a card's label in edit mode, making it first when the card has none. */
  async editRectangleText(ws: string, card: CardElement): Promise<void> {
    if (!this.#ready(ws)) return;
    const document = this.document(ws);
    const label = cardLabel(document, card.id);
    if (!label) {
      await this.createTextElement(ws, {
        x: card.x,
        y: card.y,
        width: card.width,
        height: card.height,
        parentElementId: card.id,
        ...(card.parentObjectId === undefined ? {} : { parentObjectId: card.parentObjectId }),
      });
      return;
    }
    const fitted = withCardBox(document, label);
    if (fitted !== label && !(await this.#save(ws, replaceElement(document, fitted), CANVAS_TEXTS.textNotMatched))) return;
    this.state.editText(label.id);
    this.state.announce(CANVAS_TEXTS.textEditorOpened);
  }

  /** Saves an element; a text block held by a card takes the card's box. */
  updateCanvasElement(ws: string, element: CanvasElement, failure: string = CANVAS_TEXTS.elementNotSaved): Promise<boolean> {
    if (!this.#ready(ws)) return Promise.resolve(false);
    const document = this.document(ws);
    return this.#save(ws, replaceElement(document, withCardBox(document, element)), failure);
  }

  /** Typing in a text block: saved 350 ms after the last input, with its stored height. */
  textInput(ws: string, id: string, html: string): void {
    const pending = this.#textTimers.get(id);
    if (pending !== undefined) this.#cancel(pending.handle);
    const handle = this.#schedule(() => {
      this.#textTimers.delete(id);
      void this.#saveText(ws, id, html, null);
    }, TEXT_SAVE_DELAY_MS);
    this.#textTimers.set(id, { handle, ws, html });
  }

  #dropTextTimer(id: string): void {
    const pending = this.#textTimers.get(id);
    if (pending === undefined) return;
    this.#cancel(pending.handle);
    this.#textTimers.delete(id);
  }

  /** Edit mode ends: a scheduled save is dropped and the block is saved at once with its measured height. */
  async finishTextEdit(ws: string, id: string, html: string, measuredHeight: number): Promise<void> {
    this.#dropTextTimer(id);
    await this.#saveText(ws, id, html, measuredHeight);
    if (this.state.snapshot.editingTextId === id) this.state.editText(null);
  }

  /** A toolbar format command: saved at once with the block's stored height; edit mode stays. */
  async saveTextNow(ws: string, id: string, html: string): Promise<void> {
    this.#dropTextTimer(id);
    await this.#saveText(ws, id, html, null);
  }

  /**
   * Leaving the workspace (also without a blur, as a sign-out in the background does) saves
   * the typing still waiting for its delay; the save is queued before the canvas stops being ready.
   */
  #flushTextSaves(): void {
    const pending = [...this.#textTimers];
    this.#textTimers.clear();
    for (const [id, { handle, ws, html }] of pending) {
      this.#cancel(handle);
      void this.#saveText(ws, id, html, null);
    }
  }

  async #saveText(ws: string, id: string, html: string, height: number | null): Promise<void> {
    if (!this.#ready(ws)) return;
    const document = this.document(ws);
    const element = document.elements.find((e): e is TextElement => e.id === id && e.type === 'text');
    if (!element) return;
    const clean = sanitize_text_html(html);
    const next: TextElement = { ...element, html: clean, height: height ?? element.height };
    if (next.html === element.html && next.height === element.height) return;
    await this.updateCanvasElement(ws, next, CANVAS_TEXTS.textChanges);
  }

  /** A toolbar style change on the selected text block, saved at once. */
  async setTextStyle(patch: { fontSize?: number; textAlign?: TextAlign; leftBars?: 0 | 1 | 2; color?: string }): Promise<void> {
    const ws = this.workspace()?.id;
    const element = this.selectedCanvasElement();
    if (!ws || element?.type !== 'text') return;
    const { leftBars, ...rest } = patch;
    let next: TextElement = { ...element, ...rest };
    if (leftBars !== undefined) {
      const { leftBars: _old, ...without } = next;
      next = leftBars === 0 ? (without as TextElement) : { ...without, leftBars };
    }
    await this.updateCanvasElement(ws, next, CANVAS_TEXTS.textChanges);
  }

  setTextFontSize(size: number): Promise<void> {
    return this.setTextStyle({ fontSize: size });
  }

  setTextAlignment(align: TextAlign): Promise<void> {
    return this.setTextStyle({ textAlign: align });
  }

  setTextLeftBars(count: 0 | 1 | 2): Promise<void> {
    return this.setTextStyle({ leftBars: count });
  }

  // ---- colours

  /** The card palettes: the selected card's or panel's colour, and the next card's. */
  async setRectangleColour(which: 'fill' | 'stroke', colour: string): Promise<void> {
    if (which === 'fill') this.state.setShapeFill(colour);
    else this.state.setShapeStroke(colour);
    const ws = this.workspace()?.id;
    if (!ws) return;
    const s = this.state.snapshot;
    if (s.selectedCardId !== null) {
      const p = this.state.placementsFor(ws).find((q) => q.objectId === s.selectedCardId);
      if (!p || this.#refusedReadOnly(ws)) return;
      this.state.place(ws, { ...p, [which]: colour });
      const updated = this.state.placementsFor(ws).find((q) => q.objectId === p.objectId);
      if (updated) this.#savePlacements(ws, [updated]);
      return;
    }
    const element = this.selectedCanvasElement();
    if (element?.type === 'rectangle') await this.updateCanvasElement(ws, { ...element, [which]: colour });
  }

  setRectangleFill(colour: string): Promise<void> {
    return this.setRectangleColour('fill', colour);
  }

  setRectangleStroke(colour: string): Promise<void> {
    return this.setRectangleColour('stroke', colour);
  }

  // ---- arrows and explanation phrases

  startArrowFromTextSelection(): Promise<void> {
    return this.arrows.startArrowFromTextSelection();
  }

  setArrowStroke(colour: string): Promise<void> {
    return this.arrows.setArrowStroke(colour);
  }

  setArrowWidth(n: number): Promise<void> {
    return this.arrows.setArrowWidth(n);
  }

  setArrowHeadMode(mode: HeadMode): Promise<void> {
    return this.arrows.setArrowHeadMode(mode);
  }

  setArrowLineStyle(style: LineStyle): Promise<void> {
    return this.arrows.setArrowLineStyle(style);
  }

  setArrowTextOutline(on: boolean): Promise<void> {
    return this.arrows.setArrowTextOutline(on);
  }

  addArrowControlPoint(): Promise<void> {
    return this.arrows.addArrowControlPoint();
  }

  removeArrowControlPoint(): Promise<void> {
    return this.arrows.removeArrowControlPoint();
  }

  selectedCanvasElement(): CanvasElement | null {
    const ws = this.workspace()?.id;
    const id = this.state.snapshot.selectedElementId;
    if (!ws || id === null) return null;
    return this.document(ws).elements.find((e) => e.id === id) ?? null;
  }

  // ---- moving elements

  /** A press on an element with the Select tool: selects it and starts the move. */
  startElementMove(elementId: string, world: Point, modifiers: { additive: boolean }): void {
    const ws = this.workspace()?.id;
    if (!ws || this.#interaction.panelDrag || this.#interaction.resize) return;
    const wasSelected = this.state.isSelected('element', elementId);
    if (!wasSelected) this.state.selectGlobalElement(elementId, { additive: modifiers.additive });
    const selected = this.state.snapshot.selectedItems.filter((i) => i.kind === 'element').map((i) => i.id);
    const ids = movingSet(this.document(ws), elementId, selected.includes(elementId) ? selected : [elementId]);
    this.#setInteraction({ elementDrag: { pressedId: elementId, ids, startWorld: world, delta: { x: 0, y: 0 }, additive: modifiers.additive, wasSelected, moved: false } });
  }

  continueElementMove(world: Point): void {
    const drag = this.#interaction.elementDrag;
    if (!drag) return;
    const delta = { x: world.x - drag.startWorld.x, y: world.y - drag.startWorld.y };
    const moved = drag.moved || Math.hypot(delta.x, delta.y) * (this.#viewport?.pixelsPerUnit() ?? 1) >= PANEL_DRAG_THRESHOLD_PX;
    this.#setInteraction({ elementDrag: { ...drag, delta, moved } });
  }

  async finishElementMove(): Promise<void> {
    const drag = this.#interaction.elementDrag;
    this.#setInteraction({ elementDrag: null });
    const ws = this.workspace()?.id;
    if (!drag || !ws) return;
    if (!drag.moved) {
      if (drag.wasSelected && drag.additive) this.state.selectGlobalElement(drag.pressedId, { additive: true });
      return;
    }
    if (!this.#ready(ws)) return;
    const delta = { x: Math.round(drag.delta.x), y: Math.round(drag.delta.y) };
    const { document, moved } = moveElements(this.document(ws), drag.ids, delta);
    if (moved.length === 0) return;
    const saved = await this.#save(ws, document, CANVAS_TEXTS.elementNotSaved);
    if (saved) {
      const first = moved.find((m) => m.after.id === drag.pressedId) ?? moved[0];
      this.state.announce(this.#moveSentence(first.before, first.after, false));
    }
  }

  cancelElementMove(): void {
    if (this.#interaction.elementDrag) this.#setInteraction({ elementDrag: null });
  }

  /** Moves the selection by a delta, from the keyboard. */
  async nudgeElement(elementId: string, delta: Point): Promise<void> {
    const ws = this.workspace()?.id;
    if (!ws || !this.#ready(ws)) return;
    const { document, moved } = moveElements(this.document(ws), [elementId], delta);
    if (moved.length > 0 && (await this.#save(ws, document, CANVAS_TEXTS.elementNotSaved))) {
      this.state.announce(this.#moveSentence(moved[0].before, moved[0].after, false));
    }
  }

  // ---- deleting

  async deleteCanvasElement(ws: string, id: string): Promise<boolean> {
    if (!this.#ready(ws)) return false;
    const removal = removeElement(this.document(ws), id);
    if (!(await this.#save(ws, removal.document, CANVAS_TEXTS.elementNotSaved))) return false;
    if (this.state.isSelected('element', id)) this.state.selectGlobalElement(null);
    await Promise.allSettled(removal.removedMedia.map((m) => this.editor.gateway.deleteCanvasMedia(ws, m.mediaId)));
    this.state.announce(CANVAS_TEXTS.elementDeleted);
    return true;
  }

  deleteWorkspaceObject(ws: string, objectId: string): Promise<boolean> {
    return this.editor.deletePanel(ws, objectId);
  }

  // ---- centring

  /** "Back to center": the selection (or the given item) moves to the world centre. */
  async centerSelection(item: SelectedItem | null = null): Promise<void> {
    const ws = this.workspace()?.id;
    if (!ws) return;
    if (item && !this.state.isSelected(item.kind, item.id)) {
      if (item.kind === 'panel') this.state.selectCard(item.id);
      else this.state.selectGlobalElement(item.id);
    }
    const selected = this.state.snapshot.selectedItems;
    const panelIds = selected.filter((i) => i.kind === 'panel').map((i) => i.id);
    if (panelIds.length > 0) {
      const placed = this.state.placementsFor(ws).filter((p) => panelIds.includes(p.objectId));
      if (placed.length === 0) {
        this.state.announce(CANVAS_TEXTS.placeFirst);
        return;
      }
      const box = boundingBox(placed) as Box;
      const d = centringDelta(box);
      this.#movePanels(ws, new Map(placed.map((p) => [p.objectId, { x: p.x + d.x, y: p.y + d.y }])), (moved) =>
        panelsCentredAnnouncement(moved.map((p) => this.#title(p.object))),
      );
      this.#viewport?.focusPanel(placed[0].objectId, 'center');
      return;
    }
    const document = this.document(ws);
    const elementIds = selected.filter((i) => i.kind === 'element').map((i) => i.id);
    const roots = elementIds.length === 0 ? [] : movingSet(document, elementIds[0], elementIds);
    const geometry = new ArrowGeometry(document);
    const boxes = roots.flatMap((id) => {
      const e = document.elements.find((x) => x.id === id);
      const b = e ? drawnWorldBox(document, e, geometry) : null;
      return b ? [b] : [];
    });
    const box = boundingBox(boxes);
    if (!box || !this.#ready(ws)) {
      this.state.announce(CANVAS_TEXTS.selectFirst);
      return;
    }
    const d = centringDelta(box);
    const { document: next, moved } = moveElements(document, roots, d);
    if (moved.length === 0) {
      this.state.announce(CANVAS_TEXTS.selectFirst);
      return;
    }
    if (await this.#save(ws, next, CANVAS_TEXTS.elementNotSaved)) {
      this.state.announce(ELEMENTS_CENTRED);
      this.#viewport?.focusElement(roots[0]);
    }
  }

  /**
   * Opens a search result: a panel as if chosen in the Contents list, an element selected and
   * brought into view (its panel placed first); then the result flashes.
   */
  openSearchResult(result: SearchResult, query: string): void {
    const ws = this.workspace()?.id;
    if (!ws) return;
    if (result.kind === 'panel' && result.object) this.handleObjectSourceClick(result.object);
    else this.focusCanvasElement(ws, result.id);
    this.#flashQuery = query;
    const key = `${result.kind}:${result.id}`;
    // The flash shows once the view has rendered what was just placed or selected.
    this.#schedule(() => this.#flash.flash(key), 0);
  }

  /** Selects an element and brings it into view (its panel is placed first when needed). */
  focusCanvasElement(ws: string, id: string, options: { additive?: boolean } = {}): void {
    const element = this.document(ws).elements.find((e) => e.id === id);
    if (!element) return;
    if (element.parentObjectId !== undefined && !this.isObjectPlaced(ws, element.parentObjectId)) {
      const object = this.#objectsById().get(element.parentObjectId);
      if (object) this.handleObjectSourceClick(object, options);
    }
    this.state.selectGlobalElement(id, { additive: options.additive === true });
    this.#viewport?.focusElement(id);
  }
}

