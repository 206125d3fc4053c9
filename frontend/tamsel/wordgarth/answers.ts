import { updateJourney, type TrailCard } from './journey.ts';
import { countAnswer, finishAnswer } from './pulse.ts';
import { cloneGame, type RuleResult, type WordgarthGame } from './record.ts';
import type { ServerSummary } from './summary.ts';

export type CardAction = 'remember' | 'forgot';

/** After every successful grade of the shown training card. */
export function applyCardAnswer(
  game: WordgarthGame,
  summary: ServerSummary,
  card: TrailCard,
  action: CardAction,
  now: number,
): RuleResult {
  const remembered = action === 'remember';
  const next = cloneGame(game);
  countAnswer(next, remembered, now);
  updateJourney(next, card, remembered, now);
  return finishAnswer(next, summary, remembered, remembered ? 'remembered' : 'forgotten', now);
}
