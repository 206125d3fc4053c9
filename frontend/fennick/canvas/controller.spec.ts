import { describe, expect, it, vi } from 'vitest';
import { inertWorkspaceGateway } from '../gateway/inert.ts';
import { KnowledgeEditor } from '../KnowledgeEditor.ts';
import { EMPTY_CANVAS_DOCUMENT, type ArrowElement, type CanvasDocument, type CardElement, type TextElement } from '../document/types.ts';
import type { KnowledgeObject, OpenWorkspace, WorkspaceGateway } from '../gateway/types.ts';
import { PERSISTENCE_TEXTS } from '../saving/CanvasPersistence.ts';
import { CANVAS_TEXTS, CanvasController, type ViewportPort } from './CanvasController.ts';
import { CanvasState, INITIAL_CANVAS } from './CanvasState.ts';
import { CARD_TOO_SMALL } from './geometry.ts';

const object = (id: string, title = id): KnowledgeObject => ({ document: { elements: [], version: 1 }, id, title, type: 'Knowledge object' });

function workspaceWith(...objects: KnowledgeObject[]): OpenWorkspace {
  return { id: 'w', name: 'W', objects, path: '/w.qkw', warnings: [] };
}

/** A viewport whose view centre is fixed and whose client pixels are world units. */
function fakeViewport(centre = { x: 24_000, y: 16_000 }, inside = true): ViewportPort & { focused: string[] } {
  const focused: string[] = [];
  return {
    focused,
    visibleCentre: () => centre,
    clientToWorld: (p) => p,
    containsClient: () => inside,
    pixelsPerUnit: () => 1,
    focusPanel: (id) => void focused.push(`panel:${id}`),
    focusElement: (id) => void focused.push(`element:${id}`),
    restoreCamera: () => {},
    captureCamera: () => null,
    cancelRestore: () => {},
    endInteractions: () => {},
  };
}

async function setup(options: { stored?: CanvasDocument; fail?: boolean; objects?: KnowledgeObject[]; gateway?: Partial<WorkspaceGateway> } = {}) {
  const saves: CanvasDocument[] = [];
  const workspace = workspaceWith(...(options.objects ?? [object('p', 'Alpha'), object('q', 'Beta')]));
  const gateway: WorkspaceGateway = {
    ...inertWorkspaceGateway('web'),
    loadCanvasDocument: vi.fn(async () => {
      if (options.fail) throw new Error('The workspace canvas document must be UTF-8 JSON.');
      return options.stored ?? EMPTY_CANVAS_DOCUMENT;
    }),
    saveCanvasDocument: vi.fn(async (_w: string, d: CanvasDocument) => void saves.push(d)),
    updateObjectDocument: vi.fn(async (_w: string, id: string, document) => ({ ...object(id), document })),
    ...options.gateway,
  };
  const editor = new KnowledgeEditor(gateway, { workspace, autoload: false });
  const state = new CanvasState();
  let n = 0;
  const controller = new CanvasController(editor, state, { newId: (kind) => `${kind}-${++n}` });
  const viewport = fakeViewport();
  controller.attachViewport(viewport);
  controller.enterWorkspace(workspace);
  await vi.waitFor(() => expect(gateway.loadCanvasDocument).toHaveBeenCalled());
  await new Promise((r) => setTimeout(r, 0));
  return { editor, state, controller, saves, viewport, workspace, gateway };
}

const arrow = (id: string, extra: Partial<ArrowElement>): ArrowElement => ({
  controlPoints: [],
  endX: 0,
  endY: 0,
  headMode: 'end',
  height: 10,
  id,
  lineStyle: 'solid',
  startX: 0,
  startY: 0,
  stroke: '#397565',
  strokeWidth: 2.5,
  type: 'arrow',
  width: 10,
  x: 0,
  y: 0,
  ...extra,
});

const card = (id: string, x: number, y: number, extra: Partial<CardElement> = {}): CardElement => ({
  fill: '#ffffff',
  height: 100,
  id,
  radius: 10,
  stroke: '#397565',
  strokeWidth: 2,
  type: 'rectangle',
  width: 200,
  x,
  y,
  ...extra,
});

