// The texts of a card's header and like button.

// Building a date format is far slower than using one, and a scrolling list shows many times.
const formats = new Map<string, { time: Intl.DateTimeFormat; day: Intl.DateTimeFormat }>();

function formats_for(locale: string | undefined) {
  const key = locale ?? '';
  let found = formats.get(key);
  if (!found) {
    found = {
      time: new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' }),
      day: new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short' }),
    };
    formats.set(key, found);
  }
  return found;
}

/** Hours and minutes for a post of the current local day, otherwise the day and short month. */
export function post_time_label(createdAt: number, now: number = Date.now(), locale?: string): string {
  const at = new Date(createdAt);
  if (Number.isNaN(at.getTime())) return '';
  const today = new Date(now);
  const sameDay = at.getFullYear() === today.getFullYear() && at.getMonth() === today.getMonth() && at.getDate() === today.getDate();
  const { time, day } = formats_for(locale);
  return sameDay ? time.format(at) : day.format(at);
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
