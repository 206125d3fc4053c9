import { activeSynergies, equippedIds, wordgarthBonuses } from './bonuses.ts';
import { hashPick, hashUnit } from './hash.ts';
import {
  cloneGame,
  FORGOTTEN_PER_PULSE,
  LIGHT_PER_BLOOM,
  levelOf,
  MAX_LEVEL,
  PITY_CAP,
  REMEMBERED_PER_PULSE,
  WORDS_PER_BLOOM,
  type LearningPulseOutcome,
  type PulseSource,
  type RuleResult,
  type WordgarthGame,
} from './record.ts';
import type { ServerSummary } from './summary.ts';
import { MILESTONES, PATHS, RELICS, relicOf, WORLD_OBJECTS, type Milestone, type Rarity } from './tables.ts';

const DUPLICATE_DUST: Record<Rarity, number> = { common: 5, rare: 9, epic: 16, mythic: 28 };

/** Changes `game` (a copy owned by the caller). */
export function countAnswer(game: WordgarthGame, remembered: boolean, now: number): void {
  const learning = game.learning;
  if (remembered) {
    learning.rememberedAnswers += 1;
    learning.rememberedTowardAction += 1;
  } else {
    learning.forgottenAnswers += 1;
    learning.forgottenTowardAction += 1;
  }
  learning.lastAnswerAt = now;
  game.pet = { ...game.pet, mood: remembered ? 'focused' : 'curious' };
}

/** After an answer was counted: only the counter of the answer's own kind can complete a pulse. */
export function finishAnswer(
  game: WordgarthGame,
  summary: ServerSummary,
  remembered: boolean,
  source: PulseSource,
  now: number,
): RuleResult {
  const learning = game.learning;
  if (remembered && learning.rememberedTowardAction >= REMEMBERED_PER_PULSE) {
    learning.rememberedTowardAction %= REMEMBERED_PER_PULSE;
    return completeLearningPulse(game, summary, source, now);
  }
  if (!remembered && learning.forgottenTowardAction >= FORGOTTEN_PER_PULSE) {
    learning.forgottenTowardAction %= FORGOTTEN_PER_PULSE;
    return completeLearningPulse(game, summary, source, now);
  }
  return { game, outcome: null };
}

export function achievementMetric(milestone: Milestone, game: WordgarthGame, summary: ServerSummary): number {
  switch (milestone.metric) {
    case 'actions':
      return game.actionCount;
    case 'artifacts':
      return game.discoveredArtifactIds.length;
    case 'cards':
      return summary.activeCards;
    case 'days':
      return summary.activeDays;
    case 'remembered':
      return game.learning.rememberedAnswers;
    case 'world':
      return game.discoveredWorldIds.length;
  }
}

export function completeLearningPulse(
  input: WordgarthGame,
  summary: ServerSummary,
  source: PulseSource,
  now: number,
): RuleResult {
  const game = cloneGame(input);
  const i = game.actionCount + 1;
  const bonus = wordgarthBonuses(game);
  const base = 24 + 2 * summary.stagePeak + 3 * hashPick(i + summary.activeCards, 5);
  const xp = Math.round(base * (1 + bonus.xpPercent / 100));
  const total = summary.serverXp + game.earnedXp + xp;

  const draw = i === 1 || game.pity >= 2 || hashUnit(total + 17 * i) < 0.28 + 0.08 * game.pity + bonus.artifactChancePercent / 100;
  const owned = new Set(game.discoveredArtifactIds);
  const eligible = RELICS.filter((r) => r.unlockAt <= total);
  const fresh = eligible.filter((r) => !owned.has(r.id));
  const pool = fresh.length > 0 ? fresh : eligible;
  const relic = draw && pool.length > 0 ? pool[hashPick(3 * total + i, pool.length)]! : null;

  const dustOf = (rarity: Rarity) => Math.round(DUPLICATE_DUST[rarity] * (1 + bonus.dustPercent / 100));
  let dust = 0;
  const grant = (id: string, rarity: Rarity): boolean => {
    const duplicate = owned.has(id);
    if (duplicate) {
      dust += dustOf(rarity);
      game.artifactLevels[id] = Math.min(MAX_LEVEL, levelOf(game, id) + 1);
    } else {
      owned.add(id);
      game.discoveredArtifactIds.push(id);
      game.artifactDiscoveredAt[id] = now;
      game.artifactLevels[id] = 1;
    }
    return duplicate;
  };
  const duplicate = relic ? grant(relic.id, relic.rarity) : false;

  const lightGain = Math.round((10 + Math.ceil(xp / 8)) * (1 + bonus.worldLightPercent / 100));
  game.worldLight += lightGain;
  const awake = new Set(game.discoveredWorldIds);
  const woken = WORLD_OBJECTS.find((w) => w.unlockAt <= game.worldLight && !awake.has(w.id)) ?? null;
  if (woken) game.discoveredWorldIds.push(woken.id);

  game.actionCount = i;
  game.earnedXp += xp;
  game.lastActionAt = now;
  const rare = relic !== null && relic.rarity !== 'common';
  game.pet = { ...game.pet, mood: relic && (relic.rarity === 'epic' || relic.rarity === 'mythic') ? 'glowing' : 'focused' };
  game.pity = rare ? 0 : Math.min(PITY_CAP, game.pity + 1);

  const claimed = new Set(game.claimedAchievementIds);
  const reached: Milestone[] = [];
  for (const path of PATHS) {
    const next = MILESTONES.find((m) => m.path === path.name && !claimed.has(m.id));
    if (next && achievementMetric(next, game, summary) >= next.target) reached.push(next);
  }
  const rewards: string[] = [];
  for (const milestone of reached) {
    game.achievementClaimedAt[milestone.id] = now;
    game.claimedAchievementIds.push(milestone.id);
    const reward = relicOf(milestone.rewardArtifactId)!;
    grant(reward.id, reward.rarity);
    rewards.push(reward.id);
  }
  game.artifactDust += dust;

  const outcome: LearningPulseOutcome = {
    achievementRewardArtifactIds: rewards,
    artifactId: relic?.id ?? null,
    artifactLevel: relic ? levelOf(game, relic.id) : null,
    artifactWasDuplicate: duplicate,
    dustEarned: dust,
    newlyClaimedAchievementIds: reached.map((m) => m.id),
    rarity: relic?.rarity ?? null,
    sequenceId: `${now}-${i}`,
    source,
    synergyIds: activeSynergies(equippedIds(game)).map((s) => s.id),
    worldElementId: woken?.id ?? null,
    xp,
  };
  return { game, outcome };
}

export function applyCardCount(input: WordgarthGame, activeCards: unknown): WordgarthGame {
  const game = cloneGame(input);
  const n = typeof activeCards === 'number' && Number.isFinite(activeCards) ? Math.max(0, Math.round(activeCards)) : 0;
  const learning = game.learning;
  if (!learning.cardCountInitialized) {
    learning.cardCountInitialized = true;
    learning.knownCardCount = n;
    return game;
  }
  const added = Math.max(0, n - learning.knownCardCount);
  learning.knownCardCount = n;
  if (added === 0) return game;
  const toward = learning.newWordsTowardBloom + added;
  const blooms = Math.floor(toward / WORDS_PER_BLOOM);
  learning.addedWords += added;
  learning.newWordsTowardBloom = toward % WORDS_PER_BLOOM;
  learning.vocabularyBlooms += blooms;
  game.pet = { ...game.pet, mood: blooms > 0 ? 'glowing' : 'curious' };
  game.worldLight += LIGHT_PER_BLOOM * blooms;
  return game;
}
