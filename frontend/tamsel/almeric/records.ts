import type { AlmericDay, AlmericDiary, AlmericEvent, AlmericSnapshot } from '../types.ts';

export const DEFAULT_MOOD = '🙂';
export const DAY_CACHE_SIZE = 62;

export function defaultAlmeric(): AlmericSnapshot {
  return {
    bootstrap: null,
    busy: null,
    calendar: null,
    error: null,
    events: [],
    eventsLoaded: false,
    eventsLoading: false,
    eventsIncludePast: false,
    phase: 'idle',
    refreshing: false,
    selectedDate: '',
    stale: false,
  };
}

export function emptyDay(date: string): AlmericDay {
  return { date, diary: { mood: DEFAULT_MOOD, planState: {}, text: '' }, plans: [] };
}

function diaryOf(value: unknown): AlmericDiary {
  const diary = (value && typeof value === 'object' ? value : {}) as Partial<AlmericDiary>;
  const planState = diary.planState && typeof diary.planState === 'object' && !Array.isArray(diary.planState) ? diary.planState : {};
  return {
    mood: typeof diary.mood === 'string' && diary.mood !== '' ? diary.mood : DEFAULT_MOOD,
    planState,
    text: typeof diary.text === 'string' ? diary.text : '',
  };
}

/** A day as the views show it: a day never saved, or one with parts missing, reads as empty. */
export function dayOf(value: unknown, date: string): AlmericDay {
  const day = (value && typeof value === 'object' ? value : {}) as Partial<AlmericDay>;
  return {
    date: typeof day.date === 'string' && day.date !== '' ? day.date : date,
    diary: diaryOf(day.diary),
    plans: Array.isArray(day.plans) ? day.plans : [],
  };
}

export function sortEvents(events: AlmericEvent[]): AlmericEvent[] {
  return [...events].sort((a, b) => a.eventAt - b.eventAt || a.id.localeCompare(b.id));
}

/** Remaining time as the event cards show it; the value is the service's, never counted down. */
export function remainingText(seconds: number): string {
  if (seconds < 0) return 'Past';
  const d = Math.floor(seconds / 86_400);
  const h = Math.floor((seconds % 86_400) / 3_600);
  const m = Math.floor((seconds % 3_600) / 60);
  if (d > 0) return `in ${d}d ${h}h`;
  if (h > 0) return `in ${h}h ${m}m`;
  return `in ${Math.max(1, m)}m`;
}
