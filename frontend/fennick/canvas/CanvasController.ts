import type { CanvasHooks } from '../canvasHooks.ts';
import { removeElement } from '../document/containment.ts';
import { elementIndex } from '../document/elementIndex.ts';
import { elementIdentifier, mediaIdentifier } from '../document/identifiers.ts';
import { sanitize_text_html } from '../document/sanitizeHtml.ts';
import {
  WORLD_HEIGHT,
  WORLD_WIDTH,
  type CanvasDocument,
  type CanvasElement,
  type CardElement,
  type HeadMode,
  type LineStyle,
  type TextAlign,
  type TextElement,
} from '../document/types.ts';
import type { KnowledgeObject, OpenWorkspace } from '../gateway/types.ts';
import type { KnowledgeEditor } from '../KnowledgeEditor.ts';
import { elementMoveAnnouncement, type ElementKindName } from './announcements.ts';
import { ArrowEditing } from './arrows/ArrowEditing.ts';
import type { CanvasHost, CanvasInteraction, ResizeDrag, ViewportPort } from './canvasHost.ts';
import { CanvasPointer } from './CanvasPointer.ts';
import { CanvasState, type CanvasTool, type PlacedPanel, type SelectedItem } from './CanvasState.ts';
import { CANVAS_TEXTS } from './canvasTexts.ts';
import { centreSelection } from './centring.ts';
import { cardLabel, moveElements, newTextElement, replaceElement, textPlacementAt, withCardBox, type NewText } from './elementEdits.ts';
import type { Point, Size } from './geometry.ts';
import { CanvasMedia } from './media/CanvasMedia.ts';
import type { Size as MediaSize } from './media/mediaRules.ts';
import { PanelPlacement } from './PanelPlacement.ts';
import { SearchFlash, type SearchResult } from './search.ts';
import { TextSaveTimers } from './TextSaveTimers.ts';

export { CANVAS_TEXTS } from './canvasTexts.ts';
export { DEFAULT_PANEL_SIZE, ENTERING_MS } from './PanelPlacement.ts';
export { PANEL_DRAG_THRESHOLD_PX } from './CanvasPointer.ts';
export { TEXT_SAVE_DELAY_MS } from './TextSaveTimers.ts';
export type { CanvasInteraction, CardDraw, ElementDrag, PanelDrag, ResizeDrag, ViewportPort } from './canvasHost.ts';

export const DEFAULT_PANEL_FILL = '#ffffff';
export const DEFAULT_PANEL_STROKE = '#397565';

export interface CanvasControllerOptions {
  schedule?: (callback: () => void, ms: number) => unknown;
  cancel?: (handle: unknown) => void;
  newId?: (kind: 'text' | 'rectangle') => string;
  deleteMedia?: (workspaceId: string, mediaId: string) => Promise<void>;
  newMediaId?: () => string;
}

const KIND_NAME: Record<CanvasElement['type'], ElementKindName> = { rectangle: 'Card', text: 'Text', media: 'Media', arrow: 'Arrow' };

type PointerPress = { pointerId: number; clientX: number; clientY: number; button: number; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean };
type PointerAt = { pointerId: number; clientX: number; clientY: number };

/**
 * Every view calls this: the canvas's operations over its state and the saving half. The jobs
 * live in their own parts (panel placement, pointer routing, text timers, media, arrows,
 * centring); this class wires them and keeps the surface the views call.
 */
