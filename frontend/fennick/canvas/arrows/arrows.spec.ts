import { describe, expect, it } from 'vitest';
import type { ArrowElement, CanvasDocument, CanvasElement, CanvasPlacement, CardElement, TextElement } from '../../document/types.ts';
import { moveElements } from '../elementEdits.ts';
import { arrowFromDraft, connectsElsewhere, type ArrowDraft } from './arrowDrawing.ts';
import {
  ArrowGeometry,
  addControlPoint,
  arrowBounds,
  arrowPath,
  clampArrowWidth,
  curveSegments,
  followMovedTargets,
  removeControlPoint,
} from './arrowGeometry.ts';
import { anchorFromSelection, findPhrase, shortQuote } from './phrases.ts';

const card = (id: string, x: number, y: number, width = 100, height = 80, parentObjectId?: string): CardElement => ({
  fill: '#fff',
  height,
  id,
  radius: 8,
  stroke: '#000',
  strokeWidth: 1,
  type: 'rectangle',
  width,
  x,
  y,
  ...(parentObjectId === undefined ? {} : { parentObjectId }),
});

const text = (id: string, x: number, y: number, width = 200, height = 60): TextElement => ({
  color: '#000',
  fontSize: 16,
  height,
  html: 'The glacier carved the valley',
  id,
  textAlign: 'left',
  type: 'text',
  width,
  x,
  y,
});

const panel = (objectId: string, x: number, y: number, width = 400, height = 300): CanvasPlacement => ({ height, objectId, width, x, y });
const doc = (elements: CanvasElement[], placements: CanvasPlacement[] = []): CanvasDocument => ({ elements, placements, version: 1 });
const draft = (start: { x: number; y: number }, current: { x: number; y: number }, precise = false): ArrowDraft => ({ start, current, precise, source: null, byClick: false });
const draw = (d: CanvasDocument, a: ArrowDraft) => arrowFromDraft(new ArrowGeometry(d), a, 'arrow-1', '#397565');

describe('drawing an arrow', () => {
  it.each([
    ['10 units', 10, false],
    ['11.9 units', 11.9, false],
    ['12 units', 12, true],
  ])('a drag of %s creates an arrow: %s', (_name, length, made) => {
    const arrow = draw(doc([]), draft({ x: 1000, y: 1000 }, { x: 1000 + length, y: 1000 }));
    expect(arrow !== null).toBe(made);
    if (arrow) {
      expect(arrow.controlPoints).toEqual([{ x: 1000 + length / 2, y: 1000 }]);
      expect([arrow.strokeWidth, arrow.headMode, arrow.lineStyle, arrow.width, arrow.height]).toEqual([2.5, 'end', 'solid', 12, 1]);
      expect(arrow.parentObjectId).toBeUndefined();
    }
  });

  const target = card('c', 1000, 1000, 100, 80);
  it.each([
    ['20 units left of the left edge → side left', { x: 980, y: 1040 }, false, { side: 'left', offset: 0.5, elementId: 'c' }],
    ['30 units left → free', { x: 970, y: 1040 }, false, undefined],
    ['inside with Shift → point fractions', { x: 1025, y: 1060 }, true, { side: 'bottom', offset: 0.25, elementId: 'c', point: { x: 0.25, y: 0.75 } }],
    ['inside without Shift → nearest side', { x: 1090, y: 1040 }, false, { side: 'right', offset: 0.5, elementId: 'c' }],
  ])('releasing %s', (_name, end, precise, attachment) => {
    const arrow = draw(doc([target]), draft({ x: 700, y: 1040 }, end, precise))!;
    expect(arrow.endAttachment).toEqual(attachment);
    if (attachment && !precise) expect({ x: arrow.endX, y: arrow.endY }).toEqual(attachment.side === 'left' ? { x: 1000, y: 1040 } : { x: 1100, y: 1040 });
  });

  it('of two overlapping cards the smaller wins with Shift, the first in elements without', () => {
    const big = card('big', 1000, 1000, 300, 300);
    const small = card('small', 1050, 1050, 100, 100);
    const release = { x: 1100, y: 1100 };
    expect(draw(doc([big, small]), draft({ x: 600, y: 600 }, release, true))!.endAttachment?.elementId).toBe('small');
    expect(draw(doc([small, big]), draft({ x: 600, y: 600 }, release, true))!.endAttachment?.elementId).toBe('small');
    expect(draw(doc([big, small]), draft({ x: 600, y: 600 }, release, false))!.endAttachment?.elementId).toBe('big');
  });

  it('an arrow in a panel attaches only to its own panel elements, never to a panel', () => {
    const a = panel('A', 0, 0, 600, 400);
    const b = panel('B', 700, 0, 600, 400);
    // B's card lies 10 units right of A's edge in world units; A's own card is far away.
    const other = card('other', 0, 100, 100, 80, 'B');
    const own = card('own', 20, 20, 60, 40, 'A');
    const arrow = draw(doc([other, own], [a, b]), draft({ x: 300, y: 200 }, { x: 590, y: 200 }))!;
    expect(arrow.parentObjectId).toBe('A');
    expect(arrow.endAttachment).toBeUndefined();
    // The start is stored in A's content space.
    expect([arrow.startX, arrow.startY]).toEqual([300, 152]);
    // A world arrow next to panel B attaches to B.
    const world = draw(doc([], [b]), draft({ x: 2000, y: 200 }, { x: 1310, y: 200 }))!;
    expect(world.endAttachment).toEqual({ side: 'right', offset: 0.5, objectId: 'B' });
  });
});

