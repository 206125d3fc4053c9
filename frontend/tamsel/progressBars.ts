import type { PointsDay, TamselProgress } from './types.ts';

export const STAGE_NAMES = ['New', 'Notice', 'Recall', 'Connect', 'Use', 'Explain', 'Fluent', 'Keep', 'Maintenance'] as const;

const WEEKDAY = new Intl.DateTimeFormat('en-US', { weekday: 'short', timeZone: 'UTC' });

export interface DayBar {
  date: string;
  points: number;
  /** Percent of the chart's height. */
  height: number;
  weekday: string;
  title: string;
}

/** The week's bars: a day with points is never thinner than 7%. */
export function dayBars(history: readonly PointsDay[]): DayBar[] {
  const highest = Math.max(1, ...history.map((d) => d.points));
  return history.map((d) => {
    const noon = new Date(`${d.date}T12:00:00Z`);
    return {
      date: d.date,
      points: d.points,
      height: Math.max(d.points > 0 ? 7 : 0, (d.points / highest) * 100),
      weekday: Number.isNaN(noon.getTime()) ? '' : WEEKDAY.format(noon),
      title: `${d.date}: ${d.points} points`,
    };
  });
}

export function weekPoints(history: readonly PointsDay[]): number {
  return history.reduce((sum, d) => sum + d.points, 0);
}

export interface StageRow {
  stage: number;
  name: string;
  count: number;
  /** Percent of the row's width. */
  width: number;
}

/** The ladder's nine rows: a stage with cards is never thinner than 4%. */
export function stageRows(progress: TamselProgress): StageRow[] {
  return STAGE_NAMES.map((name, stage) => {
    const count = progress.stages?.[String(stage)] ?? 0;
    const width = progress.active === 0 ? 0 : Math.max(count > 0 ? 4 : 0, (count / progress.active) * 100);
    return { stage, name, count, width };
  });
}
