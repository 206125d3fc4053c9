import type { TamselProgress } from '../types.ts';

/** What the rules read from the service's progress record. */
export interface ServerSummary {
  activeCards: number;
  activeDays: number;
  serverXp: number;
  stagePeak: number;
  todayPoints: number;
}

function numberOr0(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function summarizeProgress(progress: Partial<TamselProgress> | null | undefined): ServerSummary {
  const history = Array.isArray(progress?.pointsHistory) ? progress.pointsHistory : [];
  let activeDays = 0;
  let serverXp = 0;
  for (const day of history) {
    const points = numberOr0((day as { points?: unknown } | null)?.points);
    if (points > 0) {
      activeDays += 1;
      serverXp += points;
    }
  }
  let stagePeak = 0;
  const stages = progress?.stages;
  if (stages && typeof stages === 'object') {
    for (const [stage, count] of Object.entries(stages)) {
      const n = Number(stage);
      if (typeof count === 'number' && count > 0 && Number.isFinite(n) && n > stagePeak) stagePeak = n;
    }
  }
  return {
    activeCards: Math.max(0, numberOr0(progress?.active)),
    activeDays,
    serverXp,
    stagePeak,
    todayPoints: Math.max(0, numberOr0(progress?.todayPoints)),
  };
}
