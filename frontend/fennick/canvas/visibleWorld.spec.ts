import { describe, expect, it } from 'vitest';
import type { ArrowElement, CanvasElement, CardElement, TextElement } from '../document/types.ts';
import { ArrowGeometry } from './arrows/arrowGeometry.ts';
import {
  arrowBounds,
  arrowCrosses,
  drawnItems,
  FAR_MARGIN_PX,
  layersOf,
  NEAR_MARGIN_PX,
  NO_WINDOW,
  nextWindow,
  overlaps,
  viewRect,
  windowAfter,
  WorldIndex,
  WorldIndexCache,
  type WindowedPanel,
  type WorldRect,
} from './visibleWorld.ts';

const card = (id: string, x: number, y: number, more: Partial<CardElement> = {}): CardElement => ({
  type: 'rectangle',
  id,
  fill: '#fff',
  stroke: '#000',
  radius: 10,
  strokeWidth: 2,
  x,
  y,
  width: 100,
  height: 50,
  ...more,
});
const text = (id: string, x: number, y: number, more: Partial<TextElement> = {}): TextElement => ({
  type: 'text',
  id,
  color: '#000',
  fontSize: 16,
  textAlign: 'left',
  html: 'a',
  x,
  y,
  width: 200,
  height: 48,
  ...more,
});
const arrow = (id: string, from: [number, number], to: [number, number], more: Partial<ArrowElement> = {}): ArrowElement => ({
  type: 'arrow',
  id,
  controlPoints: [],
  startX: from[0],
  startY: from[1],
  endX: to[0],
  endY: to[1],
  headMode: 'end',
  lineStyle: 'solid',
  stroke: '#000',
  strokeWidth: 2.5,
  x: Math.min(from[0], to[0]),
  y: Math.min(from[1], to[1]),
  width: Math.abs(to[0] - from[0]),
  height: Math.abs(to[1] - from[1]),
  ...more,
});

// The window used by the selection cases: world x 1,000 to 2,000, y 1,000 to 1,600.
const WINDOW: WorldRect = { left: 1_000, top: 1_000, right: 2_000, bottom: 1_600 };

function drawn(elements: CanvasElement[], panels: WindowedPanel[] = [], keep: string[] = [], whole: string[] = []) {
  const geometry = new ArrowGeometry({ elements, placements: panels.map((p) => ({ ...p })), version: 1 });
  const index = new WorldIndex({ panels, elements, arrowPoints: (a) => geometry.points(a) });
  const result = index.select(WINDOW, new Set(keep), new Set(whole));
  return { panels: [...result.panels].sort(), elements: [...result.elements].sort() };
}

describe('the world rectangle in view', () => {
  it.each([
    { name: 'zoom 1', view: { scrollLeft: 500, scrollTop: 300, width: 1000, height: 600, zoom: 1 }, rect: { left: 500, top: 300, right: 1500, bottom: 900 } },
    { name: 'zoom 0.25 sees four times as far', view: { scrollLeft: 500, scrollTop: 300, width: 1000, height: 600, zoom: 0.25 }, rect: { left: 2000, top: 1200, right: 6000, bottom: 3600 } },
    { name: 'zoom 2 sees half', view: { scrollLeft: 500, scrollTop: 300, width: 1000, height: 600, zoom: 2 }, rect: { left: 250, top: 150, right: 750, bottom: 450 } },
    // A live zoom draws the surface translated: the world under the view moves with it.
    { name: 'a live zoom', view: { scrollLeft: 500, scrollTop: 300, width: 1000, height: 600, zoom: 0.5, offsetX: 100, offsetY: -100 }, rect: { left: 800, top: 800, right: 2800, bottom: 2000 } },
  ])('$name', ({ view, rect }) => {
    expect(viewRect(view)).toEqual(rect);
  });

  it('a viewport without a size has no window, so everything is drawn', () => {
    expect(viewRect({ scrollLeft: 0, scrollTop: 0, width: 0, height: 0, zoom: 1 })).toBeNull();
  });
});

