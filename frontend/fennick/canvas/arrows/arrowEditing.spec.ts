import { describe, expect, it, vi } from 'vitest';
import { inertWorkspaceGateway } from '../../gateway/inert.ts';
import { KnowledgeEditor } from '../../KnowledgeEditor.ts';
import type { ArrowElement, CanvasDocument, CardElement, TextElement, TextRangeAnchor } from '../../document/types.ts';
import type { OpenWorkspace, WorkspaceGateway } from '../../gateway/types.ts';
import { CanvasController } from '../CanvasController.ts';
import { CanvasState } from '../CanvasState.ts';
import type { TextEditorHandle } from './ArrowEditing.ts';
import { anchorFromSelection } from './phrases.ts';

const card = (id: string, x: number, y: number): CardElement => ({ fill: '#fff', height: 80, id, radius: 8, stroke: '#000', strokeWidth: 1, type: 'rectangle', width: 100, x, y });
const block: TextElement = { color: '#000', fontSize: 16, height: 60, html: 'The glacier carved the valley', id: 't', textAlign: 'left', type: 'text', width: 240, x: 1000, y: 1000 };
const anchor = anchorFromSelection('t', 'The glacier carved the valley', 4, 11, { rect: { x: 40, y: 8, width: 60, height: 20 }, blockWidth: 240, blockHeight: 60, scrollHeight: 60, fontSize: 16 })!;

/** A controller over a loaded workspace whose saves are kept; a failed load keeps it read-only. */
async function setup(elements: CanvasDocument['elements'], options: { fail?: boolean } = {}) {
  const saves: CanvasDocument[] = [];
  const workspace: OpenWorkspace = { id: 'w', name: 'W', objects: [], path: '/w.qkw', warnings: [] };
  const gateway: WorkspaceGateway = {
    ...inertWorkspaceGateway('web'),
    loadCanvasDocument: vi.fn(async () => {
      if (options.fail) throw new Error('The workspace canvas document must be UTF-8 JSON.');
      return { elements, placements: [], version: 1 as const };
    }),
    saveCanvasDocument: vi.fn(async (_w: string, d: CanvasDocument) => void saves.push(d)),
  };
  const editor = new KnowledgeEditor(gateway, { workspace, autoload: false });
  const state = new CanvasState();
  let n = 0;
  const controller = new CanvasController(editor, state, { newId: (kind) => `${kind}-${++n}` });
  controller.enterWorkspace(workspace);
  await vi.waitFor(() => expect(gateway.loadCanvasDocument).toHaveBeenCalled());
  await new Promise((r) => setTimeout(r, 0));
  const lastArrow = () => saves.at(-1)?.elements.filter((e): e is ArrowElement => e.type === 'arrow').at(-1);
  return { state, controller, saves, lastArrow };
}

async function drag(controller: CanvasController, from: { x: number; y: number }, to: { x: number; y: number }, precise = false) {
  const started = controller.arrows.startArrowDraw(from, precise);
  controller.arrows.continueArrowDraw(to, precise);
  await controller.arrows.finishArrowDraw();
  return started;
}

describe('drawing through the controller', () => {
  it('a short drag is refused with its sentence; a long one is saved, selected and announced', async () => {
    const { state, controller, saves, lastArrow } = await setup([card('a', 1000, 1000)]);
    state.setTool('arrow');
    await drag(controller, { x: 500, y: 500 }, { x: 510, y: 500 });
    expect(state.snapshot.announcement).toBe('Arrow is too short and was not created.');
    expect(saves).toHaveLength(0);
    await drag(controller, { x: 500, y: 500 }, { x: 990, y: 1040 });
    expect(lastArrow()?.endAttachment).toEqual({ offset: 0.5, side: 'left', elementId: 'a' });
    expect([state.snapshot.selectedElementId, state.snapshot.activeTool, state.snapshot.announcement]).toEqual([lastArrow()?.id, 'select', 'Arrow added on canvas.']);
  });

  it('nothing is drawn while the canvas failed to load', async () => {
    const { state, controller, saves } = await setup([], { fail: true });
    state.setTool('arrow');
    expect(await drag(controller, { x: 0, y: 0 }, { x: 100, y: 100 })).toBe(false);
    expect(saves).toHaveLength(0);
  });
});

