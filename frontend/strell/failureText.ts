// One failure, one sentence. The shell rejects a failed command with its sentence as a plain
// text rather than an error object, so a non-blank text counts as the failure's message.

export const NODE_UNREACHABLE = 'The selected Dovrin could not be reached.';

/** The failure's own sentence, or null when it carries none. */
export function failure_message(failure: unknown): string | null {
  if (typeof failure === 'string') return failure.trim() === '' ? null : failure;
  if (failure instanceof Error) return failure.message.trim() === '' ? null : failure.message;
  return null;
}

export function failure_text(failure: unknown, fallback: string = NODE_UNREACHABLE): string {
  return failure_message(failure) ?? fallback;
}
