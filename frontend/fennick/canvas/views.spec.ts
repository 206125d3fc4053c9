import { describe, expect, it, vi } from 'vitest';
import type { CanvasElement, CardElement, TextElement } from '../document/types.ts';
import { canvasMenu, contentsMenu, elementMenu, panelMenu } from './canvasMenus.ts';
import { INITIAL_CANVAS, type CanvasSnapshot } from './CanvasState.ts';
import { measuredTextHeight, showsSelected, textPlacementAt } from './elementEdits.ts';
import { canvasStatus, editorStatus, selectionSection, warningNote } from './toolbarModel.ts';
import { CANVAS_TEXTS } from './CanvasController.ts';
import { PERSISTENCE_TEXTS } from '../saving/CanvasPersistence.ts';

const card: CardElement = { fill: '#fff', height: 90, id: 'c', radius: 10, stroke: '#000', strokeWidth: 2, type: 'rectangle', width: 140, x: 0, y: 0 };
const text: TextElement = { color: '#000', fontSize: 16, height: 48, html: 'a', id: 't', textAlign: 'left', type: 'text', width: 260, x: 0, y: 0 };
const media = { type: 'media', id: 'm', kind: 'image', mediaId: 'x', mimeType: 'image/png', name: 'a.png', size: 1, width: 10, height: 10, x: 0, y: 0 } as CanvasElement;
const arrow = { type: 'arrow', id: 'a' } as CanvasElement;
const snap = (patch: Partial<CanvasSnapshot>): CanvasSnapshot => ({ ...INITIAL_CANVAS, ...patch });

describe('the toolbar follows the selection', () => {
  it.each([
    { name: 'an armed phrase', s: { textArrowSource: { anchor: null, elementId: 't' } }, selected: text, status: 'Phrase source armed' },
    { name: 'a block in edit mode', s: { editingTextId: 't' }, selected: text, status: 'Editing text' },
    { name: 'a selected block', s: {}, selected: text, status: 'Text selected' },
    { name: 'media', s: {}, selected: media, status: 'Media selected' },
    { name: 'an arrow', s: {}, selected: arrow, status: 'Arrow selected' },
    { name: 'a card', s: {}, selected: card, status: 'Card selected' },
    { name: 'a panel', s: { selectedCardId: 'p' }, selected: null, status: 'Card selected' },
    { name: 'nothing', s: {}, selected: null, status: '3 placed' },
  ])('status for $name: "$status"', ({ s, selected, status }) => {
    expect(canvasStatus(snap(s), selected, 3)).toBe(status);
  });

  it.each([
    { tool: 'select', selected: text, section: 'text-style' },
    { tool: 'text', selected: null, section: 'text-hint' },
    { tool: 'select', selected: arrow, section: 'arrow-style' },
    { tool: 'arrow', selected: card, section: 'arrow-hint' },
    { tool: 'select', selected: media, section: 'none' },
    { tool: 'rectangle', selected: card, section: 'card-palettes' },
    { tool: 'select', selected: null, section: 'card-palettes' },
  ] as const)('$tool with $selected.type → $section', ({ tool, selected, section }) => {
    expect(selectionSection(tool, selected)).toBe(section);
  });

  it.each([
    { warnings: ['one'], ws: undefined, text: '1 panel could not be loaded.', tooltip: 'one' },
    { warnings: ['one', 'two'], ws: 'w', text: '2 panels could not be loaded.', tooltip: 'one\ntwo' },
    { warnings: [], ws: 'The manifest was repaired.', text: 'The manifest was repaired.', tooltip: 'The manifest was repaired.' },
  ])('warning note $text', ({ warnings, ws, text: shown, tooltip }) => {
    expect(warningNote(warnings, ws)).toEqual({ text: shown, tooltip });
  });
});

describe('the heading\'s status', () => {
  it.each([
    { said: '', shown: { text: 'Ready', failed: false } },
    { said: 'Card moved on canvas.', shown: { text: 'Ready', failed: false } },
    { said: CANVAS_TEXTS.elementNotSaved, shown: { text: CANVAS_TEXTS.elementNotSaved, failed: true } },
    { said: `${CANVAS_TEXTS.textChanges}\u200b`, shown: { text: CANVAS_TEXTS.textChanges, failed: true } },
    { said: PERSISTENCE_TEXTS.loadFailed, shown: { text: PERSISTENCE_TEXTS.loadFailed, failed: true } },
    { said: PERSISTENCE_TEXTS.undoFailed, shown: { text: PERSISTENCE_TEXTS.undoFailed, failed: true } },
    { said: CANVAS_TEXTS.readOnly, shown: { text: CANVAS_TEXTS.readOnly, failed: true } },
    { said: 'Media could not be added to the canvas.', shown: { text: 'Media could not be added to the canvas.', failed: true } },
    { said: 'Alpha is already on the canvas.', shown: { text: 'Ready', failed: false } },
  ])('"$said" shows $shown.text', ({ said, shown }) => expect(editorStatus(said)).toEqual(shown));
});

