// How the messaging views write names, times, sizes and delivery marks.
import type { MessageStatus } from './types.ts';

export function avatarText(username: string): string {
  return Array.from(username).slice(0, 2).join('').toUpperCase();
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** "hh:mm" for today, else the day and the short month ("3 Feb"). */
export function shortTime(at: number, now: number): string {
  const date = new Date(at);
  if (sameDay(date, new Date(now))) return clockTime(at);
  return `${date.getDate()} ${MONTHS[date.getMonth()]}`;
}

export function clockTime(at: number): string {
  const date = new Date(at);
  return `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
}

/** B without decimals, then KB, MB, GB (and TB where asked) with one, in steps of 1,024. */
export function formatSize(bytes: number, withTerabytes = false): string {
  const units = withTerabytes ? ['KB', 'MB', 'GB', 'TB'] : ['KB', 'MB', 'GB'];
  const value = Number.isFinite(bytes) ? Math.max(0, bytes) : 0;
  if (value < 1024) return `${Math.round(value)} B`;
  let scaled = value / 1024;
  let unit = 0;
  while (scaled >= 1024 && unit < units.length - 1) {
    scaled /= 1024;
    unit += 1;
  }
  return `${scaled.toFixed(1)} ${units[unit]}`;
}

export interface StatusMark {
  mark: string;
  tooltip: string;
}

const MARKS: Record<MessageStatus, StatusMark> = {
  sending: { mark: '…', tooltip: 'Sending' },
  queued: { mark: '○', tooltip: 'Stored on your Dovrin' },
  delivered: { mark: '✓', tooltip: 'Delivered to the recipient device' },
  read: { mark: '✓✓', tooltip: 'Read' },
  failed: { mark: '!', tooltip: 'Could not send' },
};

export function statusMark(status: MessageStatus): StatusMark {
  return MARKS[status];
}

/** A conversation row's preview: "You: " before the owner's own last message. */
export function previewLine(lastMessage: { mine: boolean; preview: string } | null): string {
  if (!lastMessage) return '';
  return lastMessage.mine ? `You: ${lastMessage.preview}` : lastMessage.preview;
}