describe('explaining a phrase', () => {
  const editing = (controller: CanvasController, state: CanvasState, handle: Partial<TextEditorHandle>) => {
    const full: TextEditorHandle = { commit: vi.fn(async () => {}), getTextAnchor: () => anchor, ...handle };
    controller.arrows.attachPage({ phraseBoxes: () => null, textEditor: (id) => (id === 't' ? full : null) });
    state.editText('t');
    return full;
  };

  it.each([
    ['no block is being edited', false, null, 'Open a text block and select a word or phrase first.'],
    ['the selection is only spaces', true, null, 'Select a word or phrase first.'],
  ])('%s → the sentence, nothing armed', async (_name, edit, found, sentence) => {
    const { state, controller } = await setup([block]);
    if (edit) editing(controller, state, { getTextAnchor: () => found });
    await controller.startArrowFromTextSelection();
    expect(state.snapshot.announcement).toBe(sentence);
    expect(state.snapshot.textArrowSource).toBeNull();
  });

  async function armed(elements: CanvasDocument['elements'] = [block, card('c', 1400, 1000)]) {
    const s = await setup(elements);
    const handle = editing(s.controller, s.state, {});
    await s.controller.startArrowFromTextSelection();
    return { ...s, handle };
  }

  it('a selection arms the phrase: text committed, edit mode ended, Arrow tool, announcement', async () => {
    const { state, handle } = await armed();
    expect(handle.commit).toHaveBeenCalled();
    expect(state.snapshot.textArrowSource).toEqual({ anchor, elementId: 't' });
    expect([state.snapshot.editingTextId, state.snapshot.activeTool]).toEqual([null, 'arrow']);
    expect(state.snapshot.announcement).toBe('Drag from the highlighted phrase or click an explanation target for “glacier”.');
  });

  it.each([
    ['empty canvas far from everything', { x: 3000, y: 3000 }],
    ['its own block away from the phrase', { x: 1200, y: 1050 }],
  ])('a click on %s keeps the phrase armed with the sentence', async (_name, at) => {
    const { state, controller, saves } = await armed();
    expect(controller.arrows.startArrowDraw(at, false)).toBe(false);
    await vi.waitFor(() => expect(state.snapshot.announcement).toBe('Click a card, text block, panel, or media element to connect the arrow.'));
    expect(state.snapshot.textArrowSource).not.toBeNull();
    expect(state.snapshot.textArrowCursor).toEqual(at);
    expect(saves).toHaveLength(0);
  });

  it('a click on a card makes the phrase arrow at once and returns to Select', async () => {
    const { state, controller, lastArrow } = await armed();
    controller.arrows.startArrowDraw({ x: 1450, y: 1040 }, false);
    await vi.waitFor(() => expect(state.snapshot.activeTool).toBe('select'));
    const arrow = lastArrow()!;
    expect(arrow.startAttachment).toMatchObject({ elementId: 't', side: 'right', textRange: anchor });
    expect(arrow.endAttachment?.elementId).toBe('c');
    // The stored phrase box: x 1040..1100, y 1008..1028; the right side at the click's height (clamped).
    expect([arrow.startX, arrow.startY]).toEqual([1100, 1028]);
    expect(arrow.controlPoints).toEqual([{ x: (arrow.startX + arrow.endX) / 2, y: (arrow.startY + arrow.endY) / 2 }]);
    expect([state.snapshot.activeTool, state.snapshot.textArrowSource]).toEqual(['select', null]);
  });

  it('a drag from the phrase keeps the Arrow tool and the phrase for another arrow', async () => {
    const { state, controller, lastArrow } = await armed();
    expect(await drag(controller, { x: 1070, y: 1015 }, { x: 1450, y: 1040 })).toBe(true);
    expect(lastArrow()?.startAttachment?.textRange).toEqual(anchor);
    expect([state.snapshot.activeTool, state.snapshot.textArrowSource?.elementId]).toEqual(['arrow', 't']);
  });

  it('deleting the armed block disarms; so does editing any block', async () => {
    const first = await armed();
    await first.controller.deleteCanvasElement('w', 't');
    expect(first.state.snapshot.textArrowSource).toBeNull();
    const second = await armed();
    second.state.editText('t');
    expect(second.state.snapshot.textArrowSource).toBeNull();
  });

  it('a phrase whose block is gone is announced and disarmed on the next press', async () => {
    const { state, controller } = await armed();
    state.setTextArrowSource({ anchor: anchor as TextRangeAnchor, elementId: 'missing' });
    expect(controller.arrows.startArrowDraw({ x: 10, y: 10 }, false)).toBe(false);
    expect(state.snapshot.announcement).toBe('The selected phrase is no longer available.');
    expect(state.snapshot.textArrowSource).toBeNull();
  });
});

