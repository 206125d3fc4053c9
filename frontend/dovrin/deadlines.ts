// Time limits the node area puts on the service and the nodes, and its one failure sentence.

import { failureText } from '../lib/failureText.ts';

export const DOVRIN_SERVICE_UNAVAILABLE = 'Dovrin service is unavailable.';

/** A non-blank text as it is, else a non-blank message of an error object, else the fallback. */
export function dovrin_error_text(failure: unknown, fallback: string = DOVRIN_SERVICE_UNAVAILABLE): string {
  return failureText(failure, fallback);
}

/** Milliseconds until the deadline, never below 1 so a timer still runs. */
export function remaining_ms(deadline: number): number {
  return Math.max(1, deadline - Date.now());
}

/** Settles as the promise does, or fails with `text` once `ms` have passed. */
export function with_timeout<T>(promise: Promise<T>, ms: number, text: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(text)), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
