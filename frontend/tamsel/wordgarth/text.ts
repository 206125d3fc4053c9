/**
 * Cut to at most `max` UTF-16 units without leaving half of a surrogate pair at the end, so a
 * name or card text ending in an emoji never turns into a broken character.
 */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}