describe('the window follows the view in steps', () => {
  const view = (left: number, top: number, zoom = 1): WorldRect => ({ left, top, right: left + 1000 / zoom, bottom: top + 600 / zoom });

  it('reaches the far margin, in screen pixels, around the view', () => {
    expect(nextWindow(null, view(5000, 5000), 1)).toEqual({ left: 5000 - FAR_MARGIN_PX, top: 5000 - FAR_MARGIN_PX, right: 6000 + FAR_MARGIN_PX, bottom: 5600 + FAR_MARGIN_PX });
    const out = nextWindow(null, view(5000, 5000, 0.25), 0.25);
    expect(out.left).toBe(5000 - FAR_MARGIN_PX * 4);
  });

  it.each([
    { name: 'a small pan keeps it', to: view(5000 + FAR_MARGIN_PX - NEAR_MARGIN_PX, 5000), kept: true },
    { name: 'a pan past the near margin renews it', to: view(5000 + FAR_MARGIN_PX - NEAR_MARGIN_PX + 1, 5000), kept: false },
    { name: 'a pan up past the near margin renews it', to: view(5000, 5000 - FAR_MARGIN_PX + NEAR_MARGIN_PX - 1), kept: false },
    { name: 'zooming out a little keeps it', to: view(4800, 4800, 0.8), zoom: 0.8, kept: true },
    { name: 'zooming out past the near margin renews it', to: view(4500, 4600, 0.5), zoom: 0.5, kept: false },
    { name: 'zooming in a little keeps it', to: view(5200, 5100, 1.25), zoom: 1.25, kept: true },
    { name: 'zooming in far renews it, smaller', to: view(5400, 5200, 3), zoom: 3, kept: false },
  ])('$name', ({ to, zoom, kept }) => {
    const first = nextWindow(null, view(5000, 5000), 1);
    const next = nextWindow(first, to, zoom ?? 1);
    expect(next === first).toBe(kept);
    // Whatever happens, the view and its near margin lie inside the window.
    const margin = NEAR_MARGIN_PX / (zoom ?? 1);
    expect(next.left).toBeLessThanOrEqual(to.left - margin);
    expect(next.right).toBeGreaterThanOrEqual(to.right + margin);
    expect(next.top).toBeLessThanOrEqual(to.top - margin);
    expect(next.bottom).toBeGreaterThanOrEqual(to.bottom + margin);
  });
});

describe('the window while the view has no size', () => {
  const view: WorldRect = { left: 5000, top: 5000, right: 6000, bottom: 5600 };
  const shown = nextWindow(null, view, 1);

  it.each([
    // The stage mounts before its view is laid out; a hidden area's view has no size either.
    { name: 'before the first measure, with a size to come', current: 'nothing' as const, sizeReported: true, expected: 'nothing' },
    { name: 'in a page that never reports a size', current: 'nothing' as const, sizeReported: false, expected: 'everything' },
    { name: 'after a window was drawn (the area hidden)', current: shown, sizeReported: true, expected: shown },
  ])('$name', ({ current, sizeReported, expected }) => {
    expect(windowAfter(current, null, 1, sizeReported)).toBe(expected);
  });

  it('takes a window as soon as the view has a size', () => {
    expect(windowAfter('nothing', view, 1, true)).toEqual(shown);
    expect(windowAfter('everything', view, 1, false)).toEqual(shown);
    expect(windowAfter(shown, view, 1, true)).toBe(shown);
  });

  it('draws only the kept items with no window', () => {
    const index = new WorldIndex({ panels: [{ objectId: 'p', x: 0, y: 0, width: 40_000, height: 30_000 }], elements: [card('a', 10, 10), card('b', 20, 20, { parentObjectId: 'p' })], arrowPoints: () => [] });
    const out = index.select(NO_WINDOW, new Set(['b']));
    expect([...out.elements]).toEqual(['b']);
    expect([...out.panels]).toEqual(['p']);
  });
});

