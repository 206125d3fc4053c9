import { describe, expect, it } from 'vitest';
import { menuHeight, menuPosition } from '../../ui/contextMenu/contextMenuPlacement.ts';
import {
  CARD_TOO_SMALL,
  cardPreview,
  clampGroupDelta,
  clampPanelToMargins,
  clientToWorld,
  interfaceScale,
  panelSizeByKey,
  spiralPosition,
} from './geometry.ts';
import {
  WheelJudge,
  anchoredZoom,
  captureCamera,
  committedScroll,
  resetZoomLabel,
  restoreCorner,
  wheelOutcome,
  type WheelInput,
} from './viewport.ts';

describe('placing and moving panels', () => {
  const size = { width: 360, height: 286 };
  const centre = { x: 10_000, y: 8_000 };

  it('spiral position 0 is the visible centre; position 1 lies 54 units away at angle π(3 − √5)', () => {
    expect(spiralPosition(0, centre, size)).toEqual({ x: 10_000 - 180, y: 8_000 - 143 });
    const angle = Math.PI * (3 - Math.sqrt(5));
    expect(spiralPosition(1, centre, size)).toEqual({
      x: Math.round(10_000 - 180 + 54 * Math.cos(angle)),
      y: Math.round(8_000 - 143 + 54 * Math.sin(angle)),
    });
    expect(spiralPosition(4, { x: 0, y: 0 }, size)).toEqual({ x: 40, y: 72 });
  });

  it.each([
    { name: 'past the left and top edges', at: { x: -500, y: -20 }, expected: { x: 40, y: 72 } },
    { name: 'past the far edges', at: { x: 47_900, y: 31_900 }, expected: { x: 48_000 - 360 - 40, y: 32_000 - 286 - 40 } },
    { name: 'inside', at: { x: 300, y: 400 }, expected: { x: 300, y: 400 } },
  ])('a single dragged panel $name stops at the margins', ({ at, expected }) => {
    expect(clampPanelToMargins(at, size)).toEqual(expected);
  });

  it('a group delta keeps every member within the world', () => {
    const members = [
      { x: 10, y: 500, width: 360, height: 286 },
      { x: 900, y: 20, width: 360, height: 286 },
    ];
    expect(clampGroupDelta(members, { x: -100, y: -100 })).toEqual({ x: -10, y: -20 });
    expect(clampGroupDelta(members, { x: 50_000, y: 0 })).toEqual({ x: 48_000 - 360 - 900, y: 0 });
  });

  it.each([
    { key: 'ArrowRight', shift: true, box: { x: 100, y: 100, width: 360, height: 286 }, expected: { width: 440, height: 286 } },
    { key: 'ArrowLeft', shift: true, box: { x: 100, y: 100, width: 170, height: 286 }, expected: { width: 160, height: 286 } },
    { key: 'ArrowDown', shift: false, box: { x: 100, y: 100, width: 360, height: 286 }, expected: { width: 360, height: 302 } },
    { key: 'ArrowRight', shift: true, box: { x: 47_600, y: 100, width: 360, height: 286 }, expected: { width: 360, height: 286 } },
    { key: 'Enter', shift: false, box: { x: 0, y: 0, width: 360, height: 286 }, expected: null },
  ])('$key (Shift: $shift) on a $box.width-wide panel\'s resize handle', ({ key, shift, box, expected }) => {
    expect(panelSizeByKey(box, key, shift)).toEqual(expected);
  });
});

