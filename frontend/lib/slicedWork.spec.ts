import { afterEach, describe, expect, it, vi } from 'vitest';
import { finish, runInSlices } from './slicedWork.ts';

function* counting(steps: number, log: string[]): Generator<void, number, unknown> {
  for (let i = 0; i < steps; i += 1) {
    log.push(`step ${i}`);
    yield;
  }
  return steps;
}

describe('a job run in slices', () => {
  afterEach(() => vi.useRealTimers());

  it('runs at once to its result with finish', () => {
    expect(finish(counting(3, []))).toBe(3);
  });

  it('lets other work run between its slices, then hands over its result once', async () => {
    vi.useFakeTimers();
    const log: string[] = [];
    const done = vi.fn((value: number) => log.push(`done ${value}`));
    // A slice of no milliseconds runs one step at a time.
    runInSlices(counting(3, log), done, 0);
    expect(log).toEqual([]);
    setTimeout(() => log.push('other'), 0);
    await vi.runAllTimersAsync();
    expect(log).toEqual(['step 0', 'other', 'step 1', 'step 2', 'done 3']);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it('never reports a job that was stopped', async () => {
    vi.useFakeTimers();
    const log: string[] = [];
    const done = vi.fn();
    const stop = runInSlices(counting(5, log), done, 0);
    await vi.advanceTimersToNextTimerAsync();
    stop();
    await vi.runAllTimersAsync();
    expect(log).toEqual(['step 0']);
    expect(done).not.toHaveBeenCalled();
  });
});
