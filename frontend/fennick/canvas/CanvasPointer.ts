// Pointer routing on the canvas: dragging panels, moving elements, drawing cards and resizing
// panels, cards and text blocks. Each runs as a live interaction the views show as transforms,
// and is written to the document on release.
import { repositionElement } from '../document/reposition.ts';
import { EMPTY_OBJECT_DOCUMENT, type CardElement } from '../document/types.ts';
import { panelsMovedAnnouncement } from './announcements.ts';
import type { CanvasHost, CanvasInteraction, PanelDrag, ResizeDrag } from './canvasHost.ts';
import { CANVAS_TEXTS } from './canvasTexts.ts';
import type { PlacedPanel } from './CanvasState.ts';
import { clampCardSize, clampTextSize, moveElements, movingSet, newCard, replaceElement, resizeCard } from './elementEdits.ts';
import { CARD_TOO_SMALL, cardPreview, clampGroupDelta, clampPanelSize, clampPanelToMargins, panelSizeByKey, type Point, type Size } from './geometry.ts';
import { panelTitle, type PanelPlacement } from './PanelPlacement.ts';

export const PANEL_DRAG_THRESHOLD_PX = 6;

const IDLE: CanvasInteraction = { panelDrag: null, elementDrag: null, cardDraw: null, resize: null };

type PointerPress = { pointerId: number; clientX: number; clientY: number; button: number; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean };
type PointerAt = { pointerId: number; clientX: number; clientY: number };

export class CanvasPointer {
  readonly #host: CanvasHost;
  readonly #panels: PanelPlacement;
  #interaction: CanvasInteraction = IDLE;
  readonly #listeners = new Set<(interaction: CanvasInteraction) => void>();

  constructor(host: CanvasHost, panels: PanelPlacement) {
    this.#host = host;
    this.#panels = panels;
  }

  get interaction(): CanvasInteraction {
    return this.#interaction;
  }

  subscribe(listener: (interaction: CanvasInteraction) => void): () => void {
    this.#listeners.add(listener);
    listener(this.#interaction);
    return () => this.#listeners.delete(listener);
  }

  #set(patch: Partial<CanvasInteraction>): void {
    this.#interaction = { ...this.#interaction, ...patch };
    for (const listener of this.#listeners) listener(this.#interaction);
  }

  /** Drops every live interaction without writing anything. */
  end(): void {
    const { panelDrag, elementDrag, cardDraw, resize } = this.#interaction;
    if (resize?.kind === 'panel') this.#host.state.setResizing(null);
    if (panelDrag || resize || elementDrag || cardDraw) this.#set(IDLE);
  }

  // ---- panels

  startPanelDrag(placement: PlacedPanel, event: PointerPress): boolean {
    const { state } = this.#host;
    const ws = this.#host.workspace()?.id;
    const i = this.#interaction;
    if (!ws || event.button !== 0 || i.panelDrag || i.resize || i.elementDrag || state.snapshot.isPanning) return false;
    const additive = event.ctrlKey || event.metaKey || event.shiftKey;
    const wasSelected = state.isSelected('panel', placement.objectId);
    if (!wasSelected) state.selectCard(placement.objectId, { additive });
    const pointer = this.#host.viewport()?.clientToWorld({ x: event.clientX, y: event.clientY }) ?? { x: placement.x, y: placement.y };
    const members = this.#panels.selectedPanels(ws);
    if (!members.some((p) => p.objectId === placement.objectId)) members.push(placement);
    this.#set({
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

  continuePanelDrag(event: PointerAt): void {
    const drag = this.#interaction.panelDrag;
    if (!drag || drag.pointerId !== event.pointerId) return;
    const started = drag.started || Math.hypot(event.clientX - drag.startClient.x, event.clientY - drag.startClient.y) >= PANEL_DRAG_THRESHOLD_PX;
    if (!started) return;
    const delta = this.#panelDragDelta(drag, { x: event.clientX, y: event.clientY }, false);
    this.#set({ panelDrag: { ...drag, started, delta } });
    this.#host.state.setFlags({ isDropTarget: this.#host.viewport()?.containsClient({ x: event.clientX, y: event.clientY }) ?? true });
  }

  #panelDragDelta(drag: PanelDrag, client: Point, round: boolean): Point {
    const dragged = drag.members.find((m) => m.objectId === drag.objectId);
    const viewport = this.#host.viewport();
    if (!dragged || !viewport) return drag.delta;
    const pointer = viewport.clientToWorld(client);
    let target = clampPanelToMargins({ x: pointer.x - drag.grab.x, y: pointer.y - drag.grab.y }, dragged);
    if (round) target = { x: Math.round(target.x), y: Math.round(target.y) };
    return clampGroupDelta(drag.members, { x: target.x - dragged.x, y: target.y - dragged.y });
  }

  finishPanelDrag(event: PointerAt): void {
    const drag = this.#interaction.panelDrag;
    if (!drag || drag.pointerId !== event.pointerId) return;
    this.#set({ panelDrag: null });
    this.#host.state.setFlags({ isDropTarget: false });
    const ws = this.#host.workspace()?.id;
    if (!ws) return;
    if (!drag.started) {
      if (drag.wasSelected && drag.additive) this.#host.state.selectCard(drag.objectId, { additive: true });
      return;
    }
    const client = { x: event.clientX, y: event.clientY };
    // Dropped outside the viewport: everything goes back where it was.
    const viewport = this.#host.viewport();
    if (viewport && !viewport.containsClient(client)) return;
    const d = this.#panelDragDelta(drag, client, true);
    this.#panels.markDragged(drag.objectId);
    if (d.x === 0 && d.y === 0) return;
    this.#panels.movePanels(ws, new Map(drag.members.map((m) => [m.objectId, { x: Math.round(m.x + d.x), y: Math.round(m.y + d.y) }])), (moved) =>
      panelsMovedAnnouncement(
        moved.map((p) => panelTitle(p.object)),
        moved.find((p) => p.objectId === drag.objectId) ?? moved[0],
      ),
    );
  }