describe('arrows follow moved targets', () => {
  const arrow: ArrowElement = {
    ...draw(doc([]), draft({ x: 500, y: 500 }, { x: 980, y: 540 }))!,
    endAttachment: { side: 'left', offset: 0.5, elementId: 'c' },
    controlPoints: [{ x: 700, y: 520 }, { x: 800, y: 530 }],
  };
  it('a moved card shifts the attached end and the control points, not the other end', () => {
    const before = doc([card('c', 1000, 1000), arrow]);
    const { document: after } = moveElements(before, ['c'], { x: 50, y: -20 });
    const moved = after.elements.find((e) => e.id === arrow.id) as ArrowElement;
    expect([moved.startX, moved.startY]).toEqual([500, 500]);
    expect([moved.endX, moved.endY]).toEqual([1030, 520]);
    expect(moved.controlPoints).toEqual([{ x: 750, y: 500 }, { x: 850, y: 510 }]);
  });

  it('an arrow inside a moved panel stays; a world arrow to that panel follows it', () => {
    const inner: ArrowElement = { ...arrow, id: 'inner', parentObjectId: 'P', endAttachment: { side: 'left', offset: 0.5, elementId: 'pc' } };
    const outer: ArrowElement = { ...arrow, id: 'outer', endAttachment: { side: 'left', offset: 0.5, objectId: 'P' } };
    const before = doc([card('pc', 10, 10, 50, 50, 'P'), inner, outer], [panel('P', 2000, 2000)]);
    const after = followMovedTargets(before, { ...before, placements: [panel('P', 2100, 1900)] });
    const get = (id: string) => after.elements.find((e) => e.id === id) as ArrowElement;
    expect(get('inner')).toBe(inner);
    expect([get('outer').endX, get('outer').endY]).toEqual([arrow.endX + 100, arrow.endY - 100]);
  });
});

describe('lookups shared by the geometries of one revision', () => {
  const arrow: ArrowElement = { ...draw(doc([]), draft({ x: 0, y: 0 }, { x: 400, y: 0 }))!, endAttachment: { side: 'left', offset: 0.5, elementId: 'c' } };

  it('one elements list, one lookup; the last of a repeated id wins as before', () => {
    const d = doc([card('c', 500, 500), card('c', 900, 100), arrow]);
    const [a, b] = [new ArrowGeometry(d), new ArrowGeometry(d, null, () => null)];
    expect(a.elements).toBe(b.elements);
    expect(a.points(arrow).at(-1)).toEqual({ x: 900, y: 140 });
  });

  it('an edit makes a new list, so a geometry of the edited document never sees the old boxes', () => {
    const before = doc([card('c', 500, 500), arrow]);
    expect(new ArrowGeometry(before).points(arrow).at(-1)).toEqual({ x: 500, y: 540 });
    const { document: after } = moveElements(before, ['c'], { x: 100, y: 0 });
    expect(new ArrowGeometry(after).points(arrow).at(-1)).toEqual({ x: 600, y: 540 });
  });
});

