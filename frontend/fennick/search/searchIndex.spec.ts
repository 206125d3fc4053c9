import { describe, expect, it } from 'vitest';
import { canvasSearch } from '../canvas/search.ts';
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';
import { CanvasSearchIndex } from './searchIndex.ts';

const object = (id: string, title: string): KnowledgeObject => ({ document: { elements: [], version: 1 }, id, title, type: 'Knowledge object' });
const card = (id: string, extra: Record<string, unknown> = {}) =>
  ({ fill: '#fff', height: 1, id, radius: 1, stroke: '#000', strokeWidth: 1, type: 'rectangle', width: 1, x: 0, y: 0, ...extra }) as CanvasElement;
const text = (id: string, html: string, extra: Record<string, unknown> = {}) =>
  ({ color: '#000', fontSize: 16, height: 48, html, id, textAlign: 'left', type: 'text', width: 1, x: 0, y: 0, ...extra }) as CanvasElement;
const media = (id: string, name: string, extra: Record<string, unknown> = {}) =>
  ({ height: 1, id, kind: 'video', mediaId: `${id}-bytes`, mimeType: 'video/mp4', name, size: 1, type: 'media', width: 1, x: 0, y: 0, ...extra }) as CanvasElement;
const arrow = (id: string, quote?: string, extra: Record<string, unknown> = {}) =>
  ({
    controlPoints: [], endX: 1, endY: 1, headMode: 'end', height: 1, id, startX: 0, startY: 0, stroke: '#000', strokeWidth: 1, type: 'arrow', lineStyle: 'solid', width: 1, x: 0, y: 0,
    ...(quote === undefined ? {} : { startAttachment: { offset: 0, side: 'top', elementId: 't1', textRange: { endOffset: 1, height: 1, quote, startOffset: 0, width: 1, x: 0, y: 0 } } }),
    ...extra,
  }) as CanvasElement;
const doc = (elements: CanvasElement[]): CanvasDocument => ({ elements, placements: [], version: 1 });

// Counts the parses, so that a test can tell which blocks were read again.
function countingTextOf() {
  const parsed: string[] = [];
  const textOf = (html: string) => {
    parsed.push(html);
    return html.replace(/<[^>]*>/g, '');
  };
  return { parsed, textOf };
}

const objects = [object('p1', 'Flash card deck'), object('p2', '   '), object('p3', 'Σοφία notes')];
const elements = [
  card('c1', { parentObjectId: 'p1' }),
  text('t1', '<b>Photosynthesis</b>  needs LIGHT', { parentElementId: 'c1', parentObjectId: 'p1' }),
  text('t2', `${'long words '.repeat(10)}hidden tail`),
  card('c2'),
  media('m1', '  '),
  media('m2', 'Lecture.mp4', { parentObjectId: 'p3' }),
  arrow('a1', `light ${'x'.repeat(80)}`),
  arrow('a2', undefined, { parentObjectId: 'p1' }),
  card('c3'),
];