  cancelPanelDrag(): void {
    if (this.#interaction.panelDrag) this.#set({ panelDrag: null });
    this.#host.state.setFlags({ isDropTarget: false });
  }

  // ---- resizing panels, cards and text blocks

  startResize(kind: ResizeDrag['kind'], id: string, size: Size, client: Point): void {
    if (this.#interaction.panelDrag || this.#interaction.elementDrag) return;
    this.#set({ resize: { kind, id, startClient: client, startSize: size, size } });
    if (kind === 'panel') this.#host.state.setResizing(id);
  }

  continueResize(client: Point): void {
    const resize = this.#interaction.resize;
    const ws = this.#host.workspace()?.id;
    if (!resize || !ws) return;
    const unit = this.#host.viewport()?.pixelsPerUnit() ?? 1;
    const wanted = {
      width: resize.startSize.width + (client.x - resize.startClient.x) / unit,
      height: resize.startSize.height + (client.y - resize.startClient.y) / unit,
    };
    this.#set({ resize: { ...resize, size: this.#clampSize(ws, resize.kind, resize.id, wanted) } });
  }

  #clampSize(ws: string, kind: ResizeDrag['kind'], id: string, size: Size): Size {
    if (kind === 'panel') {
      const p = this.#host.state.placementsFor(ws).find((q) => q.objectId === id);
      return p ? clampPanelSize(p, size) : size;
    }
    const document = this.#host.document(ws);
    const element = document.elements.find((e) => e.id === id);
    if (element?.type === 'rectangle') return clampCardSize(document, element, size);
    if (element?.type === 'text') return clampTextSize(document, element, size);
    return size;
  }

  finishResize(): void {
    const resize = this.#interaction.resize;
    this.#set({ resize: null });
    if (!resize) return;
    if (resize.kind === 'panel') this.#host.state.setResizing(null);
    const size = { width: Math.round(resize.size.width), height: Math.round(resize.size.height) };
    if (size.width === resize.startSize.width && size.height === resize.startSize.height) return;
    void this.#applySize(resize.kind, resize.id, size);
  }

  cancelResize(): void {
    const resize = this.#interaction.resize;
    if (!resize) return;
    this.#set({ resize: null });
    if (resize.kind === 'panel') this.#host.state.setResizing(null);
  }

  /** Arrow keys on a resize handle. True when the key was taken. */
  resizeByKey(event: { key: string; shiftKey: boolean }, kind: ResizeDrag['kind'], id: string): boolean {
    const ws = this.#host.workspace()?.id;
    if (!ws) return false;
    let next: Size | null = null;
    if (kind === 'panel') {
      const p = this.#host.state.placementsFor(ws).find((q) => q.objectId === id);
      next = p ? panelSizeByKey(p, event.key, event.shiftKey) : null;
    } else {
      const element = this.#host.document(ws).elements.find((e) => e.id === id);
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
    const { state } = this.#host;
    const workspace = this.#host.workspace();
    if (!workspace) return;
    const ws = workspace.id;
    if (kind === 'panel') {
      const p = state.placementsFor(ws).find((q) => q.objectId === id);
      if (!p || this.#panels.refusedReadOnly(ws)) return;
      state.resizeObject(ws, id, size);
      const resized = state.placementsFor(ws).find((q) => q.objectId === id);
      if (resized) this.#panels.savePlacements(ws, [resized]);
      const object = workspace.objects.find((o) => o.id === id) ?? p.object;
      try {
        await this.#host.editor.persistence.saveObjectDocument(ws, id, { ...(object.document ?? EMPTY_OBJECT_DOCUMENT), frame: size });
        state.announce(`${panelTitle(object)} resized to ${size.width} by ${size.height}.`);
      } catch {
        state.announce(CANVAS_TEXTS.panelSize);
      }
      return;
    }
    if (!this.#host.ready(ws)) return;
    const document = this.#host.document(ws);
    const element = document.elements.find((e) => e.id === id);
    if (!element) return;
    if (element.type === 'rectangle') {
      await this.#host.save(ws, resizeCard(document, id, size), CANVAS_TEXTS.cardSize);
    } else if (element.type === 'text') {
      await this.#host.save(ws, replaceElement(document, { ...element, width: size.width, height: size.height }), CANVAS_TEXTS.textSize);
    }
  }

  // ---- drawing cards

  /** A press with the Card tool on empty space (or over a panel). */
  startCardDraw(world: Point): boolean {
    const ws = this.#host.workspace()?.id;
    if (!ws || !this.#host.ready(ws)) return false;
    this.#host.state.selectGlobalElement(null);
    this.#set({ cardDraw: { start: world, current: world, dragged: false } });
    return true;
  }

  continueCardDraw(world: Point): void {
    const draw = this.#interaction.cardDraw;
    if (!draw) return;
    const preview = cardPreview(draw.start, world, draw.dragged);
    this.#set({ cardDraw: { ...draw, current: world, dragged: preview.dragged } });
  }

  async finishCardDraw(): Promise<CardElement | null> {
    const { state } = this.#host;
    const draw = this.#interaction.cardDraw;
    this.#set({ cardDraw: null });
    const ws = this.#host.workspace()?.id;
    if (!draw || !ws || !this.#host.ready(ws)) return null;
    const preview = cardPreview(draw.start, draw.current, draw.dragged);
    if (preview.tooSmall) {
      state.announce(CARD_TOO_SMALL);
      return null;
    }
    const box = { x: Math.round(preview.box.x), y: Math.round(preview.box.y), width: Math.round(preview.box.width), height: Math.round(preview.box.height) };
    const { shapeFill, shapeStroke } = state.snapshot;
    const document = this.#host.document(ws);
    const card = repositionElement(document, newCard(this.#host.newId('rectangle'), box, shapeFill, shapeStroke), box.x, box.y);
    state.setTool('select');
    state.selectGlobalElement(card.id);
    const saved = await this.#host.save(ws, { ...document, elements: [...document.elements, card] }, CANVAS_TEXTS.elementNotSaved);
    if (saved) state.announce(this.#host.moveSentence(card, card, true));
    return saved ? card : null;
  }

  cancelCardDraw(): void {
    if (this.#interaction.cardDraw) this.#set({ cardDraw: null });
  }

  // ---- moving elements

  /** A press on an element with the Select tool: selects it and starts the move. */
  startElementMove(elementId: string, world: Point, modifiers: { additive: boolean }): void {
    const { state } = this.#host;
    const ws = this.#host.workspace()?.id;
    if (!ws || this.#interaction.panelDrag || this.#interaction.resize) return;
    const wasSelected = state.isSelected('element', elementId);
    if (!wasSelected) state.selectGlobalElement(elementId, { additive: modifiers.additive });
    const selected = state.snapshot.selectedItems.filter((i) => i.kind === 'element').map((i) => i.id);
    const ids = movingSet(this.#host.document(ws), elementId, selected.includes(elementId) ? selected : [elementId]);
    this.#set({ elementDrag: { pressedId: elementId, ids, startWorld: world, delta: { x: 0, y: 0 }, additive: modifiers.additive, wasSelected, moved: false } });
  }

  continueElementMove(world: Point): void {
    const drag = this.#interaction.elementDrag;
    if (!drag) return;
    const delta = { x: world.x - drag.startWorld.x, y: world.y - drag.startWorld.y };
    const moved = drag.moved || Math.hypot(delta.x, delta.y) * (this.#host.viewport()?.pixelsPerUnit() ?? 1) >= PANEL_DRAG_THRESHOLD_PX;
    this.#set({ elementDrag: { ...drag, delta, moved } });
  }

  async finishElementMove(): Promise<void> {
    const drag = this.#interaction.elementDrag;
    this.#set({ elementDrag: null });
    const ws = this.#host.workspace()?.id;
    if (!drag || !ws) return;
    if (!drag.moved) {
      if (drag.wasSelected && drag.additive) this.#host.state.selectGlobalElement(drag.pressedId, { additive: true });
      return;
    }
    if (!this.#host.ready(ws)) return;
    const delta = { x: Math.round(drag.delta.x), y: Math.round(drag.delta.y) };
    const { document, moved } = moveElements(this.#host.document(ws), drag.ids, delta);
    if (moved.length === 0) return;
    const saved = await this.#host.save(ws, document, CANVAS_TEXTS.elementNotSaved);
    if (saved) {
      const first = moved.find((m) => m.after.id === drag.pressedId) ?? moved[0];
      this.#host.state.announce(this.#host.moveSentence(first.before, first.after, false));
    }
  }

  cancelElementMove(): void {
    if (this.#interaction.elementDrag) this.#set({ elementDrag: null });
  }
}