describe('what a window draws', () => {
  it.each([
    { name: 'a card inside', elements: [card('c', 1200, 1200)], shown: ['c'] },
    { name: 'a card touching the left edge', elements: [card('c', 900, 1200)], shown: ['c'] },
    { name: 'a card one unit left of it', elements: [card('c', 899, 1200)], shown: [] },
    { name: 'a card touching the bottom edge', elements: [card('c', 1200, 1600)], shown: ['c'] },
    { name: 'a card one unit below', elements: [card('c', 1200, 1601)], shown: [] },
    { name: 'a card far away', elements: [card('c', 40_000, 20_000)], shown: [] },
    { name: 'a huge card with its corners all outside', elements: [card('c', 0, 0, { width: 40_000, height: 30_000 })], shown: ['c'] },
    { name: 'a text block reaching in from the left', elements: [text('t', 850, 1300)], shown: ['t'] },
    // A label is drawn over its card's box, wherever its own stored box says.
    { name: "a card's label stored far away", elements: [card('c', 1200, 1200), text('t', 30_000, 30_000, { parentElementId: 'c' })], shown: ['c', 't'] },
  ])('$name', ({ elements, shown }) => {
    expect(drawn(elements).elements).toEqual(shown);
  });

  it.each([
    { name: 'a panel inside', panel: { objectId: 'p', x: 1200, y: 1100, width: 360, height: 286 }, shown: ['p'] },
    { name: 'a panel far away', panel: { objectId: 'p', x: 9000, y: 9000, width: 360, height: 286 }, shown: [] },
    { name: 'a huge panel around the window', panel: { objectId: 'p', x: 40, y: 72, width: 40_000, height: 30_000 }, shown: ['p'] },
    { name: 'a panel whose header only reaches in', panel: { objectId: 'p', x: 1200, y: 1580, width: 360, height: 286 }, shown: ['p'] },
  ])('$name', ({ panel, shown }) => {
    expect(drawn([], [panel]).panels).toEqual(shown);
  });

  it('places the elements of a panel by its content area, below the header', () => {
    const panel = { objectId: 'p', x: 1500, y: 1400, width: 360, height: 600 };
    const elements = [
      card('near', 10, 10, { parentObjectId: 'p' }), // world y 1458
      card('below', 10, 160, { parentObjectId: 'p' }), // world y 1608: past the window
      card('edge', 10, 152, { parentObjectId: 'p' }), // world y 1600: on the edge
    ];
    expect(drawn(elements, [panel])).toEqual({ panels: ['p'], elements: ['edge', 'near'] });
  });

  it('draws nothing of a panel out of the window, nor of a panel that is not placed', () => {
    const elements = [card('far', 0, 0, { parentObjectId: 'p' }), card('orphan', 1200, 1200, { parentObjectId: 'gone' })];
    expect(drawn(elements, [{ objectId: 'p', x: 9000, y: 9000, width: 360, height: 286 }])).toEqual({ panels: [], elements: [] });
  });

  it.each([
    { name: 'a straight arrow crossing the view with both ends off screen', a: arrow('a', [500, 1300], [2500, 1300]), shown: true },
    { name: 'a diagonal arrow whose box covers the view but whose line misses it', a: arrow('a', [0, 2400], [1400, 0]), shown: false },
    { name: 'a diagonal arrow through the view', a: arrow('a', [0, 0], [3000, 3000]), shown: true },
    { name: 'an arrow ending just short of the view, its drawing reaching in', a: arrow('a', [500, 1300], [980, 1300]), shown: true },
    { name: 'an arrow well clear of the view', a: arrow('a', [500, 1300], [900, 1300]), shown: false },
    { name: 'a thin arrow running 40 units above the view', a: arrow('a', [1200, 960], [1800, 960]), shown: false },
    // Its head, six stroke widths wide, reaches 36 units to each side of the line.
    { name: 'a thick arrow running 40 units above the view', a: arrow('a', [1200, 960], [1800, 960], { strokeWidth: 12 }), shown: true },
    {
      name: 'a curve bending through the view between two far ends',
      a: arrow('a', [500, 3000], [2500, 3000], { controlPoints: [{ x: 1500, y: 1000 }] }),
      shown: true,
    },
    {
      name: 'a curve bending away from the view',
      a: arrow('a', [500, 3000], [2500, 3000], { controlPoints: [{ x: 1500, y: 5000 }] }),
      shown: false,
    },
  ])('$name', ({ a, shown }) => {
    expect(drawn([a]).elements).toEqual(shown ? ['a'] : []);
  });

  it('follows an attached end to its target, not to the stored point', () => {
    const target = card('c', 1500, 1300);
    const attached = arrow('a', [5000, 5000], [5000, 9000], { endAttachment: { elementId: 'c', side: 'left', offset: 0.5 } });
    expect(drawn([target, attached]).elements).toEqual(['a', 'c']);
  });

  it('draws an arrow of a panel in the panel\'s own units', () => {
    const panel = { objectId: 'p', x: 900, y: 900, width: 2000, height: 2000 };
    const inside = arrow('in', [150, 300], [350, 300], { parentObjectId: 'p' }); // world y 1248
    const outside = arrow('out', [150, 1500], [350, 1500], { parentObjectId: 'p' }); // world y 2448
    expect(drawn([inside, outside], [panel]).elements).toEqual(['in']);
  });

  it('keeps what a user works with wherever it is, with its panel and its holding card', () => {
    const panel = { objectId: 'p', x: 20_000, y: 20_000, width: 360, height: 286 };
    const elements = [
      card('holder', 10, 10, { parentObjectId: 'p' }),
      text('label', 10, 10, { parentObjectId: 'p', parentElementId: 'holder' }),
      card('other', 120, 10, { parentObjectId: 'p' }),
      card('selected', 30_000, 30_000),
    ];
    expect(drawn(elements, [panel], ['label', 'selected'])).toEqual({ panels: ['p'], elements: ['holder', 'label', 'selected'] });
  });

  it('draws every element of a whole panel, as while it is dragged', () => {
    const panel = { objectId: 'p', x: 20_000, y: 20_000, width: 360, height: 286 };
    const elements = [card('a', 10, 10, { parentObjectId: 'p' }), card('b', 120, 10, { parentObjectId: 'p' }), card('world', 20_000, 20_000)];
    expect(drawn(elements, [panel], [], ['p'])).toEqual({ panels: ['p'], elements: ['a', 'b'] });
  });
});

