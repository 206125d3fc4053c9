import type { TamselState } from '../TamselState.ts';
import type { AlmericDay, AlmericDiary, AlmericEvent, AlmericPlan, AlmericSnapshot, PlanStatus } from '../types.ts';
import { DayDrafts } from './dayDrafts.ts';
import { canSubmit, emptyEventForm, eventInput, formOfEvent, localDate, type EventForm } from './eventForm.ts';
import { nextMood } from './moods.ts';
import { addPlan, movePlan, newPlanId, setPlanStatus, tickPlan } from './plans.ts';
import { emptyDay } from './records.ts';

export type Section = 'plans' | 'diary' | 'calendar' | 'events';

export interface PlannerEnv {
  confirm(question: string): boolean;
  randomUUID(): string;
  now(): Date;
}

const browserEnv: PlannerEnv = {
  confirm: (question) => window.confirm(question),
  randomUUID: () => crypto.randomUUID(),
  now: () => new Date(),
};

/**
 * The planner's view state: the open section, the editing copies of the days, the calendar
 * date and the event form. Every action goes through the study tools' state.
 */
export class AlmericView {
  readonly #state: TamselState;
  readonly #env: PlannerEnv;
  readonly #drafts: DayDrafts;
  section = $state<Section>('plans');
  moodPickerOpen = $state(false);
  calendarDate = $state('');
  eventForm = $state<EventForm>(emptyEventForm());
  editingEventId = $state<string | null>(null);
  /** Bumped on every edit of a copy, so the views read the copies again. */
  revision = $state(0);

  constructor(state: TamselState, drafts: DayDrafts = new DayDrafts(), env: PlannerEnv = browserEnv) {
    this.#state = state;
    this.#drafts = drafts;
    this.#env = env;
  }

