/** The sentence to show for a failure: the gateway's own when it gave one, else the fallback. */
export function failureText(failure: unknown, fallback: string): string {
  if (typeof failure === 'string' && failure.trim() !== '') return failure;
  if (failure instanceof Error && failure.message.trim() !== '') return failure.message;
  return fallback;
}