describe('canvas search index', () => {
  it.each([
    { query: 'card', expected: ['panel:p1', 'element:c1', 'element:t1', 'element:c2', 'element:c3'] },
    { query: '  LIGHT ', expected: ['element:t1', 'element:a1'] },
    { query: 'untitled', expected: ['panel:p2', 'element:m1'] },
    { query: 'hidden tail', expected: ['element:t2'] },
    { query: 'video/mp4', expected: ['element:m1', 'element:m2'] },
    { query: 'm2-bytes', expected: ['element:m2'] },
    { query: 'arrow · panel', expected: ['element:a2'] },
    { query: 'card 3', expected: ['element:c3'] },
    { query: 'knowledge object', expected: ['panel:p1', 'panel:p2', 'panel:p3'] },
    { query: 'ΣΟΦΊΑ', expected: ['panel:p3'] },
    { query: 'zebra', expected: [] },
    { query: '   ', expected: [] },
  ])('"$query" finds what the whole-document search finds', ({ query, expected }) => {
    const index = new CanvasSearchIndex(countingTextOf().textOf);
    index.update(objects, doc(elements));
    const outcome = index.search(query);
    expect(outcome.results.map((r) => r.key)).toEqual(expected);
    expect(outcome).toEqual(canvasSearch(query, objects, doc(elements), countingTextOf().textOf));
  });

  it('stops at 50 results, panels first', () => {
    const many = Array.from({ length: 30 }, (_, i) => object(`o${i}`, `Topic ${i}`));
    const blocks = Array.from({ length: 30 }, (_, i) => text(`t${i}`, `topic ${i}`));
    const index = new CanvasSearchIndex(countingTextOf().textOf);
    index.update(many, doc(blocks));
    const { results } = index.search('topic');
    expect(results).toHaveLength(50);
    expect(results.at(-1)?.key).toBe('element:t19');
  });

  it('reads a block once, and after a save only the block that changed', () => {
    const { parsed, textOf } = countingTextOf();
    const index = new CanvasSearchIndex(textOf);
    const first = doc(elements);
    index.update(objects, first);
    expect(parsed).toHaveLength(2);
    for (const query of ['a', 'ph', 'pho', 'phot']) index.search(query);
    index.update(objects, first);
    expect(parsed).toHaveLength(2);

    const typed = text('t2', '<i>glacier</i> melt');
    const saved = doc(elements.map((e) => (e.id === 't2' ? typed : e)));
    index.update(objects, saved);
    expect(parsed.slice(2)).toEqual(['<i>glacier</i> melt']);
    expect(index.search('glacier').results.map((r) => r.element)).toEqual([typed]);
    expect(index.search('hidden tail').results).toEqual([]);
  });

  it('made in a job that pauses, reads each block once and answers as an index made at once', () => {
    const { parsed, textOf } = countingTextOf();
    const many = doc(Array.from({ length: 1_000 }, (_, i) => (i % 2 ? card(`c${i}`) : text(`t${i}`, `<p>note ${i}</p>`))));
    const index = new CanvasSearchIndex(textOf);
    const job = index.prepare(objects, many);
    let pauses = 0;
    while (!job.next().done) pauses += 1;
    expect(pauses).toBeGreaterThan(2);
    expect(parsed).toHaveLength(500);
    index.update(objects, many);
    expect(parsed).toHaveLength(500);
    const direct = new CanvasSearchIndex((html) => html.replace(/<[^>]*>/g, ''));
    direct.update(objects, many);
    for (const query of ['note 1', 'card', '99', 'flash']) expect(index.search(query)).toEqual(direct.search(query));
  });

  it('finds matches in order across a large document, and a save there reads one block', () => {
    const { parsed, textOf } = countingTextOf();
    const blocks = Array.from({ length: 700 }, (_, i) => (i % 2 === 0 ? card(`c${i}`) : text(`t${i}`, `note ${i}`)));
    const index = new CanvasSearchIndex(textOf);
    index.update([], doc(blocks));
    expect(index.search('note 69').results.map((r) => r.id)).toEqual(['t69', 't691', 't693', 't695', 't697', 't699']);
    parsed.length = 0;
    const edited = blocks.map((e, i) => (i === 600 ? card('c600', { x: 9 }) : i === 601 ? text('t601', 'note 69 as well') : e));
    index.update([], doc(edited));
    expect(parsed).toEqual(['note 69 as well']);
    expect(index.search('note 69').results.map((r) => r.id)).toEqual(['t69', 't601', 't691', 't693', 't695', 't697', 't699']);
    expect(index.search('card 301').results.map((r) => r.element)).toEqual([edited[600]]);
    expect(index.search('note 601').results).toEqual([]);
  });

  it('a query holding the character between searched texts matches within one text only', () => {
    const index = new CanvasSearchIndex(countingTextOf().textOf);
    index.update([object('p', 'a\u0000b')], doc([card('c')]));
    expect(index.search('a\u0000b').results.map((r) => r.id)).toEqual(['p']);
    expect(index.search('b\u0000panel').results).toEqual([]);
  });

  it('numbers cards again when a card is added before them, and follows renamed panels', () => {
    const index = new CanvasSearchIndex(countingTextOf().textOf);
    index.update(objects, doc(elements));
    expect(index.search('card 3').results.map((r) => r.id)).toEqual(['c3']);
    const renamed = [object('p1', 'Glacier atlas'), objects[1], objects[2]];
    index.update(renamed, doc([card('c0'), ...elements]));
    expect(index.search('card').results.map((r) => [r.id, r.label])).toEqual([
      ['c0', 'Card 1'],
      ['c1', 'Card 2'],
      ['t1', 'Photosynthesis needs LIGHT'],
      ['c2', 'Card 3'],
      ['c3', 'Card 4'],
    ]);
    expect(index.search('glacier').results.map((r) => r.object)).toEqual([renamed[0]]);
  });
});
