import { describe, expect, it } from 'vitest';
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';
import { finish } from '../../lib/slicedWork.ts';
import { ContentsRows, isRowSelected } from './contentsRows.ts';
import { contentsNodes, contentsTree, type ContentsNode } from './contentsTree.ts';

const object = (id: string, title = id): KnowledgeObject => ({ document: { elements: [], version: 1 }, id, title, type: 'Knowledge object' });
const card = (id: string, extra: Record<string, unknown> = {}) =>
  ({ fill: '#fff', height: 90, id, radius: 10, stroke: '#000', strokeWidth: 2, type: 'rectangle', width: 140, x: 0, y: 0, ...extra }) as CanvasElement;
const text = (id: string, html: string, extra: Record<string, unknown> = {}) =>
  ({ color: '#25332d', fontSize: 16, height: 48, html, id, textAlign: 'left', type: 'text', width: 260, x: 0, y: 0, ...extra }) as CanvasElement;
const arrow = (id: string, extra: Record<string, unknown> = {}) =>
  ({ controlPoints: [], endX: 1, endY: 1, headMode: 'end', height: 1, id, startX: 0, startY: 0, stroke: '#000', strokeWidth: 2, type: 'arrow', lineStyle: 'solid', width: 1, x: 0, y: 0, ...extra }) as CanvasElement;
const media = (id: string, extra: Record<string, unknown> = {}) =>
  ({ height: 1, id, kind: 'image', mediaId: id, mimeType: 'image/png', name: 'photo.png', size: 1, type: 'media', width: 1, x: 0, y: 0, ...extra }) as CanvasElement;

const doc = (elements: CanvasElement[], placed: string[] = []): CanvasDocument => ({
  elements,
  placements: placed.map((objectId) => ({ height: 286, objectId, width: 360, x: 0, y: 0 })),
  version: 1,
});
const textOf = (html: string) => html.replace(/<[^>]*>/g, '');

function flatten(nodes: ContentsNode[]): string[] {
  return nodes.flatMap((n) => [`${'  '.repeat(n.depth)}${n.key} | ${n.label} | ${n.subtitle}`, ...flatten(n.children)]);
}

function tree(objects: KnowledgeObject[], elements: CanvasElement[], placed: string[] = []): string[] {
  return flatten(contentsTree(contentsNodes({ objects, document: doc(elements, placed), textOf })));
}

describe('Contents tree', () => {
  it.each([
    {
      name: 'two cards naming each other as holders are both roots',
      objects: [],
      elements: [card('a', { parentElementId: 'b' }), card('b', { parentElementId: 'a' })],
      expected: ['card:a | Card 1 | Card · Canvas', 'card:b | Card 2 | Card · Canvas'],
    },
    {
      name: 'a duplicate id and kind appears once',
      objects: [],
      elements: [card('a'), card('a')],
      expected: ['card:a | Card 1 | Card · Canvas'],
    },
    {
      name: 'an arrow from a card in a panel sits under that card',
      objects: [object('p', 'Physics')],
      elements: [card('c', { parentObjectId: 'p' }), arrow('x', { parentObjectId: 'p', startAttachment: { offset: 0, side: 'top', elementId: 'c' } })],
      expected: ['panel:p | Physics | Panel', '  card:c | Card 1 | Card · Panel', '    arrow:x | Arrow | Arrow · Card'],
    },
    {
      name: 'an arrow naming another workspace\'s object without parentObjectId is a root on the canvas',
      objects: [object('p')],
      elements: [arrow('x', { startAttachment: { offset: 0, side: 'top', objectId: 'elsewhere' } })],
      expected: ['panel:p | p | Panel', 'arrow:x | Arrow | Arrow · Canvas'],
    },
    {
      name: 'an arrow attached to itself or to an arrow falls back to its panel',
      objects: [object('p')],
      elements: [arrow('y'), arrow('x', { parentObjectId: 'p', startAttachment: { offset: 0, side: 'top', elementId: 'y' } })],
      expected: ['panel:p | p | Panel', '  arrow:x | Arrow | Arrow · Panel', 'arrow:y | Arrow | Arrow · Canvas'],
    },
    {
      name: 'text and media held by a card, a panel text, and a child listed before its holder',
      objects: [object('p')],
      elements: [text('t', '<b>Hello</b>   world', { parentElementId: 'c', parentObjectId: 'p' }), card('c', { parentObjectId: 'p' }), media('m', { parentObjectId: 'p' }), text('e', ' ')],
      expected: [
        'panel:p | p | Panel',
        '  card:c | Card 1 | Card · Panel',
        '    text:t | Hello world | Text · Card',
        '  media:m | photo.png | image · Panel',
        'text:e | Untitled text | Text · Canvas',
      ],
    },
  ])('$name', ({ objects, elements, expected }) => {
    expect(tree(objects, elements)).toEqual(expected);
  });

  it('names rows for assistive technology; the third card is Card 3 even when the first two are in panels', () => {
    const nodes = contentsNodes({
      objects: [object('p', 'Placed'), object('q', 'Loose')],
      document: doc([card('a', { parentObjectId: 'p' }), card('b', { parentObjectId: 'q' }), card('c'), text('t', 'Note')], ['p']),
      textOf,
      isPanelSelected: (id) => id === 'q',
    });
    expect(nodes.map((n) => n.accessibleName)).toEqual([
      'Focus Placed on canvas',
      'Place Loose on canvas',
      'Focus Card 1 on canvas',
      'Focus Card 2 on canvas',
      'Focus Card 3 on canvas',
      'Focus text: Note',
    ]);
    expect(nodes.map((n) => [n.placed, n.selected])).toEqual([
      [true, false], [false, true], [false, false], [false, false], [false, false], [false, false],
    ]);
  });
});