describe('the canvas state', () => {
  it('starts with every field at its initial value', () => {
    expect(new CanvasState().snapshot).toEqual(INITIAL_CANVAS);
    expect(INITIAL_CANVAS).toMatchObject({ activeTool: 'select', shapeFill: '#dcece5', shapeStroke: '#397565', selectedItems: [], zooms: {} });
  });

  it.each([
    { steps: [['panel', 'a', false]], items: ['panel:a'], card: 'a', element: null },
    { steps: [['panel', 'a', false], ['element', 'e', true]], items: ['panel:a', 'element:e'], card: null, element: 'e' },
    { steps: [['panel', 'a', false], ['element', 'e', true], ['element', 'e', true]], items: ['panel:a'], card: 'a', element: null },
    { steps: [['panel', 'a', false], ['element', 'e', false]], items: ['element:e'], card: null, element: 'e' },
  ] as const)('selection: $items', ({ steps, items, card: cardId, element }) => {
    const state = new CanvasState();
    for (const [kind, id, additive] of steps) {
      if (kind === 'panel') state.selectCard(id, { additive });
      else state.selectGlobalElement(id, { additive });
    }
    const s = state.snapshot;
    expect(s.selectedItems.map((i) => `${i.kind}:${i.id}`)).toEqual(items);
    expect(s.selectedCardId).toBe(cardId);
    expect(s.selectedElementId).toBe(element);
    expect(s.selectedGlobalElementId).toBe(element);
  });

  it('keeps edit mode only while the edited block is the only selection', () => {
    const state = new CanvasState();
    state.editText('t');
    state.selectGlobalElement('t');
    expect(state.snapshot.editingTextId).toBe('t');
    state.selectGlobalElement('c', { additive: true });
    expect(state.snapshot.editingTextId).toBeNull();
    state.editText('t');
    state.selectCard(null);
    expect(state.snapshot).toMatchObject({ editingTextId: null, selectedItems: [] });
  });

  it('disarms an armed phrase on any tool but the arrow', () => {
    const state = new CanvasState();
    state.setTextArrowSource({ anchor: null, elementId: 't' });
    state.setTool('arrow');
    expect(state.snapshot.textArrowSource).not.toBeNull();
    state.setTool('text');
    expect(state.snapshot.textArrowSource).toBeNull();
  });
});

describe('entering and leaving a workspace', () => {
  it('rebuilds placements from the loaded document, keeping only existing objects', async () => {
    const stored: CanvasDocument = {
      elements: [],
      placements: [
        { height: 286, objectId: 'p', width: 360, x: 100, y: 200 },
        { height: 286, objectId: 'gone', width: 360, x: 0, y: 0 },
      ],
      version: 1,
    };
    const { state } = await setup({ stored });
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    expect(state.placementsFor('w').map((p) => [p.objectId, p.object.title, p.x, p.y])).toEqual([['p', 'Alpha', 100, 200]]);
  });

  it('ignores a load that finishes after another enter', async () => {
    let release: (d: CanvasDocument) => void = () => {};
    const slow = new Promise<CanvasDocument>((r) => (release = r));
    const { controller, state, workspace, gateway } = await setup();
    vi.mocked(gateway.loadCanvasDocument).mockImplementationOnce(() => slow);
    controller.enterWorkspace(workspace);
    controller.leaveWorkspace('w');
    release({ elements: [card('late', 1, 1)], placements: [], version: 1 });
    await new Promise((r) => setTimeout(r, 0));
    expect(state.snapshot.isCanvasDocumentReady).toBe(false);
  });

  it('leaving returns to Select with nothing selected, edited or armed', async () => {
    const { controller, state } = await setup();
    state.setTool('text');
    state.editText('t');
    state.setTextArrowSource({ anchor: null, elementId: 't' });
    controller.leaveWorkspace('w');
    expect(state.snapshot).toMatchObject({ activeTool: 'select', editingTextId: null, selectedItems: [], textArrowSource: null, isCanvasDocumentReady: false });
  });
});

