import { failureText } from '../lib/failureText.ts';

export const AUTH_FALLBACK = 'The authentication service is unavailable.';

export function authErrorText(failure: unknown): string {
  return failureText(failure, AUTH_FALLBACK);
}
