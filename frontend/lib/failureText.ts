// How a failure becomes the line of text a page shows. A native command fails with its
// sentence as a plain text; the browser transport and the page's own checks fail with an
// error object. Which of the two a page shows is that page's rule, so it is a parameter.

/**
 * `text`: a non-blank plain text, or the non-blank message of an error object.
 * `message`: only the non-blank message of an error object; a plain-text failure gets the
 * fallback, for pages that show their own sentence in place of a native one.
 */
export type FailureRule = 'text' | 'message';

/** The failure's own sentence under `rule`, or null when it carries none. */
export function failureMessage(failure: unknown, rule: FailureRule = 'text'): string | null {
  if (typeof failure === 'string') return rule === 'text' && failure.trim() !== '' ? failure : null;
  if (typeof failure === 'object' && failure !== null) {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === 'string' && message.trim() !== '') return message;
  }
  return null;
}

/** The failure's own sentence under `rule`, else the fallback. */
export function failureText(failure: unknown, fallback: string, rule: FailureRule = 'text'): string {
  return failureMessage(failure, rule) ?? fallback;
}