describe('a canvas whose load failed', () => {
  it('stays read-only: drawing is off and nothing is written', async () => {
    const { controller, state, saves, editor } = await setup({ fail: true });
    expect(state.snapshot.isCanvasDocumentReady).toBe(false);
    expect(state.snapshot.announcement).toBe(PERSISTENCE_TEXTS.loadFailed);
    expect(controller.startCardDraw({ x: 10, y: 10 })).toBe(false);
    await expect(controller.addTextAt({ x: 10, y: 10 })).resolves.toBeNull();
    // Placing is refused out loud (it would otherwise wait for a load that never comes);
    // deleting panels writes nothing to the canvas document.
    controller.handleObjectSourceClick(editor.library.snapshot.active!.objects[0]);
    expect(state.placementsFor('w')).toEqual([]);
    expect(state.snapshot.announcement).toBe(CANVAS_TEXTS.readOnly);
    controller.placeObjectAtVisibleCenter(editor.library.snapshot.active!.objects[1]);
    expect(state.placementsFor('w')).toEqual([]);
    await editor.deletePanel('w', 'q');
    await new Promise((r) => setTimeout(r, 0));
    expect(saves).toEqual([]);
  });
});

describe('placing and moving panels', () => {
  it('places chosen panels on the spiral, announces them, and brings a placed one into view', async () => {
    const { controller, state, saves, viewport, editor } = await setup();
    const [p, q] = editor.library.snapshot.active!.objects;
    controller.handleObjectSourceClick(p);
    expect(state.snapshot.announcement).toBe('Alpha added to the canvas at 23820, 15857.');
    controller.handleObjectSourceClick(q);
    const second = state.placementsFor('w')[1];
    const angle = Math.PI * (3 - Math.sqrt(5));
    expect([second.x, second.y]).toEqual([Math.round(23_820 + 54 * Math.cos(angle)), Math.round(15_857 + 54 * Math.sin(angle))]);
    controller.handleObjectSourceClick(p);
    expect(state.snapshot.announcement).toBe('Alpha is already on the canvas.');
    expect(viewport.focused.at(-1)).toBe('panel:p');
    await vi.waitFor(() => expect(saves.at(-1)?.placements).toHaveLength(2));
    expect(state.isEntering('w', 'p')).toBe(true);
  });

  it.each([
    { name: 'a lone panel stops at the margins', start: [60, 100], key: 'ArrowLeft', shift: true, end: [40, 100] },
    { name: 'Shift moves 48', start: [1000, 1000], key: 'ArrowDown', shift: true, end: [1000, 1048] },
    { name: 'plain keys move 24', start: [1000, 1000], key: 'ArrowRight', shift: false, end: [1024, 1000] },
    { name: 'the top margin is 72', start: [1000, 80], key: 'ArrowUp', shift: false, end: [1000, 72] },
  ])('keyboard: $name', async ({ start, key, shift, end }) => {
    const { controller, state, editor } = await setup();
    controller.place(editor.library.snapshot.active!.objects[0], { x: start[0], y: start[1] });
    expect(controller.handleCanvasCardKeydown({ key, shiftKey: shift }, state.placementsFor('w')[0])).toBe(true);
    expect([state.placementsFor('w')[0].x, state.placementsFor('w')[0].y]).toEqual(end);
  });

  it('drags a group with the pointer, keeping every member inside the world', async () => {
    const { controller, state, saves, editor } = await setup();
    const [p, q] = editor.library.snapshot.active!.objects;
    controller.place(p, { x: 100, y: 300 });
    controller.place(q, { x: 20, y: 400 });
    state.selectCard('p');
    state.selectCard('q', { additive: true });
    const pointer = (x: number, y: number) => ({ pointerId: 1, clientX: x, clientY: y, button: 0, ctrlKey: false, metaKey: false, shiftKey: false });
    controller.startObjectPointerDrag(state.placementsFor('w')[0], pointer(110, 310));
    controller.continueObjectPointerDrag(pointer(0, 310));
    controller.finishObjectPointerDrag(pointer(0, 310));
    // The dragged panel alone could reach x 40 (−60), but the other member stops the group at −20.
    expect(state.placementsFor('w').map((x) => [x.x, x.y])).toEqual([[80, 300], [0, 400]]);
    expect(state.snapshot.announcement).toBe('2 panels moved on the canvas.');
    await vi.waitFor(() => expect(saves.at(-1)?.placements.map((x) => x.x)).toEqual([80, 0]));
  });

  it('a release outside the viewport puts the panels back', async () => {
    const { controller, state, editor } = await setup();
    controller.place(editor.library.snapshot.active!.objects[0], { x: 500, y: 500 });
    controller.attachViewport({ ...fakeViewport(), containsClient: () => false });
    const pointer = (x: number) => ({ pointerId: 1, clientX: x, clientY: 510, button: 0, ctrlKey: false, metaKey: false, shiftKey: false });
    controller.startObjectPointerDrag(state.placementsFor('w')[0], pointer(510));
    controller.continueObjectPointerDrag(pointer(900));
    controller.finishObjectPointerDrag(pointer(900));
    expect(state.placementsFor('w')[0].x).toBe(500);
  });

  it.each([
    { width: 360, key: 'ArrowRight', shift: true, to: 440 },
    { width: 170, key: 'ArrowLeft', shift: true, to: 160 },
    { width: 360, key: 'ArrowLeft', shift: false, to: 344 },
  ])('resize keys: $width wide, $key shift $shift → $to', async ({ width, key, shift, to }) => {
    const { controller, state, editor, gateway } = await setup();
    const p = { ...editor.library.snapshot.active!.objects[0], document: { elements: [], version: 1 as const, frame: { width, height: 200 } } };
    controller.place(p, { x: 100, y: 100 });
    controller.handleObjectResizeKeydown({ key, shiftKey: shift }, 'panel', 'p');
    expect(state.placementsFor('w')[0].width).toBe(to);
    await vi.waitFor(() => expect(gateway.updateObjectDocument).toHaveBeenCalled());
    expect(vi.mocked(gateway.updateObjectDocument).mock.calls[0][2].frame).toEqual({ width: to, height: 200 });
    await vi.waitFor(() => expect(state.snapshot.announcement).toBe(`Alpha resized to ${to} by 200.`));
  });

  it('a panel moved by keys takes the attached arrows\' ends and control points along, as a drag does', async () => {
    const stored: CanvasDocument = {
      elements: [arrow('a', { startX: 100, startY: 100, endX: 1040, endY: 1100, controlPoints: [{ x: 500, y: 500 }], endAttachment: { objectId: 'p', side: 'left', offset: 0.3 } })],
      placements: [{ height: 286, objectId: 'p', width: 360, x: 1000, y: 1000 }],
      version: 1,
    };
    const { controller, state, saves } = await setup({ stored });
    await vi.waitFor(() => expect(state.placementsFor('w')).toHaveLength(1));
    controller.handleCanvasCardKeydown({ key: 'ArrowRight', shiftKey: true }, state.placementsFor('w')[0]);
    await vi.waitFor(() => expect(saves.at(-1)?.placements[0]).toMatchObject({ x: 1048 }));
    expect(saves.at(-1)!.elements[0]).toMatchObject({ startX: 100, endX: 1088, endY: 1100, controlPoints: [{ x: 548, y: 500 }] });
  });

  it('centres selected panels on the world centre and says so', async () => {
    const { controller, state, editor } = await setup();
    controller.place(editor.library.snapshot.active!.objects[0], { x: 100, y: 100 });
    await controller.centerSelection({ id: 'p', kind: 'panel' });
    expect(state.placementsFor('w')[0]).toMatchObject({ x: 24_000 - 180, y: 16_000 - 143 });
    expect(state.snapshot.announcement).toBe('Alpha moved to the canvas center.');
    await controller.centerSelection({ id: 'q', kind: 'panel' });
    expect(state.snapshot.announcement).toBe(CANVAS_TEXTS.placeFirst);
  });
});