describe('drawing a card', () => {
  it.each([
    { name: 'a 30 × 40 drag is refused', start: { x: 100, y: 100 }, end: { x: 130, y: 140 }, box: { x: 100, y: 100, width: 30, height: 40 }, tooSmall: true },
    { name: 'a drag upwards to the left is normalised', start: { x: 200, y: 200 }, end: { x: 100, y: 150 }, box: { x: 100, y: 150, width: 100, height: 50 }, tooSmall: false },
    { name: 'a click gives a 140 × 90 card centred on it', start: { x: 500, y: 500 }, end: { x: 502, y: 501 }, box: { x: 430, y: 455, width: 140, height: 90 }, tooSmall: false },
    { name: 'a click at the corner is clamped to the world', start: { x: 10, y: 10 }, end: { x: 10, y: 10 }, box: { x: 0, y: 0, width: 140, height: 90 }, tooSmall: false },
  ])('$name', ({ start, end, box, tooSmall }) => {
    const preview = cardPreview(start, end);
    expect(preview.box).toEqual(box);
    expect(preview.tooSmall).toBe(tooSmall);
  });

  it('says why a small card was dropped', () => {
    expect(CARD_TOO_SMALL).toBe('Card is too small and was not created.');
  });
});

describe('pointer coordinates', () => {
  it('divides by the interface scale and the zoom', () => {
    const world = clientToWorld({ x: 260, y: 135 }, { left: 10, top: 10, scrollLeft: 1_000, scrollTop: 400 }, 1.25, 0.5);
    expect(world).toEqual({ x: (250 / 1.25 + 1_000) / 0.5, y: (125 / 1.25 + 400) / 0.5 });
  });

  it.each([
    ['1.25', '2', 'css', 1.25],
    ['', '1.5', 'css', 1.5],
    ['1.4', '1.4', null, 1.4],
    ['-1', '0', 'css', 1],
    [null, 'abc', 'css', 1],
    // The window's page zoom: client coordinates are already the page's own pixels.
    ['1.4', '1.4', 'page', 1],
  ])('scale from inline %j and computed %j under mode %j is %d', (inline, computed, mode, expected) => {
    expect(interfaceScale(inline, computed, mode)).toBe(expected);
  });
});

describe('wheel zoom', () => {
  const wheel = (over: Partial<WheelInput>): WheelInput => ({ deltaX: 0, deltaY: 100, deltaMode: 0, ctrlKey: false, timeStamp: 0, ...over });

  it.each([
    { name: 'deltaY 0 does nothing', event: wheel({ deltaY: 0 }), device: 'mouse', zoom: 1, expected: { kind: 'ignore' } },
    { name: 'a pinch of −100 at 1', event: wheel({ deltaY: -100, ctrlKey: true }), device: 'trackpad', zoom: 1, expected: { kind: 'zoom', zoom: Math.exp(0.8) } },
    { name: 'a mouse step of 100', event: wheel({}), device: 'mouse', zoom: 1, expected: { kind: 'zoom', zoom: Math.exp(-0.12) } },
    { name: 'a line-mode step', event: wheel({ deltaY: 3, deltaMode: 1 }), device: 'mouse', zoom: 1, expected: { kind: 'zoom', zoom: Math.exp(-48 * 0.0012) } },
    { name: 'a trackpad without Ctrl scrolls', event: wheel({ deltaY: 5 }), device: 'trackpad', zoom: 1, expected: { kind: 'scroll' } },
    { name: 'never above 3', event: wheel({ deltaY: -1_000, ctrlKey: true }), device: 'mouse', zoom: 2.5, expected: { kind: 'zoom', zoom: 3 } },
    { name: 'never below 0.25', event: wheel({ deltaY: 5_000 }), device: 'mouse', zoom: 0.3, expected: { kind: 'zoom', zoom: 0.25 } },
  ])('$name', ({ event, device, zoom, expected }) => {
    const outcome = wheelOutcome(event, device as 'mouse' | 'trackpad', zoom, 600);
    if (expected.kind === 'zoom' && outcome.kind === 'zoom') expect(outcome.zoom).toBeCloseTo(expected.zoom!, 10);
    else expect(outcome).toEqual(expected);
  });

  it('the pinch and step figures are the ones a user sees', () => {
    expect(Math.exp(0.8)).toBeCloseTo(2.23, 2);
    expect(Math.exp(-0.12)).toBeCloseTo(0.887, 3);
  });

  it('judges the device again only after 140 quiet milliseconds', () => {
    const judge = new WheelJudge();
    expect(judge.judge(wheel({ deltaY: 4, timeStamp: 0 }))).toBe('trackpad');
    expect(judge.judge(wheel({ deltaY: 120, wheelDeltaY: -120, timeStamp: 100 }))).toBe('trackpad');
    expect(judge.judge(wheel({ deltaY: 120, wheelDeltaY: -120, timeStamp: 239 }))).toBe('trackpad');
    expect(judge.judge(wheel({ deltaY: 120, wheelDeltaY: -120, timeStamp: 400 }))).toBe('mouse');
    expect(judge.judge(wheel({ deltaY: 2, deltaMode: 1, timeStamp: 1_000 }))).toBe('mouse');
    expect(judge.judge(wheel({ deltaY: 60, deltaX: 0.5, timeStamp: 2_000 }))).toBe('mouse');
    expect(judge.judge(wheel({ deltaY: 60, deltaX: 3, timeStamp: 3_000 }))).toBe('trackpad');
  });

  it('zooming at the pointer keeps the world point under it after the commit', () => {
    const scroll = { scrollLeft: 2_000, scrollTop: 1_500 };
    const anchor = { x: 300, y: 200 };
    const z0 = 1;
    const before = { x: (scroll.scrollLeft + anchor.x) / z0, y: (scroll.scrollTop + anchor.y) / z0 };
    const live = anchoredZoom({ zoom: z0, offsetX: 0, offsetY: 0 }, scroll, anchor, 1.5);
    const again = anchoredZoom(live, scroll, anchor, 2);
    const committed = committedScroll(again, scroll, { width: 1_000, height: 700 });
    expect((committed.scrollLeft + anchor.x) / 2).toBeCloseTo(before.x, 9);
    expect((committed.scrollTop + anchor.y) / 2).toBeCloseTo(before.y, 9);
  });

  it('labels the reset button with the whole percentage', () => {
    expect(resetZoomLabel(1.2 * 1.2)).toBe('Reset zoom, currently 144%');
  });
});

