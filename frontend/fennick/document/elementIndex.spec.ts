import { describe, expect, it } from 'vitest';
import { cardLabel, showsSelected, withCardBox } from '../canvas/elementEdits.ts';
import type { PlacedPanel } from '../canvas/CanvasState.ts';
import { cardOf, panelEmptyHint } from '../canvas/views/stageModel.ts';
import { elementIndex } from './elementIndex.ts';
import type { CanvasDocument, CanvasElement, CardElement, TextElement } from './types.ts';

const card = (id: string, extra: Partial<CardElement> = {}): CardElement => ({ fill: '#fff', height: 90, id, radius: 10, stroke: '#000', strokeWidth: 2, type: 'rectangle', width: 140, x: 0, y: 0, ...extra });
const text = (id: string, extra: Partial<TextElement> = {}): TextElement => ({ color: '#000', fontSize: 16, height: 48, html: id, id, textAlign: 'left', type: 'text', width: 260, x: 0, y: 0, ...extra });
const panel: PlacedPanel = { objectId: 'p', x: 0, y: 0, width: 360, height: 286, object: { id: 'p', title: 'P', type: 'Knowledge object', document: { elements: [], version: 1 } } };
const doc = (elements: CanvasElement[]): CanvasDocument => ({ elements, placements: [], version: 1 });

/** The elements list behind a proxy that counts every call of one of its methods and every iteration. */
function counted(elements: CanvasElement[]): { list: CanvasElement[]; passes: () => number } {
  let passes = 0;
  const list = new Proxy(elements, {
    get(target, key, receiver) {
      const value = Reflect.get(target, key, receiver);
      if (typeof value === 'function' && key !== 'constructor') passes += 1;
      return value;
    },
  });
  return { list, passes: () => passes };
}

describe('lookups over one revision of a document', () => {
  it('answers every drawn element of a revision with one pass over the document, not one per element', () => {
    const elements: CanvasElement[] = [];
    for (let i = 0; i < 500; i += 1) elements.push(card(`c${i}`, { parentObjectId: 'p' }), text(`t${i}`, { parentElementId: `c${i}` }));
    const { list, passes } = counted(elements);
    const document = doc(list);
    const selected = new Set(['c7']);
    for (const element of elements) {
      cardLabel(document, element.id);
      cardOf(document, element);
      showsSelected(document, element, selected, new Set());
      withCardBox(document, element);
    }
    panelEmptyHint(document, 'select', panel);
    expect(passes()).toBeLessThanOrEqual(2);
    expect(showsSelected(document, elements[15], selected, new Set())).toBe(true);
    expect(showsSelected(document, elements[17], selected, new Set())).toBe(false);
  });

  it.each([
    { name: 'a card keeps its first label', elements: [card('c'), text('a', { parentElementId: 'c' }), text('b', { parentElementId: 'c' })], id: 'c', label: 'a', first: 'c' },
    { name: 'a repeated id finds its first element', elements: [text('x', { html: 'one' }), text('x', { html: 'two' })], id: 'x', label: undefined, first: 'one' },
  ])('$name, as a scan in document order would', ({ elements, id, label, first }) => {
    const index = elementIndex(doc(elements));
    expect(index.labelOf(id)?.id).toBe(label);
    const found = index.byId(id)!;
    expect(found.type === 'text' ? found.html : found.id).toBe(first);
  });

  it('sees the next revision of a document, and keeps the index of the one before', () => {
    const before = doc([card('c', { parentObjectId: 'p' })]);
    const after = { ...before, elements: [...before.elements, text('l', { parentElementId: 'c' })] };
    expect(cardLabel(before, 'c')).toBeUndefined();
    expect(cardLabel(after, 'c')?.id).toBe('l');
    expect(elementIndex(after)).toBe(elementIndex({ ...after }));
    expect(panelEmptyHint(doc([]), 'rectangle', panel)).toBe('Draw a card here');
    expect(panelEmptyHint(after, 'rectangle', panel)).toBeNull();
  });
});