describe('handles and the toolbar', () => {
  const arrow: ArrowElement = {
    controlPoints: [{ x: 750, y: 520 }],
    endAttachment: { offset: 0.5, side: 'left', elementId: 'a' },
    endX: 1000,
    endY: 1040,
    headMode: 'end',
    height: 540,
    id: 'arrow',
    lineStyle: 'solid',
    startX: 500,
    startY: 0,
    stroke: '#000',
    strokeWidth: 2.5,
    type: 'arrow',
    width: 500,
    x: 500,
    y: 0,
  };

  it('an end dragged next to another card is attached there on release; the other end keeps its target', async () => {
    const { controller, lastArrow } = await setup([card('a', 1000, 1000), card('b', 2000, 1000), arrow]);
    controller.arrows.startHandleDrag(arrow, 'start');
    controller.arrows.continueHandleDrag({ x: 2120, y: 1020 }, { precise: false, keepOnPhrase: false });
    await controller.arrows.finishHandleDrag();
    expect(lastArrow()?.startAttachment).toEqual({ offset: 0.25, side: 'right', elementId: 'b' });
    expect([lastArrow()?.startX, lastArrow()?.startY]).toEqual([2100, 1020]);
    expect(lastArrow()?.endAttachment?.elementId).toBe('a');
  });

  it('with Ctrl a phrase end stays on its phrase, on the side nearest the pointer', async () => {
    const phraseArrow: ArrowElement = { ...arrow, startAttachment: { offset: 0.5, side: 'right', elementId: 't', textRange: anchor } };
    const { controller, lastArrow } = await setup([block, card('a', 1000, 1200), phraseArrow]);
    controller.arrows.startHandleDrag(phraseArrow, 'start');
    controller.arrows.continueHandleDrag({ x: 1070, y: 900 }, { precise: false, keepOnPhrase: true });
    await controller.arrows.finishHandleDrag();
    expect(lastArrow()?.startAttachment).toEqual({ offset: 0.5, side: 'top', elementId: 't', textRange: anchor });
    expect([lastArrow()?.startX, lastArrow()?.startY]).toEqual([1070, 1008]);
  });

  it('setters change only a selected arrow; width clamps; − stops at one point', async () => {
    const { state, controller, saves, lastArrow } = await setup([card('a', 1000, 1000), arrow]);
    await controller.setArrowWidth(7);
    expect(saves).toHaveLength(0);
    state.selectGlobalElement('arrow');
    await controller.setArrowWidth(30);
    await controller.setArrowHeadMode('both');
    await controller.setArrowLineStyle('dotted');
    expect([lastArrow()?.strokeWidth, lastArrow()?.headMode, lastArrow()?.lineStyle]).toEqual([12, 'both', 'dotted']);
    const count = saves.length;
    await controller.removeArrowControlPoint();
    expect(saves).toHaveLength(count);
    await controller.addArrowControlPoint();
    expect(lastArrow()?.controlPoints).toHaveLength(2);
  });
});