export class CanvasController implements CanvasHooks {
  readonly state: CanvasState;
  readonly editor: KnowledgeEditor;
  readonly media: CanvasMedia;
  readonly arrows: ArrowEditing;
  readonly #host: CanvasHost;
  readonly #panels: PanelPlacement;
  readonly #pointer: CanvasPointer;
  readonly #texts: TextSaveTimers;
  #viewport: ViewportPort | null = null;
  #entry = 0;
  readonly #schedule: (callback: () => void, ms: number) => unknown;
  readonly #newId: (kind: 'text' | 'rectangle') => string;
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
    const cancel = options.cancel ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
    this.#newId = options.newId ?? ((kind) => elementIdentifier(kind));
    this.#host = {
      state,
      editor,
      workspace: () => this.workspace(),
      ready: (ws) => this.#ready(ws),
      document: (ws) => this.document(ws),
      viewport: () => this.#viewport,
      visibleCentre: () => this.#visibleCentre(),
      objectsById: () => this.#objectsById(),
      save: (ws, document, failure) => this.#save(ws, document, failure),
      schedule: (callback, ms) => this.#schedule(callback, ms),
      newId: (kind) => this.#newId(kind),
      moveSentence: (before, after, created) => this.#moveSentence(before, after, created),
    };
    this.#panels = new PanelPlacement(this.#host);
    this.#pointer = new CanvasPointer(this.#host, this.#panels);
    this.#texts = new TextSaveTimers(this.#schedule, cancel, (ws, id, html) => void this.#saveText(ws, id, html, null));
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
    return this.#pointer.interaction;
  }

  subscribeInteraction(listener: (interaction: CanvasInteraction) => void): () => void {
    return this.#pointer.subscribe(listener);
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
    // Elements removed with a panel, by undo or elsewhere leave the selection. The document's
    // own lookup answers it: the drawn elements read the same one.
    if (this.workspace()?.id === ws) {
      const index = elementIndex(document);
      for (const item of this.state.snapshot.selectedItems) if (item.kind === 'element' && !index.byId(item.id)) this.state.selectGlobalElement(item.id, { additive: true });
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
    // Typing still waiting for its delay is saved also without a blur (a sign-out in the
    // background leaves none); the save is queued before the canvas stops being ready.
    this.#texts.flush();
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
    this.#pointer.end();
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
    return this.#panels.isObjectPlaced(ws, objectId);
  }

  /** Adds or moves a placement, announces it and saves it. */
  place(object: KnowledgeObject, at: Point): void {
    this.#panels.place(object, at);
  }

  /** A panel chosen in the Contents list or the search: placed, or brought into view. */
  handleObjectSourceClick(object: KnowledgeObject, options: { additive?: boolean } = {}): void {
    this.#panels.handleObjectSourceClick(object, options);
  }

  placeObjectFromKeyboard(object: KnowledgeObject): void {
    this.#panels.handleObjectSourceClick(object);
  }

  placeObjectAtVisibleCenter(object: KnowledgeObject): void {
    this.#panels.placeObjectAtVisibleCenter(object);
  }

  /** Arrow keys on a panel's drag handle: 24, with Shift 48. True when the key was taken. */
  handleCanvasCardKeydown(event: { key: string; shiftKey: boolean }, placement: PlacedPanel): boolean {
    return this.#panels.handleCanvasCardKeydown(event, placement);
  }

  startObjectPointerDrag(placement: PlacedPanel, event: PointerPress): boolean {
    return this.#pointer.startPanelDrag(placement, event);
  }

  continueObjectPointerDrag(event: PointerAt): void {
    this.#pointer.continuePanelDrag(event);
  }

  finishObjectPointerDrag(event: PointerAt): void {
    this.#pointer.finishPanelDrag(event);
  }

  cancelObjectPointerDrag(): void {
    this.#pointer.cancelPanelDrag();
  }

  handleObjectPointerCaptureLost(): void {
    this.#pointer.cancelPanelDrag();
  }

  // ---- resizing panels, cards and text blocks

  startObjectResize(kind: ResizeDrag['kind'], id: string, size: Size, client: Point): void {
    this.#pointer.startResize(kind, id, size, client);
  }

  continueObjectResize(client: Point): void {
    this.#pointer.continueResize(client);
  }

  finishObjectResize(): void {
    this.#pointer.finishResize();
  }

  cancelObjectResize(): void {
    this.#pointer.cancelResize();
  }

  handleObjectResizeCaptureLost(): void {
    this.#pointer.cancelResize();
  }

  /** Arrow keys on a resize handle. True when the key was taken. */
  handleObjectResizeKeydown(event: { key: string; shiftKey: boolean }, kind: ResizeDrag['kind'], id: string): boolean {
    return this.#pointer.resizeByKey(event, kind, id);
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
    return this.#pointer.startCardDraw(world);
  }

  continueCardDraw(world: Point): void {
    this.#pointer.continueCardDraw(world);
  }

  finishCardDraw(): Promise<CardElement | null> {
    return this.#pointer.finishCardDraw();
  }

  cancelCardDraw(): void {
    this.#pointer.cancelCardDraw();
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
    this.#texts.input(ws, id, html);
  }

  /** Edit mode ends: a scheduled save is dropped and the block is saved at once with its measured height. */
  async finishTextEdit(ws: string, id: string, html: string, measuredHeight: number): Promise<void> {
    this.#texts.drop(id);
    await this.#saveText(ws, id, html, measuredHeight);
    if (this.state.snapshot.editingTextId === id) this.state.editText(null);
  }

  /** A toolbar format command: saved at once with the block's stored height; edit mode stays. */
  async saveTextNow(ws: string, id: string, html: string): Promise<void> {
    this.#texts.drop(id);
    await this.#saveText(ws, id, html, null);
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
      if (!p || this.#panels.refusedReadOnly(ws)) return;
      this.state.place(ws, { ...p, [which]: colour });
      const updated = this.state.placementsFor(ws).find((q) => q.objectId === p.objectId);
      if (updated) this.#panels.savePlacements(ws, [updated]);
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
    this.#pointer.startElementMove(elementId, world, modifiers);
  }

  continueElementMove(world: Point): void {
    this.#pointer.continueElementMove(world);
  }

  finishElementMove(): Promise<void> {
    return this.#pointer.finishElementMove();
  }

  cancelElementMove(): void {
    this.#pointer.cancelElementMove();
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
  centerSelection(item: SelectedItem | null = null): Promise<void> {
    return centreSelection(this.#host, this.#panels, item);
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