describe('the canvas menus', () => {
  const labels = (m: { label: string; items: { label: string; confirm?: string }[] }) => [m.label, ...m.items.map((i) => (i.confirm ? `${i.label} (${i.confirm})` : i.label))];

  it.each([
    { menu: canvasMenu({}), expected: ['Canvas', 'Select Tool', 'Card Tool', 'Arrow Tool', 'Text Tool'] },
    { menu: panelMenu('Alpha', {}), expected: ['Alpha', 'Focus Panel', 'Back to center', 'Card Tool', 'Arrow Tool', 'Text Tool', 'Rename Panel', 'Delete Panel (Alpha?)'] },
    { menu: elementMenu(card, 'x', {}), expected: ['Card', 'Select Card', 'Back to center', 'Text Tool', 'Delete Card (Delete this card?)'] },
    { menu: elementMenu(arrow, 'x', {}), expected: ['Arrow', 'Select Arrow', 'Back to center', 'Delete Arrow (Delete this arrow?)'] },
    { menu: elementMenu(text, 'Notes', {}), expected: ['Notes', 'Select Text', 'Edit Text', 'Back to center', 'Delete Text (Delete this text?)'] },
    { menu: elementMenu(media, 'a.png', {}), expected: ['a.png', 'View', 'Select Media', 'Back to center', 'Delete Media (Delete this media?)'] },
    { menu: contentsMenu({ kind: 'panel', label: 'Beta', placed: false }, {} as never), expected: ['Beta', 'Place on Canvas', 'Back to center', 'Rename Panel', 'Delete Panel (Delete Beta?)'] },
    { menu: contentsMenu({ kind: 'text', label: 'Notes', placed: false }, {} as never), expected: ['Notes', 'Focus on Canvas', 'Back to center', 'Edit Text', 'Delete Text (Delete this text?)'] },
  ])('$expected.0', ({ menu, expected }) => {
    expect(labels(menu)).toEqual(expected);
  });

  it('runs the chosen action', () => {
    const setTool = vi.fn();
    const remove = vi.fn();
    canvasMenu({ setTool }).items[1].action();
    panelMenu('Alpha', { remove }).items.at(-1)!.action();
    expect(setTool).toHaveBeenCalledWith('rectangle');
    expect(remove).toHaveBeenCalledOnce();
  });
});

describe('text blocks', () => {
  it.each([
    { name: 'in a panel', point: { x: 1100, y: 1100 }, expected: { x: 80, y: 34, width: 260, parentObjectId: 'p' } },
    { name: 'clamped in a narrow panel', point: { x: 1005, y: 1055 }, expected: { x: 0, y: 0, width: 260, parentObjectId: 'p' } },
    { name: 'on the world', point: { x: 10, y: 10 }, expected: { x: 0, y: 0 } },
    { name: 'clamped at the far world edge', point: { x: 47_990, y: 31_999 }, expected: { x: 47_740, y: 31_952 } },
  ])('created $name', ({ point, expected }) => {
    expect(textPlacementAt(point, [{ objectId: 'p', x: 1000, y: 1000, width: 360, height: 286 }])).toEqual(expected);
  });

  it.each([
    { rendered: 60, s: 1.25, zoom: 0.5, scroll: 20, height: 96 },
    { rendered: 10, s: 1, zoom: 1, scroll: 10, height: 48 },
    { rendered: 30, s: 1, zoom: 1, scroll: 80.2, height: 85 },
  ])('measured height $height', ({ rendered, s, zoom, scroll, height }) => {
    expect(measuredTextHeight(rendered, s, zoom, scroll)).toBe(height);
  });

  it('shows a held block as selected when its card is selected, and a panel element when its panel is', () => {
    const held: TextElement = { ...text, parentElementId: 'c' };
    const inPanel: CardElement = { ...card, id: 'd', parentObjectId: 'p' };
    const document = { elements: [card, held, inPanel], placements: [], version: 1 as const };
    expect(showsSelected(document, held, new Set(['c']), new Set())).toBe(true);
    expect(showsSelected(document, held, new Set(), new Set())).toBe(false);
    expect(showsSelected(document, inPanel, new Set(), new Set(['p']))).toBe(true);
  });
});