describe('the world index across the stage\'s updates', () => {
  const panel = (x: number, more: Partial<WindowedPanel> = {}): WindowedPanel => ({ objectId: 'p', x, y: 1_000, width: 360, height: 286, ...more });
  const elements = [card('a', 10, 10, { parentObjectId: 'p' })];
  const document = { elements };

  it('is built again only for another document or a panel box that changed', () => {
    const cache = new WorldIndexCache();
    let builds = 0;
    const index = (doc: object, panels: WindowedPanel[]) =>
      cache.get(doc, panels, () => {
        builds += 1;
        return new WorldIndex({ panels, elements, arrowPoints: () => [] });
      });
    const first = index(document, [panel(1_000)]);
    // Entering hands over the same boxes as new records, with another panel title, say.
    expect(index(document, [{ ...panel(1_000) }])).toBe(first);
    expect(builds).toBe(1);
    const cases: [object, WindowedPanel[]][] = [
      [{ elements }, [panel(1_000)]],
      [document, [panel(1_200)]],
      [document, [panel(1_000, { height: 300 })]],
      [document, [panel(1_000, { objectId: 'q' })]],
      [document, [panel(1_000), panel(5_000, { objectId: 'q' })]],
    ];
    for (const [doc, panels] of cases) expect(index(doc, panels)).not.toBe(index(document, [panel(1_000)]));
    // A moved panel moves what it holds in the window.
    expect([...index(document, [panel(-5_000)]).select(WINDOW).elements]).toEqual([]);
    expect([...index(document, [panel(1_000)]).select(WINDOW).elements]).toEqual(['a']);
  });
});

