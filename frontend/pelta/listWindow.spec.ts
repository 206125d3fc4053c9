import { describe, expect, it } from 'vitest';
import { conversationWindow, EndLoader, messageLayout, messageWindow, nearEnd } from './listWindow.ts';

describe('conversation list window', () => {
  it.each([
    ['before the first scroll', 1000, null, { first: 0, end: 24 }],
    ['short list before a scroll', 3, null, { first: 0, end: 3 }],
    ['at the top', 1000, { scrollTop: 0, height: 620 }, { first: 0, end: 16 }],
    ['in the middle', 1000, { scrollTop: 62 * 500, height: 620 }, { first: 495, end: 516 }],
    ['half a row scrolled', 1000, { scrollTop: 62 * 500 + 31, height: 620 }, { first: 495, end: 517 }],
    ['at the end', 1000, { scrollTop: 62 * 1000 - 620, height: 620 }, { first: 985, end: 1000 }],
    ['empty list', 0, { scrollTop: 0, height: 620 }, { first: 0, end: 0 }],
  ])('%s', (_name, count, viewport, expected) => {
    const window = conversationWindow(count, viewport);
    expect({ first: window.first, end: window.end }).toEqual(expected);
    expect(window.padTop + (window.end - window.first) * 62 + window.padBottom).toBe(count * 62);
  });

  it('draws a bounded number of rows of 1,000 wherever it is scrolled', () => {
    for (let top = 0; top < 62_000; top += 997) expect(conversationWindow(1000, { scrollTop: top, height: 700 }).end - conversationWindow(1000, { scrollTop: top, height: 700 }).first).toBeLessThanOrEqual(24);
  });

  it('asks for the next page once per arrival at the end', () => {
    const loader = new EndLoader();
    expect(nearEnd(61_380 - 120, 620, 62_000, 120)).toBe(true);
    expect(nearEnd(61_380 - 121, 620, 62_000, 120)).toBe(false);
    expect(loader.check(1000, true, false, true)).toBe(true);
    expect(loader.check(1000, true, true, true)).toBe(false);
    expect(loader.check(1000, true, false, true)).toBe(false);
    expect(loader.check(1024, false, false, true)).toBe(false);
    expect(loader.check(1024, true, false, true)).toBe(true);
    expect(loader.check(1048, true, false, false)).toBe(false);
  });
});

describe('message list window', () => {
  it('lays rows out with padding and gaps', () => {
    expect(messageLayout([40, 50, 60])).toEqual({ tops: [24, 70, 126], total: 24 + 40 + 6 + 50 + 6 + 60 + 24 });
    expect(messageLayout([])).toEqual({ tops: [], total: 48 });
    expect(messageLayout([40, 50, 60], [false, true, false]).tops).toEqual([24, 64, 120]);
  });

  it('draws the visible rows and 50 beyond them on each side', () => {
    const heights = Array.from({ length: 2000 }, () => 44);
    const layout = messageLayout(heights);
    expect(messageWindow(layout, heights, 0, 500)).toEqual({ first: 0, end: 60 });
    const middle = messageWindow(layout, heights, 24 + 50 * 1000, 500);
    expect(middle.first).toBe(1000 - 50);
    expect(middle.end - middle.first).toBeLessThan(125);
    expect(messageWindow(layout, heights, layout.total, 500).end).toBe(2000);
  });
});
