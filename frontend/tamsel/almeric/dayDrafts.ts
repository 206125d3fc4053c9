import type { AlmericDay, AlmericDiary, AlmericPlan } from '../types.ts';

interface Draft {
  /** The loaded plans and diary each copy started from, as JSON text. */
  basePlans: string;
  baseDiary: string;
  plans: AlmericPlan[];
  diary: AlmericDiary;
}

const text = (value: unknown) => JSON.stringify(value);

/**
 * The editing copies of the planner's days, one per date, plans and diary apart. A reload
 * replaces a copy only while it holds no edits; an edited copy stays until it is saved, so
 * "Refresh" or opening another date never throws unsaved plans or diary text away.
 */
export class DayDrafts {
  #drafts = new Map<string, Draft>();

  /** The copy of the day: new content from the service replaces only unedited parts. */
  sync(day: AlmericDay): Draft {
    const draft = this.#drafts.get(day.date);
    if (!draft) {
      const fresh: Draft = {
        basePlans: text(day.plans),
        baseDiary: text(day.diary),
        plans: structuredClone(day.plans),
        diary: structuredClone(day.diary),
      };
      this.#drafts.set(day.date, fresh);
      return fresh;
    }
    if (text(draft.plans) === draft.basePlans && text(day.plans) !== draft.basePlans) {
      draft.basePlans = text(day.plans);
      draft.plans = structuredClone(day.plans);
    }
    if (text(draft.diary) === draft.baseDiary && text(day.diary) !== draft.baseDiary) {
      draft.baseDiary = text(day.diary);
      draft.diary = structuredClone(day.diary);
    }
    return draft;
  }

  edited(date: string): boolean {
    const draft = this.#drafts.get(date);
    return draft !== undefined && (text(draft.plans) !== draft.basePlans || text(draft.diary) !== draft.baseDiary);
  }

  setPlans(date: string, plans: AlmericPlan[]): void {
    const draft = this.#drafts.get(date);
    if (draft) draft.plans = plans;
  }

  setDiary(date: string, diary: AlmericDiary): void {
    const draft = this.#drafts.get(date);
    if (draft) draft.diary = diary;
  }

  /** After a save the saved parts take the service's day as their new base. */
  saved(day: AlmericDay, parts: { plans: boolean; diary: boolean }): void {
    const draft = this.sync(day);
    if (parts.plans) {
      draft.basePlans = text(day.plans);
      draft.plans = structuredClone(day.plans);
    }
    if (parts.diary) {
      draft.baseDiary = text(day.diary);
      draft.diary = structuredClone(day.diary);
    }
  }

  clear(): void {
    this.#drafts.clear();
  }
}
