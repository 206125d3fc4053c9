import { describe, expect, it } from 'vitest';
import { ElementStates, SHOWS_NOTHING, type Cell, type ElementShows } from './elementStates.ts';

/** Cells that keep their writes: each is a view told to draw again. */
function countingCells() {
  const writes: unknown[] = [];
  const cell = <T>(initial: T): Cell<T> => {
    let value = initial;
    return {
      get: () => value,
      set: (next) => {
        value = next;
        writes.push(next);
      },
    };
  };
  return { cell, writes };
}

describe('what each drawn element shows', () => {
  it('writes only the cells of the elements whose state changed, by value', () => {
    let selected = new Set(['a']);
    let offset: { x: number; y: number } | null = null;
    const shows = (id: string): ElementShows => ({ ...SHOWS_NOTHING, selected: selected.has(id), moving: offset !== null && id === 'b', offset: id === 'b' ? offset : null });
    const { cell, writes } = countingCells();
    const states = new ElementStates(shows, cell);
    states.draw(new Set(['a', 'b', 'c']));
    expect([states.of('a').selected, states.of('b').selected, states.of('c').selected]).toEqual([true, false, false]);

    // A press moves the selection from a to c: two cells are told, b is not.
    selected = new Set(['c']);
    states.refresh();
    expect(writes).toHaveLength(2);
    expect([states.of('a').selected, states.of('c').selected]).toEqual([false, true]);

    // A new state that shows the same (a new offset object with the same place) writes nothing.
    offset = { x: 4, y: 2 };
    states.refresh();
    expect(writes).toHaveLength(3);
    offset = { x: 4, y: 2 };
    states.refresh();
    expect(writes).toHaveLength(3);
    expect(states.of('b').offset).toEqual({ x: 4, y: 2 });
  });

  it('keeps cells for the drawn elements only, and tells an element read before its cell once it is made', () => {
    const { cell, writes } = countingCells();
    const asked: string[] = [];
    const states = new ElementStates((id) => (asked.push(id), { ...SHOWS_NOTHING, selected: id === 'k' }), cell);
    // Drawn before its cell exists (a kept item drawn ahead of the stage's update).
    expect(states.of('k').selected).toBe(true);
    states.draw(new Set(['k']));
    expect(writes).toEqual([1]);
    // Gone from the page: its cell goes, and a state change no longer asks about it.
    states.draw(new Set());
    asked.length = 0;
    states.refresh();
    expect(asked).toEqual([]);
    // Drawn again with nothing asked ahead: no one is told.
    states.draw(new Set(['k']));
    expect(writes).toEqual([1]);
  });
});
