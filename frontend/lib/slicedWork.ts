// Long jobs written as generators that yield now and then, run either at once or in short
// slices between which the page answers input and draws its frames.

/** A job that yields wherever it may be paused, and returns its result. */
export type SlicedJob<T> = Generator<void, T, unknown>;

/** Runs a job to its end at once. */
export function finish<T>(job: SlicedJob<T>): T {
  for (;;) {
    const step = job.next();
    if (step.done) return step.value;
  }
}

/** The longest a slice runs: well within a frame, so a press or a key waits at most this long. */
export const SLICE_MS = 8;

interface IdleDeadline {
  readonly didTimeout: boolean;
  timeRemaining(): number;
}
type IdleScheduler = {
  requestIdleCallback?: (run: (deadline: IdleDeadline) => void, options?: { timeout: number }) => number;
  cancelIdleCallback?: (handle: number) => void;
};

/**
 * Runs a job in slices of at most `sliceMs` in the page's idle time (a zero-delay timer where
 * the page has no idle callbacks, as WebKitGTK's), then hands its result to `done`. Returns a
 * function that stops it; a stopped job never calls `done`.
 */
export function runInSlices<T>(job: SlicedJob<T>, done: (value: T) => void, sliceMs = SLICE_MS): () => void {
  const idle = globalThis as unknown as IdleScheduler;
  let stopped = false;
  let cancel = () => {};
  const slice = (deadline?: IdleDeadline) => {
    if (stopped) return;
    // A short idle moment still gets a few milliseconds, or a busy page would hardly move it on.
    const budget = deadline && !deadline.didTimeout ? Math.max(Math.min(sliceMs, 4), Math.min(sliceMs, deadline.timeRemaining())) : sliceMs;
    const until = performance.now() + budget;
    for (;;) {
      const step = job.next();
      if (step.done) {
        stopped = true;
        done(step.value);
        return;
      }
      if (performance.now() >= until) break;
    }
    schedule();
  };
  const schedule = () => {
    if (typeof idle.requestIdleCallback === 'function') {
      // The timeout keeps a page that is never idle (an animation running) from starving it.
      const handle = idle.requestIdleCallback(slice, { timeout: 200 });
      cancel = () => idle.cancelIdleCallback?.(handle);
    } else {
      const timer = setTimeout(slice, 0);
      cancel = () => clearTimeout(timer);
    }
  };
  schedule();
  return () => {
    stopped = true;
    cancel();
  };
}
