// Pointer routing on the stage: which live interaction a press starts, moves shown once per
// animation frame, and releases and cancels sent to whichever interaction runs.
import type { CanvasElement, CardElement, TextElement } from '../../document/types.ts';
import type { PlacedPanel } from '../CanvasState.ts';
import { cardOf } from './stageModel.ts';
import type { StageContext } from './stageContext.ts';

export const DOUBLE_PRESS_MS = 450;

export interface FrameClock {
  request(callback: () => void): number;
  cancel(handle: number): void;
  now(): number;
}

const PAGE_CLOCK: FrameClock = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
  now: () => performance.now(),
};

const additiveOf = (event: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }) => event.ctrlKey || event.metaKey || event.shiftKey;

export class StagePointer {
  readonly #ctx: StageContext;
  readonly #clock: FrameClock;
  #lastPress = { id: '', at: 0 };
  #pendingMove: PointerEvent | null = null;
  #moveFrame = 0;

  constructor(ctx: StageContext, clock: FrameClock = PAGE_CLOCK) {
    this.#ctx = ctx;
    this.#clock = clock;
  }

  worldAt(event: { clientX: number; clientY: number }) {
    return this.#ctx.viewport()?.clientToWorld({ x: event.clientX, y: event.clientY }) ?? { x: 0, y: 0 };
  }

  /** The viewport keeps the pointer for the rest of the interaction, wherever it goes. */
  capture(event: PointerEvent): void {
    this.#ctx.viewportEl()?.setPointerCapture?.(event.pointerId);
  }

