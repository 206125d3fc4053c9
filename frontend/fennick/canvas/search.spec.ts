import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { panelTitleError } from '../frame/panelTitle.ts';
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';
import { SearchFlash, canvasSearch, queryMark } from './search.ts';

const object = (id: string, title: string): KnowledgeObject => ({ document: { elements: [], version: 1 }, id, title, type: 'Knowledge object' });
const card = (id: string, parentObjectId?: string) =>
  ({ fill: '#fff', height: 1, id, radius: 1, stroke: '#000', strokeWidth: 1, type: 'rectangle', width: 1, x: 0, y: 0, ...(parentObjectId ? { parentObjectId } : {}) }) as CanvasElement;
const doc = (elements: CanvasElement[]): CanvasDocument => ({ elements, placements: [], version: 1 });
const textOf = (html: string) => html.replace(/<[^>]*>/g, '');

describe('canvas search', () => {
  it('"card" lists matching panels before the cards, numbered in document order', () => {
    const objects = [object('p1', 'Flash card deck'), object('p2', 'Notes')];
    const { results, hint } = canvasSearch('  CARD ', objects, doc([card('a', 'p1'), card('b'), card('c')]), textOf);
    expect(results.map((r) => [r.key, r.label, r.subtitle])).toEqual([
      ['panel:p1', 'Flash card deck', 'Panel'],
      ['element:a', 'Card 1', 'Card · Panel'],
      ['element:b', 'Card 2', 'Card · Canvas'],
      ['element:c', 'Card 3', 'Card · Canvas'],
    ]);
    expect(hint).toBeNull();
  });

  it('stops at 50 results', () => {
    const objects = Array.from({ length: 60 }, (_, i) => object(`o${i}`, `Topic ${i}`));
    expect(canvasSearch('topic', objects, doc([]), textOf).results).toHaveLength(50);
  });

  it.each([
    { name: 'an empty query', query: '   ', hint: 'Type to search this canvas.' },
    { name: 'no match', query: 'zebra', hint: 'No matching canvas items.' },
  ])('$name gives the hint', ({ query, hint }) => {
    expect(canvasSearch(query, [object('p', 'Panel one')], doc([]), textOf)).toEqual({ results: [], hint });
  });

  it('searches text bodies, media types and arrow phrases, and labels them', () => {
    const elements = [
      { color: '#000', fontSize: 16, height: 48, html: '<b>Photosynthesis</b> needs light', id: 't', textAlign: 'left', type: 'text', width: 1, x: 0, y: 0, parentElementId: 'c' },
      { height: 1, id: 'm', kind: 'video', mediaId: 'abc-light', mimeType: 'video/mp4', name: '  ', size: 1, type: 'media', width: 1, x: 0, y: 0 },
      {
        controlPoints: [], endX: 1, endY: 1, headMode: 'end', height: 1, id: 'a', startX: 0, startY: 0, stroke: '#000', strokeWidth: 1, type: 'arrow', lineStyle: 'solid', width: 1, x: 0, y: 0,
        startAttachment: { offset: 0, side: 'top', elementId: 't', textRange: { endOffset: 1, height: 1, quote: `light ${'x'.repeat(80)}`, startOffset: 0, width: 1, x: 0, y: 0 } },
      },
    ] as CanvasElement[];
    const { results } = canvasSearch('light', [], doc(elements), textOf);
    expect(results.map((r) => [r.label, r.subtitle])).toEqual([
      ['Photosynthesis needs light', 'Text · Card'],
      ['Untitled media', 'video · Canvas'],
      ['Arrow', `Arrow · “light ${'x'.repeat(66)}…”`],
    ]);
    expect(canvasSearch('mp4', [], doc(elements), textOf).results.map((r) => r.id)).toEqual(['m']);
  });

  it.each([
    { text: 'The Big  Dog', query: 'big', mark: { start: 4, end: 7 } },
    { text: 'a big\n\tdog ran', query: 'big dog', mark: { start: 2, end: 10 } },
    { text: 'nothing here', query: 'cat', mark: null },
  ])('marks $query in $text', ({ text, query, mark }) => {
    expect(queryMark(text, query)).toEqual(mark);
  });
});

describe('search flash', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a second flash within 1,100 ms survives the first one\'s timer', () => {
    const shown: (string | null)[] = [];
    const flash = new SearchFlash((key) => shown.push(key));
    flash.flash('panel:a');
    vi.advanceTimersByTime(600);
    flash.flash('element:b');
    vi.advanceTimersByTime(600);
    expect(shown).toEqual(['panel:a', 'element:b']);
    vi.advanceTimersByTime(500);
    expect(shown).toEqual(['panel:a', 'element:b', null]);
  });
});

describe('panel title check', () => {
  it.each([
    ['   ', 'Enter a panel title.'],
    ['é'.repeat(100), null],
    ['é'.repeat(101), 'Panel titles must be 200 bytes or fewer.'],
    ['ü'.repeat(200), 'Panel titles must be 200 bytes or fewer.'],
    ['  Atlas  ', null],
  ])('%j → %j', (value, error) => {
    expect(panelTitleError(value)).toBe(error);
  });
});