describe('a revision\'s layers', () => {
  const elements: CanvasElement[] = [
    card('a', 0, 0, { parentObjectId: 'p' }),
    arrow('w1', [0, 0], [10, 0]),
    text('b', 0, 0),
    arrow('p1', [0, 0], [10, 0], { parentObjectId: 'p' }),
    card('c', 0, 0, { parentObjectId: 'p' }),
  ];
  const ids = (map: ReadonlyMap<string | undefined, readonly CanvasElement[]>) => Object.fromEntries([...map].map(([k, v]) => [k ?? 'world', v.map((e) => e.id)]));

  it('split per panel in document order, arrows apart, and shared by the stage and its index', () => {
    const layers = layersOf(elements);
    expect(ids(layers.all)).toEqual({ p: ['a', 'p1', 'c'], world: ['w1', 'b'] });
    expect(ids(layers.boxes)).toEqual({ p: ['a', 'c'], world: ['b'] });
    expect(ids(layers.arrows)).toEqual({ p: ['p1'], world: ['w1'] });
    expect(layersOf(elements)).toBe(layers);
    // An edit is a new list: its layers are its own.
    const edited = elements.filter((e) => e.id !== 'c');
    expect(ids(layersOf(edited).boxes)).toEqual({ p: ['a'], world: ['b'] });
  });
});