describe('choosing from Contents with a modifier', () => {
  it('adds the panel to the selection and still places it, or brings a placed one into view', async () => {
    const { controller, state, editor, viewport } = await setup();
    const [p, q] = editor.library.snapshot.active!.objects;
    controller.handleObjectSourceClick(p);
    controller.handleObjectSourceClick(q, { additive: true });
    expect(state.placementsFor('w').map((x) => x.objectId)).toEqual(['p', 'q']);
    expect(state.snapshot.selectedItems.map((i) => i.id)).toEqual(['p', 'q']);
    expect(viewport.focused.at(-1)).toBe('panel:q');
    state.selectCard('q');
    controller.handleObjectSourceClick(p, { additive: true });
    expect(state.snapshot.selectedItems.map((i) => i.id)).toEqual(['q', 'p']);
    expect(state.snapshot.announcement).toBe('Alpha is already on the canvas.');
    expect(viewport.focused.at(-1)).toBe('panel:p');
  });

  it('adds an element to the selection and brings it into view', async () => {
    const stored: CanvasDocument = { elements: [card('a', 100, 100), card('b', 400, 100)], placements: [], version: 1 };
    const { controller, state, viewport } = await setup({ stored });
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    controller.focusCanvasElement('w', 'a');
    controller.focusCanvasElement('w', 'b', { additive: true });
    expect(state.snapshot.selectedItems.map((i) => i.id)).toEqual(['a', 'b']);
    expect(viewport.focused.at(-1)).toBe('element:b');
  });
});

