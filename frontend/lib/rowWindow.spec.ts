import { describe, expect, it } from 'vitest';
import { rowWindow } from './rowWindow.ts';

describe('rowWindow', () => {
  it.each([
    { name: 'an empty list', count: 0, top: 100, expected: { start: 0, end: 0, before: 0, after: 0 } },
    { name: 'a short list far below the fold', count: 5, top: 2000, expected: { start: 0, end: 0, before: 0, after: 250 } },
    { name: 'a short list on screen', count: 5, top: 100, expected: { start: 0, end: 5, before: 0, after: 0 } },
    { name: 'the top of a long list', count: 10_000, top: 300, expected: { start: 0, end: 22, before: 0, after: 9_978 * 50 } },
    { name: 'scrolled into a long list', count: 10_000, top: -50_000, expected: { start: 988, end: 1028, before: 49_400, after: 8_972 * 50 } },
    { name: 'scrolled past the end', count: 100, top: -20_000, expected: { start: 100, end: 100, before: 5_000, after: 0 } },
  ])('$name', ({ count, top, expected }) => {
    expect(rowWindow(count, 50, -top, 800, 12)).toEqual(expected);
  });

  it.each([
    { name: 'at the top', offset: 0, expected: { start: 0, end: 16 } },
    { name: 'in the middle', offset: 62 * 500, expected: { start: 495, end: 516 } },
    { name: 'half a row scrolled', offset: 62 * 500 + 31, expected: { start: 495, end: 517 } },
    { name: 'at the end', offset: 62 * 1000 - 620, expected: { start: 985, end: 1000 } },
  ])('other margins above and below: $name', ({ offset, expected }) => {
    expect(rowWindow(1000, 62, offset, 620, 5, 6)).toMatchObject(expected);
  });

  it('never divides by a zero height', () => {
    expect(rowWindow(10, 0, 0, 800, 0)).toMatchObject({ start: 0, end: 10 });
  });
});