describe('camera', () => {
  it.each([
    { camera: null, view: { width: 1_000, height: 600 }, corner: { x: 23_500, y: 15_700 } },
    { camera: { centerX: 100.6, centerY: 31_990 }, view: { width: 1_000, height: 600 }, corner: { x: 0, y: 31_400 } },
    { camera: { centerX: 5_000.4, centerY: 3_000.5 }, view: { width: 801, height: 600 }, corner: { x: 4_600, y: 2_701 } },
  ])('restores $camera as the corner $corner', ({ camera, view, corner }) => {
    expect(restoreCorner(camera, view)).toEqual(corner);
  });

  it('captures the world point at the centre of the view and restores it', () => {
    const camera = captureCamera({ scrollLeft: 4_000, scrollTop: 2_000 }, 0.5, { width: 1_000, height: 600 });
    expect(camera).toEqual({ centerX: 8_500, centerY: 4_300 });
    expect(restoreCorner(camera, { width: 1_000, height: 600 })).toEqual({ x: 8_000, y: 4_000 });
  });
});

describe('context menu placement', () => {
  it.each([
    { name: 'near the bottom right corner', pointer: { x: 1_275, y: 795 }, items: 4, confirming: false, expected: { left: 1_280 - 196 - 8, top: 800 - (34 + 4 * 37 + 10) - 8 } },
    { name: 'while confirming', pointer: { x: 1_275, y: 795 }, items: 4, confirming: true, expected: { left: 1_076, top: 800 - 126 - 8 } },
    { name: 'at the top left', pointer: { x: 2, y: 3 }, items: 2, confirming: false, expected: { left: 8, top: 8 } },
    { name: 'in the middle', pointer: { x: 400, y: 300 }, items: 7, confirming: false, expected: { left: 400, top: 300 } },
  ])('$name stays 8 pixels inside the window', ({ pointer, items, confirming, expected }) => {
    expect(menuPosition(pointer, items, confirming, { width: 1_280, height: 800 })).toEqual(expected);
  });

  it('takes its height from the rows', () => {
    expect([menuHeight(1, false), menuHeight(7, false), menuHeight(7, true)]).toEqual([81, 303, 126]);
  });
});