describe('drawing cards and text', () => {
  it.each([
    { name: 'a click gives a 140 × 90 card centred on it', to: [1000, 1000], box: [930, 955, 140, 90], said: 'Card added on canvas.' },
    { name: 'a drag gives the rectangle between the points', to: [1200, 1100], box: [1000, 1000, 200, 100], said: 'Card added on canvas.' },
    { name: 'a 30 × 40 drag is refused', to: [1030, 1040], box: null, said: CARD_TOO_SMALL },
  ])('$name', async ({ to, box, said }) => {
    const { controller, state, saves } = await setup();
    state.setTool('rectangle');
    expect(controller.startCardDraw({ x: 1000, y: 1000 })).toBe(true);
    controller.continueCardDraw({ x: to[0], y: to[1] });
    const made = await controller.finishCardDraw();
    expect(state.snapshot.announcement).toBe(said);
    if (box === null) {
      expect(made).toBeNull();
      expect(saves).toEqual([]);
      return;
    }
    expect([made!.x, made!.y, made!.width, made!.height]).toEqual(box);
    expect(made).toMatchObject({ fill: '#dcece5', stroke: '#397565', radius: 10, strokeWidth: 2 });
    expect(state.snapshot).toMatchObject({ activeTool: 'select', selectedElementId: made!.id });
    expect(saves.at(-1)!.elements).toEqual([made]);
  });

  it('a card drawn over a panel goes into it and says so', async () => {
    const { controller, state, editor } = await setup();
    controller.place(editor.library.snapshot.active!.objects[0], { x: 1000, y: 1000 });
    controller.startCardDraw({ x: 1100, y: 1150 });
    const made = await controller.finishCardDraw();
    expect(made).toMatchObject({ parentObjectId: 'p', x: 30, y: 57 });
    expect(state.snapshot.announcement).toBe('Card added attached to panel.');
  });

  it('creates a text block in edit mode and saves what is typed 350 ms after the last input', async () => {
    vi.useFakeTimers();
    try {
      const { controller, state, saves } = await setupWithFakeTimers();
      const text = (await controller.addTextAt({ x: 500, y: 500 }))!;
      expect(text).toMatchObject({ x: 480, y: 482, width: 260, height: 48, color: '#25332d', fontSize: 16, textAlign: 'left', html: '' });
      expect(state.snapshot).toMatchObject({ editingTextId: text.id, announcement: CANVAS_TEXTS.textAdded });
      controller.textInput('w', text.id, 'Hel');
      await vi.advanceTimersByTimeAsync(300);
      controller.textInput('w', text.id, 'Hello<img src=x onerror=alert(1)>');
      await vi.advanceTimersByTimeAsync(349);
      expect(saves).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      await vi.waitFor(() => expect(saves).toHaveLength(2));
      expect((saves[1].elements[0] as TextElement).html).not.toContain('<img');
      await controller.finishTextEdit('w', text.id, 'Hello world', 90);
      expect(saves.at(-1)!.elements[0]).toMatchObject({ html: 'Hello world', height: 90 });
      expect(state.snapshot.editingTextId).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('typing still waiting for its delay is saved when the workspace is left without a blur', async () => {
    vi.useFakeTimers();
    try {
      const { controller, saves } = await setupWithFakeTimers();
      const text = (await controller.addTextAt({ x: 500, y: 500 }))!;
      controller.textInput('w', text.id, 'Last words');
      await vi.advanceTimersByTimeAsync(100);
      controller.leaveWorkspace('w');
      await vi.advanceTimersByTimeAsync(1000);
      expect(saves.at(-1)!.elements[0]).toMatchObject({ id: text.id, html: 'Last words' });
    } finally {
      vi.useRealTimers();
    }
  });

  it('opens a card label over the card and makes one when there is none', async () => {
    const stored: CanvasDocument = { elements: [card('c', 100, 100)], placements: [], version: 1 };
    const { controller, state, saves } = await setup({ stored });
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    await controller.editRectangleText('w', card('c', 100, 100));
    const label = saves.at(-1)!.elements[1] as TextElement;
    expect(label).toMatchObject({ parentElementId: 'c', x: 100, y: 100, width: 200, height: 100 });
    expect(state.snapshot.editingTextId).toBe(label.id);
    // Resizing the card carries its label along.
    controller.state.selectGlobalElement('c');
    controller.handleObjectResizeKeydown({ key: 'ArrowRight', shiftKey: true }, 'card', 'c');
    await vi.waitFor(() => expect(saves.at(-1)!.elements[1]).toMatchObject({ width: 240 }));
  });

  it('deleting an element saves the cascade and says so; a failed save says nothing of deletion', async () => {
    const stored: CanvasDocument = { elements: [card('c', 100, 100)], placements: [], version: 1 };
    const { controller, state, saves, gateway } = await setup({ stored });
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    vi.mocked(gateway.saveCanvasDocument).mockRejectedValueOnce(new Error('disk full'));
    await expect(controller.deleteCanvasElement('w', 'c')).resolves.toBe(false);
    expect(state.snapshot.announcement).toBe(CANVAS_TEXTS.elementNotSaved);
    await expect(controller.deleteCanvasElement('w', 'c')).resolves.toBe(true);
    expect(state.snapshot.announcement).toBe(CANVAS_TEXTS.elementDeleted);
    expect(saves.at(-1)!.elements).toEqual([]);
  });
});

describe('moving elements', () => {
  it('a selected free arrow moves with the rest of a group move, and an arrow attached to a moved card follows it', async () => {
    const stored: CanvasDocument = {
      elements: [
        card('c', 100, 100),
        arrow('free', { startX: 400, startY: 400, endX: 600, endY: 420, controlPoints: [{ x: 500, y: 300 }] }),
        arrow('tied', { startX: 900, startY: 900, endX: 300, endY: 150, controlPoints: [{ x: 600, y: 500 }], endAttachment: { elementId: 'c', side: 'right', offset: 0.5 } }),
      ],
      placements: [],
      version: 1,
    };
    const { controller, state, saves } = await setup({ stored });
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    state.selectGlobalElement('c');
    state.selectGlobalElement('free', { additive: true });
    controller.startElementMove('c', { x: 150, y: 150 }, { additive: false });
    controller.continueElementMove({ x: 200, y: 170 });
    await controller.finishElementMove();
    const [c, free, tied] = saves.at(-1)!.elements;
    expect(c).toMatchObject({ x: 150, y: 120 });
    expect(free).toMatchObject({ startX: 450, startY: 420, endX: 650, endY: 440, controlPoints: [{ x: 550, y: 320 }] });
    // The attached arrow shifts once, by the card's move; its free start stays.
    expect(tied).toMatchObject({ startX: 900, startY: 900, endX: 350, endY: 170, controlPoints: [{ x: 650, y: 520 }] });
  });

  it('"Back to center" on an arrow moves its drawn curve to the world centre', async () => {
    // The stored box fields lag far behind the drawn ends.
    const stored: CanvasDocument = {
      elements: [arrow('a', { startX: 1000, startY: 2000, endX: 1200, endY: 2000, controlPoints: [], x: 0, y: 0, width: 10, height: 10 })],
      placements: [],
      version: 1,
    };
    const { controller, state, saves } = await setup({ stored });
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    await controller.centerSelection({ id: 'a', kind: 'element' });
    expect(state.snapshot.announcement).toBe('Selected elements moved to the canvas center.');
    expect(saves.at(-1)!.elements[0]).toMatchObject({ startX: 23_900, startY: 16_000, endX: 24_100, endY: 16_000 });
  });

  it.each([
    { name: 'a world card moves on canvas', by: [50, 20], expectCard: { x: 150, y: 120 }, said: 'Card moved on canvas.' },
    { name: 'a card is clamped to the world', by: [-500, 0], expectCard: { x: 0, y: 100 }, said: 'Card moved on canvas.' },
    { name: 'a card dropped in a panel enters it', by: [1000, 1000], expectCard: { parentObjectId: 'p', x: 100, y: 52 }, said: 'Card moved attached to panel.' },
  ])('$name, with its label following', async ({ by, expectCard, said }) => {
    const label: TextElement = { color: '#25332d', fontSize: 16, height: 100, html: 'L', id: 't', textAlign: 'left', type: 'text', width: 200, x: 100, y: 100, parentElementId: 'c' };
    const stored: CanvasDocument = {
      elements: [card('c', 100, 100), label],
      placements: [{ height: 600, objectId: 'p', width: 600, x: 1000, y: 1000 }],
      version: 1,
    };
    const { controller, state, saves } = await setup({ stored });
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    controller.startElementMove('c', { x: 150, y: 150 }, { additive: false });
    controller.continueElementMove({ x: 150 + by[0], y: 150 + by[1] });
    await controller.finishElementMove();
    const [c, t] = saves.at(-1)!.elements;
    expect(c).toMatchObject(expectCard);
    expect(t).toMatchObject({ x: c.x, y: c.y, parentElementId: 'c' });
    expect(t.parentObjectId).toBe(c.parentObjectId);
    expect(state.snapshot.announcement).toBe(said);
  });

  it('a modifier press on a selected element that barely moved only takes it out of the selection', async () => {
    const stored: CanvasDocument = { elements: [card('a', 100, 100), card('b', 400, 100)], placements: [], version: 1 };
    const { controller, state, saves } = await setup({ stored });
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    state.selectGlobalElement('a');
    state.selectGlobalElement('b', { additive: true });
    controller.startElementMove('a', { x: 110, y: 110 }, { additive: true });
    controller.continueElementMove({ x: 112, y: 110 });
    await controller.finishElementMove();
    expect(state.snapshot.selectedItems.map((i) => i.id)).toEqual(['b']);
    expect(saves).toEqual([]);
  });
});

async function setupWithFakeTimers() {
  const saves: CanvasDocument[] = [];
  const workspace = workspaceWith(object('p', 'Alpha'));
  const gateway: WorkspaceGateway = {
    ...inertWorkspaceGateway('web'),
    loadCanvasDocument: async () => EMPTY_CANVAS_DOCUMENT,
    saveCanvasDocument: async (_w, d) => void saves.push(d),
  };
  const editor = new KnowledgeEditor(gateway, { workspace, autoload: false });
  const state = new CanvasState();
  let n = 0;
  const controller = new CanvasController(editor, state, { newId: (kind) => `${kind}-${++n}` });
  controller.attachViewport(fakeViewport());
  controller.enterWorkspace(workspace);
  await vi.advanceTimersByTimeAsync(0);
  return { controller, state, saves };
}

describe('removed things leave the selection', () => {
  it('a deleted panel and a card removed with it are no longer selected; the other selected card stays', async () => {
    const stored: CanvasDocument = {
      elements: [card('c', 10, 10, { parentObjectId: 'p' }), card('d', 500, 500)],
      placements: [{ objectId: 'p', x: 100, y: 100, width: 360, height: 286 }],
      version: 1,
    };
    const { editor, state, controller } = await setup({ stored, gateway: { deleteObject: vi.fn(async () => undefined) } });
    state.selectCard('p');
    state.selectGlobalElement('c', { additive: true });
    state.selectGlobalElement('d', { additive: true });
    await controller.deleteWorkspaceObject('w', 'p');
    // The frame tells the canvas when the workspace's objects change.
    controller.objectsChanged();
    expect(editor.library.snapshot.active?.objects.map((o) => o.id)).toEqual(['q']);
    expect(state.snapshot.selectedItems).toEqual([{ id: 'd', kind: 'element' }]);
  });
});
