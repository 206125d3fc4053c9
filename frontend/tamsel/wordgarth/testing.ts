import { newWordgarth, type WordgarthGame } from './record.ts';
import type { ServerSummary } from './summary.ts';

// Fixtures for the learning-area specs.

export function summaryOf(extra: Partial<ServerSummary> = {}): ServerSummary {
  return { activeCards: 0, activeDays: 0, serverXp: 0, stagePeak: 0, todayPoints: 0, ...extra };
}

export function gameWith(patch: (game: WordgarthGame) => void): WordgarthGame {
  const game = newWordgarth();
  patch(game);
  return game;
}

/** A record owning the given relics at level 1. */
export function owning(ids: string[], patch: (game: WordgarthGame) => void = () => {}): WordgarthGame {
  return gameWith((g) => {
    g.discoveredArtifactIds = [...ids];
    for (const id of ids) g.artifactLevels[id] = 1;
    patch(g);
  });
}

export function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}
