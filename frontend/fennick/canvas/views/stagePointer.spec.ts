import { describe, expect, it } from 'vitest';
import { EMPTY_CANVAS_DOCUMENT, type CanvasDocument, type CardElement, type TextElement } from '../../document/types.ts';
import type { CanvasController } from '../CanvasController.ts';
import type { CanvasInteraction } from '../canvasHost.ts';
import { INITIAL_CANVAS, type CanvasSnapshot, type CanvasTool } from '../CanvasState.ts';
import type { CanvasViewport } from '../CanvasViewport.ts';
import type { StageContext } from './stageContext.ts';
import { DOUBLE_PRESS_MS, StagePointer, type FrameClock } from './StagePointer.ts';

const IDLE: CanvasInteraction = { panelDrag: null, elementDrag: null, cardDraw: null, resize: null };

const card: CardElement = { id: 'c', type: 'rectangle', x: 10, y: 10, width: 200, height: 100, fill: '#ffffff', stroke: '#397565' } as CardElement;
const label: TextElement = { id: 't', type: 'text', x: 10, y: 10, width: 200, height: 100, html: 'Hi', color: '#25332d', fontSize: 16, parentElementId: 'c' } as TextElement;

function fakeClock() {
  let now = 0;
  const frames = new Map<number, () => void>();
  let next = 1;
  const clock: FrameClock = {
    request: (callback) => {
      frames.set(next, callback);
      return next++;
    },
    cancel: (handle) => void frames.delete(handle),
    now: () => now,
  };
  return {
    clock,
    advance: (ms: number) => (now += ms),
    runFrames: () => {
      const due = [...frames.values()];
      frames.clear();
      for (const run of due) run();
    },
    pending: () => frames.size,
  };
}

/** A stage over a controller that records what it was asked to do. */
function stage(tool: CanvasTool = 'select', interaction: Partial<CanvasInteraction> = {}) {
  const log: string[] = [];
  const document: CanvasDocument = { ...EMPTY_CANVAS_DOCUMENT, elements: [card, label] };
  const snapshot: CanvasSnapshot = { ...INITIAL_CANVAS, activeTool: tool, isCanvasDocumentReady: true };
  const controller = {
    interaction: { ...IDLE, ...interaction },
    arrows: { interaction: { draft: null, handleDrag: null }, cancelArrowDraw: () => log.push('cancel arrow'), cancelHandleDrag: () => log.push('cancel handle') },
    state: {
      isSelected: () => false,
      selectGlobalElement: (id: string) => log.push(`select ${id}`),
      editText: (id: string) => log.push(`edit ${id}`),
      selectCard: (id: string | null) => log.push(`select panel ${id}`),
    },
    continueElementMove: (at: { x: number }) => log.push(`move ${at.x}`),
    finishElementMove: async () => void log.push('finish move'),
    startElementMove: (id: string) => log.push(`start move ${id}`),
    editRectangleText: async (_ws: string, element: CardElement) => void log.push(`edit card ${element.id}`),
    cancelObjectPointerDrag: () => log.push('cancel panel'),
    cancelElementMove: () => log.push('cancel move'),
    cancelCardDraw: () => log.push('cancel card'),
    cancelObjectResize: () => log.push('cancel resize'),
  } as unknown as CanvasController;
  // World x is the client x, so the routed move shows which event was used.
  const viewport = {
    clientToWorld: (client: { x: number; y: number }) => client,
    continueCanvasPan() {},
    finishCanvasPan() {},
    handleCanvasPanCaptureLost() {},
  } as unknown as CanvasViewport;
  const ctx: StageContext = {
    controller,
    ws: () => 'w',
    snapshot: () => snapshot,
    document: () => document,
    zoom: () => 1,
    drawing: () => tool !== 'select',
    viewport: () => viewport,
    viewportEl: () => null,
    surfaceEl: () => null,
  };
  const frames = fakeClock();
  return { log, frames, pointer: new StagePointer(ctx, frames.clock) };
}

const at = (clientX: number) => ({ clientX, clientY: 0, pointerId: 1, shiftKey: false, ctrlKey: false, metaKey: false }) as PointerEvent;
const press = (button = 0) =>
  ({ ...at(0), button, stopPropagation() {}, preventDefault() {} }) as unknown as PointerEvent;

describe('the stage routes pointer moves once per frame', () => {
  const moving: Partial<CanvasInteraction> = { elementDrag: { pressedId: 'c', ids: ['c'], startWorld: { x: 0, y: 0 }, delta: { x: 0, y: 0 }, additive: false, wasSelected: true, moved: true } };

  it('shows the latest of the moves coalesced into a frame, and nothing without an interaction', () => {
    const idle = stage();
    idle.pointer.viewportMove(at(5));
    expect(idle.frames.pending()).toBe(0);

    const { pointer, frames, log } = stage('select', moving);
    pointer.viewportMove(at(1));
    pointer.viewportMove(at(2));
    pointer.viewportMove(at(3));
    expect(frames.pending()).toBe(1);
    frames.runFrames();
    expect(log).toEqual(['move 3']);
  });

  it('a release applies the waiting move before it finishes, and a cancel drops it', () => {
    const released = stage('select', moving);
    released.pointer.viewportMove(at(4));
    released.pointer.viewportUp(at(4));
    expect(released.log).toEqual(['move 4', 'finish move']);
    expect(released.frames.pending()).toBe(0);

    const cancelled = stage('select', moving);
    cancelled.pointer.viewportMove(at(4));
    cancelled.pointer.viewportCancel(at(4));
    cancelled.frames.runFrames();
    expect(cancelled.log).not.toContain('move 4');
    expect(cancelled.log).toContain('cancel move');
  });
});

describe('a press on an element', () => {
  it.each([
    ['select', 'a first press on a label moves its card', 0, ['start move c']],
    ['select', 'a second press within the window edits the card', DOUBLE_PRESS_MS, ['start move c', 'edit card c']],
    ['select', 'a second press after the window moves again', DOUBLE_PRESS_MS + 1, ['start move c', 'start move c']],
    ['text', 'the Text tool edits the label itself', 0, ['edit t']],
  ] as const)('%s: %s', (tool, _name, gap, expected) => {
    const { pointer, frames, log } = stage(tool);
    pointer.elementDown(press(), label);
    if (expected.length > 1) {
      frames.advance(gap);
      pointer.elementDown(press(), label);
    }
    expect(log).toEqual(expected);
  });

  it('takes only the main button', () => {
    const { pointer, log } = stage();
    pointer.elementDown(press(2), label);
    expect(log).toEqual([]);
  });
});