describe('Contents rows across saves', () => {
  const objects = [object('p', 'Physics'), object('q', 'Chemistry')];
  const start = doc([card('c', { parentObjectId: 'p' }), text('t', '<b>Hello</b> world', { parentElementId: 'c', parentObjectId: 'p' }), media('m'), arrow('a', { startAttachment: { offset: 0, side: 'top', elementId: 'c' } })], ['p']);
  const edit = (d: CanvasDocument, id: string, extra: Record<string, unknown>): CanvasDocument => ({
    ...d,
    elements: d.elements.map((e) => (e.id === id ? ({ ...e, ...extra } as CanvasElement) : e)),
  });

  it.each([
    { name: 'a text block restyled', kept: true, next: () => ({ objects, document: edit(start, 't', { html: '<i>Hello</i>  <u>world</u>', fontSize: 20 }) }) },
    { name: 'a text block moved and resized', kept: true, next: () => ({ objects, document: edit(start, 't', { x: 40, y: 90, width: 300 }) }) },
    { name: 'a card recoloured and an arrow bent', kept: true, next: () => ({ objects, document: edit(edit(start, 'c', { fill: '#f00' }), 'a', { endX: 90 }) }) },
    { name: 'a panel placed elsewhere', kept: true, next: () => ({ objects, document: { ...start, placements: [{ height: 1, objectId: 'p', width: 1, x: 500, y: 9 }] } }) },
    { name: 'a text block\'s words', kept: true, relabelled: true, next: () => ({ objects, document: edit(start, 't', { html: '<b>Hello</b> there' }) }) },
    { name: 'a panel renamed', kept: false, next: () => ({ objects: [object('p', 'Physics II'), objects[1]], document: start }) },
    { name: 'a panel placed', kept: false, next: () => ({ objects, document: { ...start, placements: [...start.placements, { height: 1, objectId: 'q', width: 1, x: 0, y: 0 }] } }) },
    { name: 'a text block taken out of its card', kept: false, patched: true, next: () => ({ objects, document: edit(start, 't', { parentElementId: undefined }) }) },
    { name: 'an arrow attached elsewhere', kept: false, patched: true, next: () => ({ objects, document: edit(start, 'a', { startAttachment: { offset: 0, side: 'top', objectId: 'q' } }) }) },
    { name: 'a media file renamed', kept: false, patched: true, next: () => ({ objects, document: edit(start, 'm', { name: 'other.png' }) }) },
    { name: 'two elements swapped in order', kept: false, patched: true, next: () => ({ objects, document: { ...start, elements: [start.elements[0], start.elements[1], start.elements[3], start.elements[2]] } }) },
    { name: 'an element added', kept: false, patched: true, next: () => ({ objects, document: { ...start, elements: [...start.elements, card('d')] } }) },
    { name: 'a panel record replaced, title the same', kept: true, next: () => ({ objects: [object('p', 'Physics'), objects[1]], document: start }) },
    { name: 'a text block\'s words and another moved into a panel', kept: false, patched: true, next: () => ({ objects, document: edit(edit(start, 't', { html: 'Bye' }), 'm', { parentObjectId: 'q' }) }) },
  ])('$name: rows kept is $kept', ({ kept, patched = false, relabelled = false, next }) => {
    const rows = new ContentsRows(textOf);
    const before = rows.tree(objects, start);
    const revision = rows.revision;
    const changed = next();
    expect(rows.wholeBuild(changed.objects, changed.document)).toBe(!kept && !patched);
    const after = rows.tree(changed.objects, changed.document);
    expect(after === before).toBe(kept);
    expect(rows.revision > revision).toBe((kept && relabelled) || patched);
    const fresh = contentsTree(contentsNodes({ ...changed, textOf }));
    expect(flatten(after)).toEqual(flatten(fresh));
    const names = (nodes: ContentsNode[]): string[] => nodes.flatMap((n) => [n.accessibleName, ...names(n.children)]);
    expect(names(after)).toEqual(names(fresh));
    // Kept rows act on what is there now, not on what was there when they were built.
    const byId = new Map(changed.document.elements.map((e) => [e.id, e]));
    const all = (nodes: ContentsNode[]): ContentsNode[] => nodes.flatMap((n) => [n, ...all(n.children)]);
    for (const node of all(after)) {
      if (node.kind === 'panel') expect(node.object).toBe(changed.objects.find((o) => o.id === node.id));
      else expect(node.element).toBe(byId.get(node.id));
    }
  });

  it('a second block with a row\'s key changes nothing when typed in; the first changes the row', () => {
    const rows = new ContentsRows(textOf);
    const twins = doc([text('t', 'First'), text('t', 'Second')]);
    const roots = rows.tree([], twins);
    rows.tree([], { ...twins, elements: [twins.elements[0], text('t', 'Second, typed')] });
    expect(flatten(roots)).toEqual(['text:t | First | Text · Canvas']);
    const typed = text('t', 'First, typed');
    expect(rows.tree([], { ...twins, elements: [typed, text('t', 'Second')] })).toBe(roots);
    expect(flatten(roots)).toEqual(['text:t | First, typed | Text · Canvas']);
    expect(roots[0].element).toBe(typed);
  });

  it('marks a selected row without building the rows again', () => {
    const rows = new ContentsRows(textOf);
    const roots = rows.tree(objects, start);
    const selected = new Set(['t']);
    const marked = (nodes: ContentsNode[]): string[] =>
      nodes.flatMap((n) => [...(isRowSelected(n, (id) => id === 'q', (e) => selected.has(e.id)) ? [n.key] : []), ...marked(n.children)]);
    expect(marked(roots)).toEqual(['text:t', 'panel:q']);
    selected.clear();
    expect(rows.tree(objects, start)).toBe(roots);
    expect(marked(roots)).toEqual(['panel:q']);
  });

  describe('a whole build run in slices', () => {
    const many = doc([...Array.from({ length: 900 }, (_, i) => card(`c${i}`, { parentObjectId: i % 2 ? 'p' : undefined })), text('t', 'Hello', { parentElementId: 'c0' })], ['p']);

    it('pauses on the way, and the tree then answers from it as a build at once would', () => {
      const rows = new ContentsRows(textOf);
      expect(rows.wholeBuild(objects, many)).toBe(true);
      const job = rows.prepare(objects, many);
      let pauses = 0;
      while (!job.next().done) pauses += 1;
      expect(pauses).toBeGreaterThan(2);
      expect(rows.wholeBuild(objects, many)).toBe(false);
      const roots = rows.tree(objects, many);
      expect(flatten(roots)).toEqual(flatten(contentsTree(contentsNodes({ objects, document: many, textOf }))));
      // Typing in the block then changes its row in place, as after any build.
      const typed = edit(many, 't', { html: 'Hello there' });
      expect(rows.tree(objects, typed)).toBe(roots);
    });

    it('changes nothing when a later document was built meanwhile', () => {
      const rows = new ContentsRows(textOf);
      const job = rows.prepare(objects, many);
      job.next();
      const later = { ...many, elements: [...many.elements, card('late')] };
      const roots = rows.tree(objects, later);
      finish(job);
      expect(rows.tree(objects, later)).toBe(roots);
      expect(flatten(roots)).toContain('card:late | Card 901 | Card · Canvas');
    });
  });
});

