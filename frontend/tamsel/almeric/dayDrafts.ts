import type { AlmericDay, AlmericDiary, AlmericPlan } from '../types.ts';

interface Draft {
  /** The loaded content the draft started from, as JSON text. */
  base: string;
  plans: AlmericPlan[];
  diary: AlmericDiary;
}

function contentOf(day: AlmericDay): string {
  return JSON.stringify({ diary: day.diary, plans: day.plans });
}

function copyOf(day: AlmericDay): Draft {
  return { base: contentOf(day), plans: structuredClone(day.plans), diary: structuredClone(day.diary) };
}

/**
 * The editing copies of the planner's days, one per date. A reload replaces a copy only when
 * it holds no edits; an edited copy stays until it is saved, so "Refresh" or opening another
 * date never throws unsaved plans or diary text away.
 */
export class DayDrafts {
  #drafts = new Map<string, Draft>();

  /** The copy of the day: a new content from the service wins only over an unedited copy. */
  sync(day: AlmericDay): Draft {
    const existing = this.#drafts.get(day.date);
    if (existing && (existing.base === contentOf(day) || this.#edited(existing))) return existing;
    const fresh = copyOf(day);
    this.#drafts.set(day.date, fresh);
    return fresh;
  }

  #edited(draft: Draft): boolean {
    return JSON.stringify({ diary: draft.diary, plans: draft.plans }) !== draft.base;
  }

  edited(date: string): boolean {
    const draft = this.#drafts.get(date);
    return draft !== undefined && this.#edited(draft);
  }

  setPlans(date: string, plans: AlmericPlan[]): void {
    const draft = this.#drafts.get(date);
    if (draft) draft.plans = plans;
  }

  setDiary(date: string, diary: AlmericDiary): void {
    const draft = this.#drafts.get(date);
    if (draft) draft.diary = diary;
  }

  /**
   * After a save the saved day is the new base; the part that was not saved keeps its
   * edits (saving the plans leaves an unsaved diary text in place).
   */
  saved(day: AlmericDay, parts: { plans: boolean; diary: boolean }): void {
    const draft = this.#drafts.get(day.date);
    const fresh = copyOf(day);
    if (draft && !parts.plans) fresh.plans = draft.plans;
    if (draft && !parts.diary) fresh.diary = draft.diary;
    this.#drafts.set(day.date, fresh);
  }

  clear(): void {
    this.#drafts.clear();
  }
}
