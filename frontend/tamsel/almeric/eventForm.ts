import type { AlmericEvent, AlmericEventInput } from '../types.ts';

export const TITLE_LIMIT = 256;
export const DESCRIPTION_LIMIT = 2000;

export const REMINDER_CHOICES: readonly { minutes: number | null; label: string }[] = [
  { minutes: null, label: 'No reminder' },
  { minutes: 10, label: '10 minutes before' },
  { minutes: 30, label: '30 minutes before' },
  { minutes: 60, label: '1 hour before' },
  { minutes: 180, label: '3 hours before' },
  { minutes: 1440, label: '1 day before' },
];

export interface EventForm {
  title: string;
  /** A local date and time as the picker gives it: "2026-12-16T09:30". */
  when: string;
  description: string;
  /** The index of the reminder choice. */
  reminder: number;
  exactTime: boolean;
}

export function emptyEventForm(): EventForm {
  return { title: '', when: '', description: '', reminder: 0, exactTime: false };
}

export function canSubmit(form: EventForm): boolean {
  return form.title.trim() !== '' && form.when !== '' && !Number.isNaN(new Date(form.when).getTime());
}

/** The event sent: the local date and time as an ISO 8601 UTC text. */
export function eventInput(form: EventForm): AlmericEventInput {
  const minutes = REMINDER_CHOICES[form.reminder]?.minutes ?? null;
  return {
    description: form.description.trim(),
    eventAt: new Date(form.when).toISOString(),
    notifyAtEventTime: form.exactTime,
    remindOffsetMin: minutes,
    reminderEnabled: minutes !== null,
    title: form.title.trim(),
  };
}

const pad = (n: number) => String(n).padStart(2, '0');

/** A time as the local date and time picker takes it; empty for a time that does not parse. */
export function localDateTime(iso: string): string {
  const t = new Date(iso);
  if (iso === '' || Number.isNaN(t.getTime())) return '';
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}T${pad(t.getHours())}:${pad(t.getMinutes())}`;
}

export function formOfEvent(event: AlmericEvent): EventForm {
  const at = REMINDER_CHOICES.findIndex((c) => c.minutes === (event.reminderEnabled ? event.remindOffsetMin : null));
  return {
    title: event.title,
    when: localDateTime(event.eventIso),
    description: event.description,
    reminder: at < 0 ? 0 : at,
    exactTime: event.notifyAtEventTime,
  };
}

export function reminderText(event: AlmericEvent): string {
  const base = event.reminderEnabled && event.remindOffsetMin !== null ? `Reminder: ${event.remindOffsetMin} min before` : 'No reminder';
  return event.notifyAtEventTime ? `${base} · Exact time` : base;
}

/** Today as the user's clock reads it, year-month-day. */
export function localDate(now: Date = new Date()): string {
  return new Date(now.getTime() - now.getTimezoneOffset() * 60_000).toISOString().slice(0, 10);
}