  #isDoublePress(id: string): boolean {
    const now = this.#clock.now();
    const double = this.#lastPress.id === id && now - this.#lastPress.at <= DOUBLE_PRESS_MS;
    this.#lastPress = { id, at: double ? 0 : now };
    return double;
  }

  #phraseArmed(): boolean {
    const snapshot = this.#ctx.snapshot();
    return snapshot.textArrowSource !== null && snapshot.activeTool === 'arrow';
  }

  #applyMove(event: PointerEvent): void {
    const { controller } = this.#ctx;
    const i = controller.interaction;
    const a = controller.arrows.interaction;
    if (i.panelDrag) controller.continueObjectPointerDrag(event);
    else if (i.elementDrag) controller.continueElementMove(this.worldAt(event));
    else if (i.cardDraw) controller.continueCardDraw(this.worldAt(event));
    else if (i.resize) controller.continueObjectResize({ x: event.clientX, y: event.clientY });
    else if (a.draft) controller.arrows.continueArrowDraw(this.worldAt(event), event.shiftKey);
    else if (a.handleDrag) controller.arrows.continueHandleDrag(this.worldAt(event), { precise: event.shiftKey, keepOnPhrase: event.ctrlKey || event.metaKey });
    else if (this.#phraseArmed()) controller.arrows.movePhraseCursor(this.worldAt(event));
  }

  #flushMove(): void {
    this.#clock.cancel(this.#moveFrame);
    this.#moveFrame = 0;
    const event = this.#pendingMove;
    this.#pendingMove = null;
    if (event) this.#applyMove(event);
  }

  viewportMove(event: PointerEvent): void {
    this.#ctx.viewport()?.continueCanvasPan(event);
    const i = this.#ctx.controller.interaction;
    const a = this.#ctx.controller.arrows.interaction;
    if (!i.panelDrag && !i.elementDrag && !i.cardDraw && !i.resize && !a.draft && !a.handleDrag && !this.#phraseArmed()) return;
    // Moves are shown once per animation frame, from the latest of the coalesced events.
    this.#pendingMove = event;
    if (this.#moveFrame === 0) this.#moveFrame = this.#clock.request(() => this.#flushMove());
  }

  viewportUp(event: PointerEvent): void {
    this.#flushMove();
    const { controller } = this.#ctx;
    const i = controller.interaction;
    if (i.panelDrag) controller.finishObjectPointerDrag(event);
    else if (i.elementDrag) void controller.finishElementMove();
    else if (i.cardDraw) void controller.finishCardDraw();
    else if (i.resize) controller.finishObjectResize();
    else if (controller.arrows.interaction.draft) void controller.arrows.finishArrowDraw();
    else if (controller.arrows.interaction.handleDrag) void controller.arrows.finishHandleDrag();
    this.#ctx.viewport()?.finishCanvasPan(event);
  }

  viewportCancel(event: PointerEvent): void {
    const { controller } = this.#ctx;
    this.#pendingMove = null;
    this.#clock.cancel(this.#moveFrame);
    this.#moveFrame = 0;
    controller.cancelObjectPointerDrag();
    controller.cancelElementMove();
    controller.cancelCardDraw();
    controller.cancelObjectResize();
    controller.arrows.cancelArrowDraw();
    controller.arrows.cancelHandleDrag();
    this.#ctx.viewport()?.handleCanvasPanCaptureLost(event);
  }

  /** A press on the viewport's empty space clears the selection and starts a pan. */
  viewportDown(event: PointerEvent): void {
    if (event.defaultPrevented) return;
    const { controller } = this.#ctx;
    controller.state.selectCard(null);
    if (event.button === 0 && !controller.interaction.panelDrag) this.#ctx.viewport()?.startCanvasPan(event);
  }

  /** With a drawing tool the world layer takes every press that misses its own elements. */
  worldLayerDown(event: PointerEvent): void {
    if (event.target !== event.currentTarget || event.button !== 0 || !this.#ctx.drawing()) return;
    event.preventDefault();
    event.stopPropagation();
    const { controller } = this.#ctx;
    const point = this.worldAt(event);
    const tool = this.#ctx.snapshot().activeTool;
    if (tool === 'text') void controller.addTextAt(point);
    else if (tool === 'rectangle' && controller.startCardDraw(point)) this.capture(event);
    else if (tool === 'arrow' && controller.arrows.startArrowDraw(point, event.shiftKey)) this.capture(event);
  }

  /** A press on an element: what it does depends on the tool and on a second press. */
  elementDown(event: PointerEvent, pressed: CanvasElement): void {
    event.stopPropagation();
    if (event.button !== 0) return;
    event.preventDefault();
    const { controller } = this.#ctx;
    const ws = this.#ctx.ws();
    const tool = this.#ctx.snapshot().activeTool;
    // The Arrow tool draws from anywhere, elements included.
    if (tool === 'arrow') {
      if (controller.arrows.startArrowDraw(this.worldAt(event), event.shiftKey)) this.capture(event);
      return;
    }
    const additive = additiveOf(event);
    // A card's label acts on its card, except with the Text tool.
    const element = tool === 'text' ? pressed : (cardOf(this.#ctx.document(), pressed) ?? pressed);
    const double = this.#isDoublePress(element.id);
    if (tool === 'text') {
      if (element.type === 'text') controller.state.editText(element.id);
      else if (element.type === 'rectangle') void controller.editRectangleText(ws, element);
      return;
    }
    if (double && element.type === 'rectangle') {
      void controller.editRectangleText(ws, element);
      return;
    }
    if (double && element.type === 'text') {
      controller.state.editText(element.id);
      return;
    }
    if (tool === 'select') {
      controller.startElementMove(element.id, this.worldAt(event), { additive });
      this.capture(event);
    } else if (!controller.state.isSelected('element', element.id)) {
      controller.state.selectGlobalElement(element.id, { additive });
    }
  }

  elementResizeDown(event: PointerEvent, kind: 'card' | 'text', element: CardElement | TextElement): void {
    event.stopPropagation();
    event.preventDefault();
    if (event.button !== 0) return;
    this.#ctx.controller.startObjectResize(kind, element.id, { width: element.width, height: element.height }, { x: event.clientX, y: event.clientY });
    this.capture(event);
  }

  panelHeaderDown(event: PointerEvent, placement: PlacedPanel): void {
    event.stopPropagation();
    if (this.#ctx.controller.startObjectPointerDrag(placement, event)) {
      event.preventDefault();
      this.capture(event);
    }
  }

  panelSurfaceDown(event: PointerEvent, placement: PlacedPanel): void {
    event.stopPropagation();
    if (event.button !== 0) return;
    const { state } = this.#ctx.controller;
    const additive = additiveOf(event);
    if (!additive && state.isSelected('panel', placement.objectId) && this.#ctx.snapshot().selectedItems.length === 1) return;
    state.selectCard(placement.objectId, { additive });
  }

  panelResizeDown(event: PointerEvent, placement: PlacedPanel): void {
    event.stopPropagation();
    event.preventDefault();
    if (event.button !== 0) return;
    this.#ctx.controller.startObjectResize('panel', placement.objectId, { width: placement.width, height: placement.height }, { x: event.clientX, y: event.clientY });
    this.capture(event);
  }
}
