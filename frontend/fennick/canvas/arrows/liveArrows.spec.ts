import { describe, expect, it, vi } from 'vitest';
import type { ArrowAttachment, ArrowElement, CanvasDocument, CanvasElement, CanvasPlacement, CardElement } from '../../document/types.ts';
import { ArrowGeometry, arrowPath, livePoints } from './arrowGeometry.ts';
import { ArrowAttachments, LiveArrows, liveStrokes } from './liveArrows.ts';
import { liveShift } from './liveShift.ts';
import type { CanvasInteraction } from '../canvasHost.ts';

const card = (id: string, x: number, y: number, parentObjectId?: string): CardElement => ({
  fill: '#fff',
  height: 80,
  id,
  radius: 8,
  stroke: '#000',
  strokeWidth: 1,
  type: 'rectangle',
  width: 100,
  x,
  y,
  ...(parentObjectId === undefined ? {} : { parentObjectId }),
});

const arrow = (id: string, end: ArrowAttachment, extra: Partial<ArrowElement> = {}): ArrowElement => ({
  type: 'arrow',
  id,
  controlPoints: [{ x: 50, y: 50 }],
  startX: 0,
  startY: 0,
  endX: 100,
  endY: 100,
  headMode: 'end',
  lineStyle: 'solid',
  stroke: '#000',
  strokeWidth: 2.5,
  x: 0,
  y: 0,
  width: 100,
  height: 100,
  endAttachment: end,
  ...extra,
});

const panel = (objectId: string, x: number, y: number): CanvasPlacement => ({ objectId, x, y, width: 400, height: 300 });

// Cards A and B on the world, card C in panel P, an arrow to each, one to the panel itself,
// one drawn inside the panel to card B outside it, and one held by nothing.
const elements: CanvasElement[] = [
  card('A', 1000, 1000),
  card('B', 2000, 1000),
  card('C', 20, 20, 'P'),
  arrow('to-A', { elementId: 'A', side: 'left', offset: 0.5 }),
  arrow('to-A-too', { elementId: 'A', side: 'top', offset: 0.2 }),
  arrow('to-B', { elementId: 'B', side: 'left', offset: 0.5 }),
  arrow('to-C', { elementId: 'C', objectId: 'P', side: 'right', offset: 0.5 }),
  arrow('to-P', { objectId: 'P', side: 'bottom', offset: 0.5 }),
  { ...arrow('in-P', { elementId: 'B', side: 'top', offset: 0.5 }), parentObjectId: 'P' },
  { ...arrow('free', { elementId: 'gone', side: 'left', offset: 0 }) },
];
const document: CanvasDocument = { elements, placements: [panel('P', 3000, 3000)], version: 1 };
const arrows = elements.filter((e): e is ArrowElement => e.type === 'arrow');

const IDLE: CanvasInteraction = { panelDrag: null, elementDrag: null, cardDraw: null, resize: null };
const elementDrag = (ids: string[]): CanvasInteraction => ({
  ...IDLE,
  elementDrag: { pressedId: ids[0], ids, startWorld: { x: 0, y: 0 }, delta: { x: 40, y: -25 }, additive: false, wasSelected: true, moved: true },
});
const panelDrag = (objectId: string): CanvasInteraction =>
  ({ ...IDLE, panelDrag: { started: true, delta: { x: -60, y: 35 }, members: [{ objectId }] } }) as unknown as CanvasInteraction;

describe('a live drag redraws only the arrows attached to what moves', () => {
  it.each([
    { name: 'one card', interaction: elementDrag(['A']), moving: ['A'], redrawn: ['to-A', 'to-A-too'] },
    { name: 'two cards', interaction: elementDrag(['A', 'B']), moving: ['A', 'B'], redrawn: ['to-A', 'to-A-too', 'to-B', 'in-P'] },
    { name: 'a card no arrow touches', interaction: elementDrag(['D']), moving: ['D'], redrawn: [] },
    { name: 'a card inside a panel', interaction: elementDrag(['C']), moving: ['C'], redrawn: ['to-C'] },
    { name: 'a panel', interaction: panelDrag('P'), moving: [], redrawn: ['to-C', 'to-P', 'in-P'] },
  ])('$name', ({ interaction, moving, redrawn }) => {
    const move = liveShift(interaction, new Set(moving));
    if (!move) throw new Error('no live move');
    const still = new ArrowGeometry(document);
    const live = new ArrowGeometry(document, null, move.shift);
    const resolved = vi.spyOn(live, 'points');
    const pass = new LiveArrows(new ArrowAttachments(document), move, live, still);

    // Each moved arrow is resolved once; no other arrow is looked at.
    expect(resolved.mock.calls.map(([a]) => a.id).sort()).toEqual([...redrawn].sort());
    expect(pass.size).toBe(redrawn.length);
    for (const a of arrows) {
      // What the pass hands over is what resolving every arrow live would draw.
      const everyArrow = livePoints(a, live, still);
      if (redrawn.includes(a.id)) {
        expect(pass.points(a)).toEqual(everyArrow);
        expect(pass.points(a)).not.toEqual(still.points(a));
      } else {
        expect(pass.points(a)).toBeNull();
        expect(everyArrow).toEqual(still.points(a));
      }
    }
  });

  it('an arrow shown as a handle drag has it is resolved from that copy', () => {
    const move = liveShift(elementDrag(['A']), new Set(['A']))!;
    const still = new ArrowGeometry(document);
    const live = new ArrowGeometry(document, null, move.shift);
    const pass = new LiveArrows(new ArrowAttachments(document), move, live, still);
    const copy = { ...arrows[0], controlPoints: [{ x: 500, y: 500 }] };
    expect(pass.points(copy)).toEqual(livePoints(copy, live, still));
  });
});

describe('the moved arrows are drawn together', () => {
  it('one line and one head path per look, resting arrows left out', () => {
    const looks: CanvasElement[] = [
      card('A', 1000, 1000),
      card('B', 2000, 1000),
      arrow('plain-1', { elementId: 'A', side: 'left', offset: 0.5 }),
      arrow('plain-2', { elementId: 'A', side: 'top', offset: 0.5 }, { headMode: 'both' }),
      arrow('dashed', { elementId: 'A', side: 'right', offset: 0.5 }, { lineStyle: 'dashed' }),
      arrow('no-head', { elementId: 'A', side: 'bottom', offset: 0.5 }, { headMode: 'none', stroke: '#f00' }),
      arrow('resting', { elementId: 'B', side: 'left', offset: 0.5 }),
    ];
    const d: CanvasDocument = { elements: looks, placements: [], version: 1 };
    const move = liveShift(elementDrag(['A']), new Set(['A']))!;
    const still = new ArrowGeometry(d);
    const live = new ArrowGeometry(d, null, move.shift);
    const pass = new LiveArrows(new ArrowAttachments(d), move, live, still);
    const list = looks.filter((e): e is ArrowElement => e.type === 'arrow');
    const strokes = liveStrokes(list, pass, (a) => a.stroke);
    const byId = new Map(list.map((a) => [a.id, a]));
    const line = (...ids: string[]) => ids.map((id) => arrowPath(pass.points(byId.get(id)!)!)).join(' ');
    const heads = (s: string) => s.split('M').length - 1;
    expect(strokes.map((s) => [s.stroke, s.strokeWidth, s.dashes, s.line, heads(s.heads)])).toEqual([
      ['#000', 2.5, undefined, line('plain-1', 'plain-2'), 3],
      ['#000', 2.5, '14 9', line('dashed'), 1],
      ['#f00', 2.5, undefined, line('no-head'), 0],
    ]);
  });
});