describe('control points and width', () => {
  const base = draw(doc([]), draft({ x: 0, y: 0 }, { x: 300, y: 0 }))!;
  it('+ inserts into the longer segment; − leaves one and then does nothing', () => {
    const bent: ArrowElement = { ...base, controlPoints: [{ x: 100, y: 0 }] };
    expect(addControlPoint(bent, { x: 0, y: 0 }, { x: 300, y: 0 })).toEqual([{ x: 100, y: 0 }, { x: 200, y: 0 }]);
    const early: ArrowElement = { ...base, controlPoints: [{ x: 250, y: 0 }] };
    expect(addControlPoint(early, { x: 0, y: 0 }, { x: 300, y: 0 })).toEqual([{ x: 125, y: 0 }, { x: 250, y: 0 }]);
    const two: ArrowElement = { ...base, controlPoints: [{ x: 100, y: 0 }, { x: 200, y: 0 }] };
    const one = removeControlPoint(two);
    expect(one).toEqual([{ x: 100, y: 0 }]);
    expect(removeControlPoint({ ...base, controlPoints: one! })).toBeNull();
    const full: ArrowElement = { ...base, controlPoints: Array.from({ length: 32 }, (_, i) => ({ x: i, y: 0 })) };
    expect(addControlPoint(full, { x: 0, y: 0 }, { x: 300, y: 0 })).toBeNull();
  });

  it.each([
    [0.5, 1],
    [7.25, 7.25],
    [20, 12],
    [Number.NaN, 2.5],
  ])('width %s → %s', (n, w) => expect(clampArrowWidth(n)).toBe(w));
});

describe('the curve', () => {
  it('three points: Catmull-Rom control points with the ends repeated', () => {
    const pts = [{ x: 0, y: 0 }, { x: 60, y: 60 }, { x: 120, y: 0 }];
    expect(curveSegments(pts)).toEqual([
      { c1: { x: 10, y: 10 }, c2: { x: 40, y: 60 }, to: { x: 60, y: 60 } },
      { c1: { x: 80, y: 60 }, c2: { x: 110, y: 10 }, to: { x: 120, y: 0 } },
    ]);
    expect(arrowPath(pts)).toBe('M 0 0 C 10 10 40 60 60 60 C 80 60 110 10 120 0');
    expect(arrowBounds(pts)).toEqual({ x: -14, y: -14, width: 148, height: 88 });
  });

  it('five points: inner segments use both neighbours', () => {
    const pts = [{ x: 0, y: 0 }, { x: 60, y: 0 }, { x: 120, y: 60 }, { x: 180, y: 0 }, { x: 240, y: 0 }];
    const s = curveSegments(pts);
    expect(s).toHaveLength(4);
    expect(s[1]).toEqual({ c1: { x: 80, y: 10 }, c2: { x: 100, y: 60 }, to: { x: 120, y: 60 } });
    expect(s[2]).toEqual({ c1: { x: 140, y: 60 }, c2: { x: 160, y: 10 }, to: { x: 180, y: 0 } });
    expect(s[3].c2).toEqual({ x: 230, y: 0 });
  });

  it('two points are a straight line', () => {
    expect(arrowPath([{ x: 1, y: 2 }, { x: 30, y: 40 }])).toBe('M 1 2 L 30 40');
  });
});

