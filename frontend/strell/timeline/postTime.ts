// The texts of a card's header and like button.

/** Hours and minutes for a post of the current local day, otherwise the day and short month. */
export function post_time_label(createdAt: number, now: number = Date.now(), locale?: string): string {
  const at = new Date(createdAt);
  const today = new Date(now);
  const sameDay = at.getFullYear() === today.getFullYear() && at.getMonth() === today.getMonth() && at.getDate() === today.getDate();
  return sameDay
    ? at.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' })
    : at.toLocaleDateString(locale, { day: 'numeric', month: 'short' });
}

export function post_time_iso(createdAt: number): string {
  const at = new Date(createdAt);
  return Number.isNaN(at.getTime()) ? '' : at.toISOString();
}

export function like_label(liked: boolean, count: number): string {
  return `${liked ? 'Unlike' : 'Like'} post (${count} ${count === 1 ? 'like' : 'likes'})`;
}

export function space_mark(space: 'public' | 'private'): string {
  return space === 'public' ? 'Public Dovrin' : 'Private Dovrin';
}

export function space_title(space: 'public' | 'private', nodeId: string): string {
  return `Stored in ${space} space on Dovrin ${nodeId}`;
}

export function handle(author: string): string {
  return `@${author.toLowerCase()}`;
}
