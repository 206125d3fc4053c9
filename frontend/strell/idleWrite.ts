// Cache writes wait for idle time. WebKitGTK (the desktop's web view) has no idle callbacks,
// so there a zero-delay timer stands in: that is the road every desktop user takes.

export const WRITE_DEADLINE_MS = 750;

export type CancelWrite = () => void;
export type ScheduleWrite = (write: () => void) => CancelWrite;

interface IdleHost {
  requestIdleCallback?: (fn: () => void, options?: { timeout: number }) => number;
  cancelIdleCallback?: (handle: number) => void;
}

export function schedule_idle_write(write: () => void, host: IdleHost = globalThis as IdleHost): CancelWrite {
  if (typeof host.requestIdleCallback === 'function') {
    const handle = host.requestIdleCallback(write, { timeout: WRITE_DEADLINE_MS });
    return () => host.cancelIdleCallback?.(handle);
  }
  const timer = setTimeout(write, 0);
  return () => clearTimeout(timer);
}