describe('explanation phrases', () => {
  const geometry = { rect: { x: 40, y: 10, width: 60, height: 22 }, blockWidth: 200, blockHeight: 60, scrollHeight: 60, fontSize: 16 };
  it('a selection trims white space, folds the quote and keeps the words', () => {
    const plain = 'The  glacier\ncarved the valley';
    const anchor = anchorFromSelection('t1', plain, 3, 19, geometry)!;
    expect([anchor.startOffset, anchor.endOffset, anchor.quote]).toEqual([5, 19, 'glacier carved']);
    expect(anchor.words?.map((w) => w.text)).toEqual(['glacier', 'carved']);
    expect([anchor.x, anchor.y, anchor.width, anchor.height]).toEqual([40, 10, 60, 22]);
  });

  it('a selection of spaces gives no anchor; without a rectangle the box is estimated', () => {
    expect(anchorFromSelection('t1', 'a    b', 1, 5, geometry)).toBeNull();
    const estimated = anchorFromSelection('t1', 'The glacier', 4, 11, { ...geometry, rect: null })!;
    expect(estimated.width).toBeCloseTo(7 * 16 * 0.56);
    expect(estimated.height).toBeCloseTo(16 * 1.42);
  });

  const original = 'The glacier carved the valley';
  const anchor = anchorFromSelection('t1', original, 4, 18, geometry)!;
  it.each([
    ['unchanged', original, 'glacier carved'],
    ['moved by ten characters', `Long ago, ${original}`, 'glacier carved'],
    ['with a second copy further away', `${original} ${'x'.repeat(40)} glacier carved`, null],
    ['a word inserted: found by its words', 'The glacier slowly carved the valley', 'glacier slowly carved'],
    ['white space changed', 'The glacier   carved the valley', 'glacier   carved'],
  ])('the phrase %s is found', (_name, now, found) => {
    const at = findPhrase(now, anchor)!;
    expect(at).not.toBeNull();
    if (found !== null) expect(now.slice(at.start, at.end)).toBe(found);
    else expect(at.start).toBe(4);
  });

  it('a phrase whose words are all gone falls back to the stored box', () => {
    expect(findPhrase('Nothing of it is left', anchor)).toBeNull();
    const block = { ...text('t1', 100, 100), html: 'Nothing of it is left' };
    const phraseArrow: ArrowElement = {
      ...draw(doc([]), draft({ x: 0, y: 0 }, { x: 50, y: 0 }))!,
      startAttachment: { side: 'right', offset: 0.5, elementId: 't1', textRange: anchor },
    };
    // Without a measurement the stored box is the only line box: right side, middle.
    expect(new ArrowGeometry(doc([block, phraseArrow])).resolveEnd(phraseArrow, 'start')).toEqual({ x: 100 + 40 + 60, y: 100 + 10 + 11 });
  });

  it('a click connects only when the end lands on something other than the phrase block', () => {
    const source = { anchor, elementId: 't1' };
    const block = text('t1', 1000, 1000);
    const other = card('c', 1400, 1000);
    const geometry = new ArrowGeometry(doc([block, other]));
    const make = (to: { x: number; y: number }) => arrowFromDraft(geometry, { start: to, current: to, precise: false, source, byClick: true }, 'a', '#000');
    const toCard = arrowFromDraft(geometry, { start: { x: 1100, y: 1020 }, current: { x: 1450, y: 1040 }, precise: false, source, byClick: true }, 'a', '#000')!;
    expect(toCard.startAttachment?.textRange).toBe(anchor);
    expect(toCard.startAttachment?.side).toBe('right');
    expect(connectsElsewhere(toCard, source)).toBe(true);
    const empty = arrowFromDraft(geometry, { start: { x: 1100, y: 1020 }, current: { x: 3000, y: 3000 }, precise: false, source, byClick: true }, 'a', '#000')!;
    expect(connectsElsewhere(empty, source)).toBe(false);
    const ownBlock = arrowFromDraft(geometry, { start: { x: 1100, y: 1020 }, current: { x: 1190, y: 1055 }, precise: false, source, byClick: true }, 'a', '#000')!;
    expect(connectsElsewhere(ownBlock, source)).toBe(false);
    expect(make({ x: 5, y: 5 })).toBeNull();
  });

  it.each([
    ['a'.repeat(52), 'a'.repeat(52)],
    ['b'.repeat(53), `${'b'.repeat(49)}…`],
  ])('a quote of %#: cut over 52 characters', (quote, shown) => expect(shortQuote(quote)).toBe(shown));
});
