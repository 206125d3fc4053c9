import { failureText } from '../lib/failureText.ts';

export const NODE_UNREACHABLE = 'The selected Dovrin could not be reached.';

/** The feed's failures read "could not be reached" unless they carry a sentence of their own. */
export function failure_text(failure: unknown, fallback: string = NODE_UNREACHABLE): string {
  return failureText(failure, fallback);
}
