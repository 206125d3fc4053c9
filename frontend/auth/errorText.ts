export const AUTH_FALLBACK = 'The authentication service is unavailable.';

/**
 * The one rule by which a failure becomes visible text: the desktop channel rejects with
 * a plain sentence, the browser transport and the page's own checks with an Error.
 */
export function failureText(failure: unknown, fallback: string): string {
  if (typeof failure === 'string' && failure.trim() !== '') return failure;
  if (failure instanceof Error && failure.message.trim() !== '') return failure.message;
  return fallback;
}

export function authErrorText(failure: unknown): string {
  return failureText(failure, AUTH_FALLBACK);
}
