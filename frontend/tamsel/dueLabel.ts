/** When a card is due, from its next review in seconds since the epoch and now in milliseconds. */
export function dueLabel(nextReviewAt: number, nowMs: number): string {
  const t = Math.floor(nextReviewAt - nowMs / 1000);
  if (t <= 0) return 'Due now';
  if (t < 3_600) return `In ${Math.max(1, Math.ceil(t / 60))}m`;
  if (t < 86_400) return `In ${Math.ceil(t / 3_600)}h`;
  return `In ${Math.ceil(t / 86_400)}d`;
}

export function isDue(nextReviewAt: number, nowMs: number): boolean {
  return nextReviewAt * 1000 <= nowMs;
}

/** "Verbs" from "verbs": themes and statuses are shown with a capital first letter. */
export function capitalized(text: string): string {
  return text === '' ? text : text.charAt(0).toUpperCase() + text.slice(1);
}