describe('the box tested before an arrow\'s own course', () => {
  it('never leaves out an arrow that crosses the window, and rules out one far from it', () => {
    let seed = 11;
    const random = () => (seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31;
    const at = () => Math.round(random() * 3_000);
    let crossing = 0;
    for (let i = 0; i < 2_000; i += 1) {
      // Straight arrows and curves through up to four control points, some bending far out.
      const points = Array.from({ length: 2 + (i % 5) }, () => ({ x: at(), y: at() }));
      const strokeWidth = [0, 2.5, 12][i % 3];
      const left = at();
      const top = at();
      const window = { left, top, right: left + 1 + random() * 400, bottom: top + 1 + random() * 300 };
      const bounds = arrowBounds(points, strokeWidth);
      if (arrowCrosses(points, strokeWidth, window)) {
        crossing += 1;
        expect(overlaps(bounds, window), JSON.stringify({ points, strokeWidth, window })).toBe(true);
      }
      expect(overlaps(bounds, { left: 10_000, top: 10_000, right: 11_000, bottom: 11_000 })).toBe(false);
    }
    // Enough of them cross for the rule to have been tried.
    expect(crossing).toBeGreaterThan(200);
  });
});

describe('what the stage draws while its document loads', () => {
  const panels: WindowedPanel[] = [
    { objectId: 'near', x: 1_100, y: 1_100, width: 300, height: 200 },
    { objectId: 'far', x: 20_000, y: 20_000, width: 300, height: 200 },
  ];
  const elements = [card('a', 10, 10, { parentObjectId: 'near' }), card('b', 1_200, 1_200)];

  it('draws the panels in the window and no element, without building the index', () => {
    let built = 0;
    const index = () => {
      built += 1;
      return new WorldIndex({ panels, elements, arrowPoints: () => [] });
    };
    const loading = drawnItems(WINDOW, false, panels, index, new Set(['far']));
    expect(loading && { panels: [...loading.panels].sort(), elements: [...loading.elements] }).toEqual({ panels: ['far', 'near'], elements: [] });
    expect(drawnItems('nothing', false, panels, index)).toEqual({ panels: new Set(), elements: new Set() });
    expect(built).toBe(0);
    const ready = drawnItems(WINDOW, true, panels, index);
    expect(ready && { panels: [...ready.panels], elements: [...ready.elements].sort() }).toEqual({ panels: ['near'], elements: ['a', 'b'] });
    expect(built).toBe(1);
    // Without a window (no size is ever reported) everything is drawn, loaded or not.
    expect(drawnItems('everything', false, panels, index)).toBeNull();
  });
});

describe('the index places a panel\'s elements when the panel is first drawn', () => {
  const panels: WindowedPanel[] = [
    { objectId: 'near', x: 1_100, y: 1_100, width: 300, height: 200 },
    { objectId: 'far', x: 20_000, y: 20_000, width: 300, height: 200 },
  ];
  const elements = [
    arrow('near-arrow', [0, 0], [50, 50], { parentObjectId: 'near' }),
    arrow('far-arrow', [0, 0], [50, 50], { parentObjectId: 'far' }),
    card('far-card', 10, 10, { parentObjectId: 'far' }),
    text('far-label', 20, 20, { parentObjectId: 'far', parentElementId: 'far-card' }),
  ];

  it('reads no arrow of a panel far from every window so far, and the same items once one reaches it', () => {
    const traced: string[] = [];
    const index = new WorldIndex({ panels, elements, arrowPoints: (a) => (traced.push(a.id), [{ x: a.startX, y: a.startY }, { x: a.endX, y: a.endY }]) });
    expect([...index.select(WINDOW).elements]).toEqual(['near-arrow']);
    expect(traced).toEqual(['near-arrow']);
    const far: WorldRect = { left: 19_900, top: 19_900, right: 20_400, bottom: 20_300 };
    expect([...index.select(far).elements].sort()).toEqual(['far-arrow', 'far-card', 'far-label']);
    // A kept label far away brings its card, without the arrows beside it being traced again.
    expect([...index.select(WINDOW, new Set(['far-label'])).elements].sort()).toEqual(['far-card', 'far-label', 'near-arrow']);
    expect(traced).toEqual(['near-arrow', 'far-arrow']);
  });
});

describe('what is drawn first of a new window', () => {
  it('puts what meets the view first, each group nearest its centre first, and what is not placed last', () => {
    const panels: WindowedPanel[] = [{ objectId: 'p', x: 3_000, y: 3_000, width: 400, height: 300 }];
    const elements = [card('far-margin', 2_000, 0), card('edge', 880, 0), card('centre', 450, 480), card('near-margin', 1_100, 500), card('in-panel', 10, 10, { parentObjectId: 'p' })];
    const index = new WorldIndex({ panels, elements, arrowPoints: () => [] });
    const view: WorldRect = { left: 0, top: 0, right: 1_000, bottom: 1_000 };
    // Placing the world layer only: the panel's element is not placed yet.
    index.select(view);
    expect(index.nearFirst(['in-panel', 'far-margin', 'near-margin', 'edge', 'centre'], view)).toEqual(['centre', 'edge', 'near-margin', 'far-margin', 'in-panel']);
  });
});

describe('a window asked again with other kept items', () => {
  it('answers as an index asked once would', () => {
    const panels: WindowedPanel[] = [
      { objectId: 'near', x: 0, y: 0, width: 400, height: 300 },
      { objectId: 'far', x: 20_000, y: 20_000, width: 400, height: 300 },
    ];
    const elements = [card('w', 50, 50), card('x', 9_000, 9_000), card('n', 10, 10, { parentObjectId: 'near' }), card('f', 10, 10, { parentObjectId: 'far' }), card('g', 20, 20, { parentObjectId: 'far' })];
    const index = new WorldIndex({ panels, elements, arrowPoints: () => [] });
    const window: WorldRect = { left: 0, top: 0, right: 1_000, bottom: 1_000 };
    const keeps = [[], ['x'], ['f'], ['far'], ['x', 'f'], []];
    for (const keep of keeps) {
      const fresh = new WorldIndex({ panels, elements, arrowPoints: () => [] }).select(window, new Set(keep));
      const again = index.select(window, new Set(keep));
      expect({ panels: [...again.panels].sort(), elements: [...again.elements].sort() }).toEqual({ panels: [...fresh.panels].sort(), elements: [...fresh.elements].sort() });
    }
  });
});
