import { describe, expect, it } from 'vitest';
import { day, event } from '../testing/fakeGateway.ts';
import { DayDrafts } from './dayDrafts.ts';
import { canSubmit, emptyEventForm, eventInput, formOfEvent, localDate, reminderText, REMINDER_CHOICES } from './eventForm.ts';
import { MOODS, nextMood } from './moods.ts';
import { movePlan, newPlanId, planEntry, setPlanStatus, tickPlan } from './plans.ts';
import { remainingText } from './records.ts';

describe('remaining time', () => {
  it.each([
    { s: -1, expected: 'Past' },
    { s: 0, expected: 'in 1m' },
    { s: 59, expected: 'in 1m' },
    { s: 150, expected: 'in 2m' },
    { s: 3_660, expected: 'in 1h 1m' },
    { s: 90_000, expected: 'in 1d 1h' },
  ])('$s s → "$expected"', ({ s, expected }) => {
    expect(remainingText(s)).toBe(expected);
  });
});

describe('mood stepper', () => {
  it.each([
    { mood: '🙂', expected: '😐' },
    { mood: '🤓', expected: '🙂' },
    { mood: 'not a mood', expected: '🙂' },
  ])('$mood → $expected', ({ mood, expected }) => {
    expect(nextMood(mood)).toBe(expected);
  });
  it('offers 24 moods', () => expect(MOODS).toHaveLength(24));
});

describe('event form', () => {
  it.each([
    { label: '1 hour before', minutes: 60, enabled: true },
    { label: 'No reminder', minutes: null, enabled: false },
    { label: '1 day before', minutes: 1440, enabled: true },
  ])('"$label" is sent as $minutes', ({ label, minutes, enabled }) => {
    const reminder = REMINDER_CHOICES.findIndex((c) => c.label === label);
    const input = eventInput({ title: ' Dentist ', when: '2026-12-20T09:30', description: ' d ', reminder, exactTime: true });
    expect(input).toEqual({
      description: 'd',
      eventAt: new Date(2026, 11, 20, 9, 30).toISOString(),
      notifyAtEventTime: true,
      remindOffsetMin: minutes,
      reminderEnabled: enabled,
      title: 'Dentist',
    });
    expect(input.eventAt).toMatch(/Z$/);
  });

  it.each([
    { form: { title: ' ', when: '2026-12-20T09:30' }, ok: false },
    { form: { title: 'a', when: '' }, ok: false },
    { form: { title: 'a', when: '2026-12-20T09:30' }, ok: true },
  ])('can submit %j', ({ form, ok }) => {
    expect(canSubmit({ ...emptyEventForm(), ...form })).toBe(ok);
  });

  it('editing fills the form from the event; an unreadable time leaves it empty', () => {
    const e = { ...event('e1', 0), eventIso: new Date(2026, 11, 20, 9, 30).toISOString(), reminderEnabled: true, remindOffsetMin: 30 };
    expect(formOfEvent(e)).toMatchObject({ when: '2026-12-20T09:30', reminder: 2 });
    expect(formOfEvent({ ...e, eventIso: 'soon' }).when).toBe('');
    expect(reminderText({ ...e, notifyAtEventTime: true })).toBe('Reminder: 30 min before · Exact time');
    expect(reminderText({ ...e, reminderEnabled: false })).toBe('No reminder');
  });

  it('the local date follows the clock of the time zone', () => {
    expect(localDate(new Date(2026, 0, 2, 0, 30))).toBe('2026-01-02');
  });
});

describe('plans', () => {
  it('a new id is the first 12 hex digits of a random UUID', () => {
    expect(newPlanId(() => 'ABCDEF01-2345-4678-9abc-def012345678')).toBe('abcdef012345');
  });

  it.each([
    { index: 0, by: -1 as const, expected: ['a', 'b', 'c'] },
    { index: 0, by: 1 as const, expected: ['b', 'a', 'c'] },
    { index: 2, by: -1 as const, expected: ['a', 'c', 'b'] },
    { index: 2, by: 1 as const, expected: ['a', 'b', 'c'] },
  ])('moving row $index by $by', ({ index, by, expected }) => {
    const plans = ['a', 'b', 'c'].map((id) => ({ accent: false, createdDate: null, id, text: id }));
    expect(movePlan(plans, index, by).map((p) => p.id)).toEqual(expected);
  });

  it('ticking and choosing statuses', () => {
    let diary = day('d').diary;
    expect(planEntry(diary, 'p')).toEqual({ checked: false, status: 'pending' });
    diary = tickPlan(diary, 'p', true);
    expect(planEntry(diary, 'p')).toEqual({ checked: true, status: 'done' });
    diary = setPlanStatus(diary, 'p', 'skipped');
    expect(planEntry(diary, 'p')).toEqual({ checked: false, status: 'skipped' });
    diary = tickPlan(diary, 'p', false);
    expect(planEntry(diary, 'p')).toEqual({ checked: false, status: 'pending' });
  });
});

describe('editing copies of the days', () => {
  const plan = (text: string) => ({ accent: false, createdDate: '2026-12-16', id: '0123456789ab', text });

  it('an edited copy survives a reload with other content; an unedited one takes it', () => {
    const drafts = new DayDrafts();
    drafts.sync(day('2026-12-16'));
    drafts.setPlans('2026-12-16', [plan('mine, unsaved')]);
    drafts.sync(day('2026-12-17'));
    drafts.setDiary('2026-12-17', { ...day('x').diary, text: 'also mine' });
    const reloaded = { ...day('2026-12-16', 'changed elsewhere'), plans: [plan('theirs')] };
    // The edited plans stay; the untouched diary takes the new text.
    expect(drafts.sync(reloaded).plans).toEqual([plan('mine, unsaved')]);
    expect(drafts.sync(reloaded).diary.text).toBe('changed elsewhere');
    expect(drafts.edited('2026-12-16')).toBe(true);
    expect(drafts.sync(day('2026-12-17')).diary.text).toBe('also mine');
    // Unedited: the new content replaces the copy.
    drafts.sync(day('2026-12-18'));
    expect(drafts.sync(day('2026-12-18', 'new')).diary.text).toBe('new');
    expect(drafts.edited('2026-12-18')).toBe(false);
  });

  it('saving one part keeps the other part\'s edits', () => {
    const drafts = new DayDrafts();
    drafts.sync(day('d'));
    drafts.setPlans('d', [plan('p')]);
    drafts.setDiary('d', { ...day('d').diary, text: 'unsaved' });
    drafts.saved({ ...day('d'), plans: [plan('p')] }, { plans: true, diary: false });
    expect(drafts.edited('d')).toBe(true);
    expect(drafts.sync({ ...day('d'), plans: [plan('p')] }).diary.text).toBe('unsaved');
    drafts.saved({ ...day('d', 'unsaved'), plans: [plan('p')] }, { plans: false, diary: true });
    expect(drafts.edited('d')).toBe(false);
  });
});