describe('Contents rows patched for a save that adds, removes, reorders or moves elements', () => {
  const objects = [object('p', 'Physics'), object('q', 'Chemistry')];
  const base = doc(
    [
      card('c1', { parentObjectId: 'p' }),
      text('t1', 'Held', { parentElementId: 'c1', parentObjectId: 'p' }),
      card('c2'),
      arrow('a1', { startAttachment: { offset: 0, side: 'top', elementId: 'c2' } }),
      media('m1', { parentObjectId: 'q' }),
      text('t2', 'Loose'),
      card('c3', { parentObjectId: 'p' }),
      arrow('a2', { parentObjectId: 'p', startAttachment: { offset: 0, side: 'top', elementId: 'c3' } }),
    ],
    ['p'],
  );
  type Edit = (elements: readonly CanvasElement[]) => CanvasElement[];
  const replace = (id: string, extra: Record<string, unknown>): Edit => (list) => list.map((e) => (e.id === id ? ({ ...e, ...extra } as CanvasElement) : e));
  const without = (...ids: string[]): Edit => (list) => list.filter((e) => !ids.includes(e.id));
  const toEnd = (id: string): Edit => (list) => [...list.filter((e) => e.id !== id), list.find((e) => e.id === id)!];
  const append = (...added: CanvasElement[]): Edit => (list) => [...list, ...added];
  const prepend = (...added: CanvasElement[]): Edit => (list) => [...added, ...list];

  // Each step is one save; `whole` says whether it builds the tree again (undefined: not asked).
  it.each<{ name: string; steps: { edit: Edit; whole?: boolean }[] }>([
    { name: 'a card added at the end', steps: [{ edit: append(card('c4')), whole: false }] },
    { name: 'a card added first renumbers every card', steps: [{ edit: prepend(card('c0', { parentObjectId: 'q' })), whole: false }] },
    { name: 'a loose text block removed', steps: [{ edit: without('t2'), whole: false }] },
    { name: 'a held text block removed', steps: [{ edit: without('t1'), whole: false }] },
    { name: 'a card removed with the text it holds', steps: [{ edit: without('c1', 't1'), whole: false }] },
    { name: 'a card brought to the front (moved to the end)', steps: [{ edit: toEnd('c2'), whole: false }] },
    { name: 'a loose text moved into a card', steps: [{ edit: replace('t2', { parentElementId: 'c2' }), whole: false }] },
    { name: 'a card moved into another panel, its arrow still under it', steps: [{ edit: replace('c3', { parentObjectId: 'q' }), whole: false }] },
    { name: 'an arrow attached to another card', steps: [{ edit: replace('a1', { startAttachment: { offset: 0, side: 'top', elementId: 'c1' } }), whole: false }] },
    { name: 'a held text taken out to the canvas', steps: [{ edit: replace('t1', { parentElementId: undefined, parentObjectId: undefined }), whole: false }] },
    { name: 'a card removed while the text it holds stays', steps: [{ edit: without('c1'), whole: true }] },
    { name: 'a card removed while an arrow starts at it', steps: [{ edit: without('c2'), whole: true }] },
    { name: 'a card replaced by a text block of its id', steps: [{ edit: replace('c2', { type: 'text', html: 'Now text', color: '#000', fontSize: 16, textAlign: 'left' }), whole: true }] },
    { name: 'an element given an id already in use', steps: [{ edit: append(card('c2')), whole: true }] },
    { name: 'more elements added than a patch takes', steps: [{ edit: append(...Array.from({ length: 65 }, (_, i) => card(`n${i}`))), whole: true }] },
    { name: 'two cards made to hold each other', steps: [{ edit: (list) => replace('c3', { parentElementId: 'c2' })(replace('c2', { parentElementId: 'c3' })(list)) }] },
    {
      name: 'a run of saves: added, typed in, moved, brought to the front, removed, undone',
      steps: [
        { edit: append(text('t3', 'Fresh')), whole: false },
        { edit: replace('t3', { html: 'Fresh words' }), whole: false },
        { edit: replace('t3', { parentElementId: 'c3', parentObjectId: 'p' }), whole: false },
        { edit: toEnd('c1'), whole: false },
        { edit: without('t3'), whole: false },
        { edit: append(text('t3', 'Fresh words', { parentElementId: 'c3', parentObjectId: 'p' })), whole: false },
        { edit: prepend(card('c0')), whole: false },
      ],
    },
  ])('$name: the same tree as a whole build', ({ steps }) => {
    const rows = new ContentsRows(textOf);
    let document = base;
    rows.tree(objects, document);
    for (const { edit, whole } of steps) {
      document = { ...document, elements: edit(document.elements) };
      if (whole !== undefined) expect(rows.wholeBuild(objects, document)).toBe(whole);
      const after = rows.tree(objects, document);
      const fresh = contentsTree(contentsNodes({ objects, document, textOf }));
      expect(flatten(after)).toEqual(flatten(fresh));
      const details = (nodes: ContentsNode[]): string[] => nodes.flatMap((n) => [`${n.key} ${n.accessibleName} ${n.parentKey}`, ...details(n.children)]);
      expect(details(after)).toEqual(details(fresh));
      const all = (nodes: ContentsNode[]): ContentsNode[] => nodes.flatMap((n) => [n, ...all(n.children)]);
      // Of two with one id, the first owns the row.
      const byId = new Map([...document.elements].reverse().map((e) => [e.id, e]));
      for (const node of all(after)) if (node.kind !== 'panel') expect(node.element).toBe(byId.get(node.id));
    }
  });
});
