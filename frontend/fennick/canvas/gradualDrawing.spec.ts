import { describe, expect, it } from 'vitest';
import type { SlicedJob } from '../../lib/slicedWork.ts';
import { GradualDrawing } from './gradualDrawing.ts';

const ids = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `e${from + i}`);

/** A drawing whose slices run only when the test says, one step at a time. */
function rig(first = 3, step = 2) {
  const published: string[][] = [];
  let job: SlicedJob<void> | null = null;
  let done: (() => void) | null = null;
  let stopped = 0;
  let flushes = 0;
  const drawing = new GradualDrawing((shown) => published.push([...shown]), {
    first,
    step,
    flush: () => (flushes += 1),
    run: (j, d) => {
      job = j;
      done = d;
      return () => {
        stopped += 1;
        job = null;
      };
    },
  });
  const slice = () => {
    if (!job) return false;
    if (job.next().done) {
      job = null;
      done?.();
    }
    return true;
  };
  const finishAll = () => {
    while (slice());
  };
  return { drawing, published, slice, finishAll, stopped: () => stopped, flushes: () => flushes };
}

describe('a window\'s elements come into the page gradually', () => {
  it.each([
    { name: 'none yet, a few wanted', before: [], wanted: ids(0, 3) },
    { name: 'a pan: most kept, a few new', before: ids(0, 10), wanted: ids(2, 13) },
    { name: 'a window that lost elements', before: ids(0, 10), wanted: ids(4, 6) },
  ])('$name: drawn at once, nothing left to come', ({ before, wanted }) => {
    const { drawing, finishAll } = rig();
    drawing.want(new Set(before));
    finishAll();
    drawing.want(new Set(wanted));
    expect([...drawing.shown].sort()).toEqual([...wanted].sort());
    expect(drawing.pending).toBe(false);
  });

  it('draws the nearest few at once and the rest in steps, each step drawn in its slice', () => {
    const { drawing, published, slice, finishAll, flushes } = rig(3, 2);
    const wanted = new Set(ids(0, 10));
    // Nearest first: the test's order puts the highest numbers first.
    drawing.want(wanted, (list) => [...list].reverse());
    expect([...drawing.shown]).toEqual(['e9', 'e8', 'e7']);
    expect(drawing.pending).toBe(true);
    slice();
    expect([...drawing.shown]).toEqual(['e9', 'e8', 'e7', 'e6', 'e5']);
    expect(flushes()).toBe(1);
    finishAll();
    expect(drawing.pending).toBe(false);
    expect(new Set(drawing.shown)).toEqual(wanted);
    expect(published.map((p) => p.length)).toEqual([3, 5, 7, 9, 10]);
  });

  it('a window changed while slices run: gone ones leave at once, new ones join the slices without a batch of their own', () => {
    const { drawing, slice, finishAll, stopped } = rig(3, 2);
    drawing.want(new Set(ids(0, 10)));
    slice();
    expect(drawing.shown.size).toBe(5);
    // A press keeps one more element; the view moved so e0 and e1 are no longer wanted.
    drawing.want(new Set([...ids(2, 10), 'selected']));
    expect(stopped()).toBe(1);
    expect([...drawing.shown].sort()).toEqual(['e2', 'e3', 'e4']);
    finishAll();
    expect([...drawing.shown].sort()).toEqual([...ids(2, 10), 'selected'].sort());
  });

  it('stopped, it adds nothing more and keeps what it drew', () => {
    const { drawing, slice } = rig(3, 2);
    drawing.want(new Set(ids(0, 10)));
    drawing.stop();
    expect(slice()).toBe(false);
    expect(drawing.shown.size).toBe(3);
    expect(drawing.pending).toBe(false);
  });
});
