import { applyCardAnswer } from './answers.ts';
import { equipArtifact } from './edits.ts';
import { answerJourney } from './journey.ts';
import { applyCardCount } from './pulse.ts';
import { newWordgarth, type WordgarthGame } from './record.ts';
import type { ServerSummary } from './summary.ts';

/**
 * A fixed run of answers from a fixed record and clock. The hash rests on Math.sin, which
 * engines need not round alike; the page's engine must give exactly these outcomes, so the
 * desktop client runs this same sequence and compares it with the one pinned here.
 */
export function goldenSequence(): string[] {
  let game: WordgarthGame = applyCardCount(newWordgarth(), 12);
  let now = 1_767_225_600_000;
  const lines: string[] = [];
  for (let step = 0; step < 900; step += 1) {
    now += 61_000 + step * 17;
    const summary: ServerSummary = {
      activeCards: 12 + Math.floor(step / 9),
      activeDays: 1 + Math.floor(step / 40),
      serverXp: step * 3,
      stagePeak: step % 9,
      todayPoints: 0,
    };
    if (step % 9 === 0) game = applyCardCount(game, summary.activeCards);
    const remembered = step % 7 !== 3;
    const result =
      step % 31 === 30
        ? answerJourney(game, summary, remembered, now)
        : applyCardAnswer(game, summary, { german: `Wort ${step % 40}`, id: `card-${step % 40}`, stage: (step * 5) % 9, translation: `word ${step % 40}` }, remembered ? 'remember' : 'forgot', now);
    game = result.game;
    const o = result.outcome;
    if (o) {
      lines.push(
        [o.sequenceId, o.source, o.xp, o.artifactId ?? '-', o.artifactLevel ?? '-', o.rarity ?? '-', o.dustEarned, o.worldElementId ?? '-', o.newlyClaimedAchievementIds.join('+') || '-', o.synergyIds.join('+') || '-'].join(' '),
      );
    }
    // Equip what was found so the bonuses (and with them the rounding) take part.
    if (o?.artifactId && step % 2 === 0) game = equipArtifact(game, o.artifactId, step % 3);
  }
  lines.push(`end xp=${game.earnedXp} light=${game.worldLight} dust=${game.artifactDust} pity=${game.pity} relics=${game.discoveredArtifactIds.length} world=${game.discoveredWorldIds.length} trail=${game.journey.position}/${game.journey.words.length}`);
  return lines;
}