  #today(a: AlmericSnapshot): AlmericDay {
    return a.bootstrap?.today ?? emptyDay(localDate(this.#env.now()));
  }

  todayDate(a: AlmericSnapshot): string {
    return a.bootstrap?.today.date ?? localDate(this.#env.now());
  }

  /** The day the open section shows. */
  shownDay(a: AlmericSnapshot): AlmericDay {
    if (this.section === 'calendar') return a.calendar ?? this.#today(a);
    return this.#today(a);
  }

  /** The editing copy of the shown day; a reload replaces it only while it holds no edits. */
  copy(a: AlmericSnapshot): { date: string; plans: AlmericPlan[]; diary: AlmericDiary; edited: boolean } {
    void this.revision;
    const day = this.shownDay(a);
    const draft = this.#drafts.sync(day);
    return { date: day.date, plans: draft.plans, diary: draft.diary, edited: this.#drafts.edited(day.date) };
  }

  /** The date plan and diary saves go to. */
  saveDate(a: AlmericSnapshot): string {
    if (this.section === 'calendar') return this.calendarDate || this.todayDate(a);
    return this.todayDate(a);
  }

  open(section: Section, a: AlmericSnapshot): void {
    this.section = section;
    this.moodPickerOpen = false;
    if (section === 'calendar') {
      if (this.calendarDate === '') this.calendarDate = this.todayDate(a);
      void this.#state.loadAlmericDay(this.calendarDate);
    } else if (section === 'events') {
      void this.#state.loadAlmericEvents(a.eventsIncludePast);
    }
  }

  pickDate(date: string): void {
    if (date === '') return;
    this.calendarDate = date;
    void this.#state.loadAlmericDay(date, true);
  }

  // Editing the copies.

  #editPlans(a: AlmericSnapshot, change: (plans: AlmericPlan[]) => AlmericPlan[]): void {
    const { date, plans } = this.copy(a);
    this.#drafts.setPlans(date, change(plans));
    this.revision += 1;
  }

  #editDiary(a: AlmericSnapshot, change: (diary: AlmericDiary) => AlmericDiary): void {
    const { date, diary } = this.copy(a);
    this.#drafts.setDiary(date, change(diary));
    this.revision += 1;
  }

  addPlan(a: AlmericSnapshot): void {
    const id = newPlanId(this.#env.randomUUID);
    const date = this.saveDate(a);
    this.#editPlans(a, (plans) => addPlan(plans, date, id));
  }
  setPlanText(a: AlmericSnapshot, index: number, text: string): void {
    this.#editPlans(a, (plans) => plans.map((p, i) => (i === index ? { ...p, text } : p)));
  }
  toggleAccent(a: AlmericSnapshot, index: number): void {
    this.#editPlans(a, (plans) => plans.map((p, i) => (i === index ? { ...p, accent: !p.accent } : p)));
  }
  movePlan(a: AlmericSnapshot, index: number, by: -1 | 1): void {
    this.#editPlans(a, (plans) => movePlan(plans, index, by));
  }
  deletePlan(a: AlmericSnapshot, index: number): void {
    this.#editPlans(a, (plans) => plans.filter((_, i) => i !== index));
  }
  setMood(a: AlmericSnapshot, mood: string): void {
    this.#editDiary(a, (d) => ({ ...d, mood }));
    this.moodPickerOpen = false;
  }
  stepMood(a: AlmericSnapshot): void {
    this.#editDiary(a, (d) => ({ ...d, mood: nextMood(d.mood) }));
  }
  setDiaryText(a: AlmericSnapshot, text: string): void {
    this.#editDiary(a, (d) => ({ ...d, text }));
  }
  tick(a: AlmericSnapshot, id: string, checked: boolean): void {
    this.#editDiary(a, (d) => tickPlan(d, id, checked));
  }
  setStatus(a: AlmericSnapshot, id: string, status: PlanStatus): void {
    this.#editDiary(a, (d) => setPlanStatus(d, id, status));
  }

  // Saves: a saved copy takes the service's day as its new base.

  async #afterSave(ok: boolean, parts: { plans: boolean; diary: boolean }): Promise<void> {
    const saved = this.#state.snapshot.almeric.calendar;
    if (ok && saved) {
      this.#drafts.saved(saved, parts);
      this.revision += 1;
    }
  }

  async savePlans(a: AlmericSnapshot): Promise<void> {
    const { plans } = this.copy(a);
    await this.#afterSave(await this.#state.saveAlmericPlans(this.saveDate(a), plans), { plans: true, diary: false });
  }
  async saveDiary(a: AlmericSnapshot): Promise<void> {
    const { diary } = this.copy(a);
    await this.#afterSave(await this.#state.saveAlmericDiary(this.saveDate(a), diary), { plans: false, diary: true });
  }
  async saveDay(a: AlmericSnapshot): Promise<void> {
    if (this.calendarDate === '') return;
    const { plans, diary } = this.copy(a);
    await this.#afterSave(await this.#state.saveAlmericDay(this.calendarDate, { diary, plans }), { plans: true, diary: true });
  }

  // Events.

  get canSubmitEvent(): boolean {
    return canSubmit(this.eventForm);
  }

  editEvent(event: AlmericEvent): void {
    this.editingEventId = event.id;
    this.eventForm = formOfEvent(event);
  }

  cancelEventEdit(): void {
    this.editingEventId = null;
    this.eventForm = emptyEventForm();
  }

  async submitEvent(a: AlmericSnapshot): Promise<void> {
    if (a.busy !== null || !canSubmit(this.eventForm)) return;
    const input = eventInput(this.eventForm);
    const id = this.editingEventId;
    const ok = id !== null ? await this.#state.updateAlmericEvent(id, input) : await this.#state.createAlmericEvent(input);
    if (ok) this.cancelEventEdit();
  }

  async deleteEvent(event: AlmericEvent): Promise<void> {
    if (!this.#env.confirm('Delete this event?')) return;
    await this.#state.deleteAlmericEvent(event.id);
  }

  togglePast(a: AlmericSnapshot): void {
    void this.#state.loadAlmericEvents(!a.eventsIncludePast, true);
  }
}
