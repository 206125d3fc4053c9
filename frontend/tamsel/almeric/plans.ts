import type { AlmericDiary, AlmericPlan, PlanStateEntry, PlanStatus } from '../types.ts';

export const PLAN_STATUSES: readonly PlanStatus[] = ['pending', 'done', 'skipped'];

/** Twelve lower-case hex digits of a random UUID. */
export function newPlanId(randomUUID: () => string = () => crypto.randomUUID()): string {
  return randomUUID().replace(/-/g, '').slice(0, 12).toLowerCase();
}

export function addPlan(plans: AlmericPlan[], date: string, id: string): AlmericPlan[] {
  return [...plans, { accent: false, createdDate: date, id, text: '' }];
}

/** Swaps a plan with its neighbour; a move past either end changes nothing. */
export function movePlan(plans: AlmericPlan[], index: number, by: -1 | 1): AlmericPlan[] {
  const other = index + by;
  if (index < 0 || index >= plans.length || other < 0 || other >= plans.length) return plans;
  const next = [...plans];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

export function planEntry(diary: AlmericDiary, id: string): PlanStateEntry {
  const entry = diary.planState?.[id];
  if (entry && typeof entry === 'object' && PLAN_STATUSES.includes(entry.status)) {
    return { checked: entry.checked === true, status: entry.status };
  }
  return { checked: false, status: 'pending' };
}

export function tickPlan(diary: AlmericDiary, id: string, checked: boolean): AlmericDiary {
  const entry: PlanStateEntry = checked ? { checked: true, status: 'done' } : { checked: false, status: 'pending' };
  return { ...diary, planState: { ...diary.planState, [id]: entry } };
}

export function setPlanStatus(diary: AlmericDiary, id: string, status: PlanStatus): AlmericDiary {
  return { ...diary, planState: { ...diary.planState, [id]: { checked: status === 'done', status } } };
}
