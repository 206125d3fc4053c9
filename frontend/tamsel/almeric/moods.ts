export const MOODS = [
  '🙂', '😐', '😞', '😡', '😴', '🤩', '😌', '😰', '🥳', '🤒', '😁', '😂',
  '😊', '😉', '😍', '😎', '🤔', '😭', '😤', '🥶', '🤯', '😇', '🤗', '🤓',
] as const;

/** The calendar's mood button steps through the list; an unknown mood starts it over. */
export function nextMood(mood: string): string {
  const at = (MOODS as readonly string[]).indexOf(mood);
  return MOODS[(at + 1) % MOODS.length];
}
