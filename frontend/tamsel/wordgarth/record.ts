import type { Mood, Palette, Rarity } from './tables.ts';

export const RECORD_VERSION = 3;
export const REMEMBERED_PER_PULSE = 10;
export const FORGOTTEN_PER_PULSE = 20;
export const WORDS_PER_BLOOM = 4;
export const LIGHT_PER_BLOOM = 8;
export const TRAIL_STAGE = 5;
export const TRAIL_GATE_MS = 3_600_000;
export const MAX_LEVEL = 99;
export const PITY_CAP = 20;
export const MAX_TRAIL_WORDS = 2_000;
export const SLOT_COUNT = 3;

export interface TrailWord {
  eligibleAt: number;
  german: string;
  id: string;
  lastJourneyAt: number | null;
  remembered: number;
  stage: number;
  translation: string;
}

export interface Journey {
  bestPosition: number;
  nextAvailableAt: number | null;
  position: number;
  remainingWordIds: string[];
  roundsCompleted: number;
  words: TrailWord[];
}

export interface LearningCounters {
  addedWords: number;
  cardCountInitialized: boolean;
  forgottenAnswers: number;
  forgottenTowardAction: number;
  knownCardCount: number;
  lastAnswerAt: number | null;
  newWordsTowardBloom: number;
  rememberedAnswers: number;
  rememberedTowardAction: number;
  vocabularyBlooms: number;
}

export interface Pet {
  accessoryArtifactIds: string[];
  mood: Mood;
  name: string;
  palette: Palette;
}

export type Slots = [string | null, string | null, string | null];

export interface WordgarthGame {
  actionCount: number;
  artifactDiscoveredAt: Record<string, number>;
  artifactDust: number;
  artifactLevels: Record<string, number>;
  achievementClaimedAt: Record<string, number>;
  claimedAchievementIds: string[];
  discoveredArtifactIds: string[];
  discoveredWorldIds: string[];
  earnedXp: number;
  equippedArtifactIds: Slots;
  journey: Journey;
  lastActionAt: number | null;
  learning: LearningCounters;
  pet: Pet;
  pity: number;
  selectedBiome: number;
  version: number;
  worldLight: number;
}

export type PulseSource = 'remembered' | 'forgotten' | 'journey';

export interface LearningPulseOutcome {
  achievementRewardArtifactIds: string[];
  artifactId: string | null;
  artifactLevel: number | null;
  artifactWasDuplicate: boolean;
  dustEarned: number;
  newlyClaimedAchievementIds: string[];
  rarity: Rarity | null;
  sequenceId: string;
  source: PulseSource;
  synergyIds: string[];
  worldElementId: string | null;
  xp: number;
}

export interface RuleResult {
  game: WordgarthGame;
  outcome: LearningPulseOutcome | null;
}

export function newJourney(): Journey {
  return { bestPosition: 0, nextAvailableAt: null, position: 0, remainingWordIds: [], roundsCompleted: 0, words: [] };
}

export function newLearning(): LearningCounters {
  return {
    addedWords: 0,
    cardCountInitialized: false,
    forgottenAnswers: 0,
    forgottenTowardAction: 0,
    knownCardCount: 0,
    lastAnswerAt: null,
    newWordsTowardBloom: 0,
    rememberedAnswers: 0,
    rememberedTowardAction: 0,
    vocabularyBlooms: 0,
  };
}

export function newWordgarth(): WordgarthGame {
  return {
    actionCount: 0,
    artifactDiscoveredAt: {},
    artifactDust: 0,
    artifactLevels: {},
    achievementClaimedAt: {},
    claimedAchievementIds: [],
    discoveredArtifactIds: [],
    discoveredWorldIds: [],
    earnedXp: 0,
    equippedArtifactIds: [null, null, null],
    journey: newJourney(),
    lastActionAt: null,
    learning: newLearning(),
    pet: { accessoryArtifactIds: [], mood: 'curious', name: 'Luma', palette: 'moon' },
    pity: 0,
    selectedBiome: 0,
    version: RECORD_VERSION,
    worldLight: 0,
  };
}

/** A copy deep enough that a rule may change it freely without touching its input. */
export function cloneGame(game: WordgarthGame): WordgarthGame {
  return {
    ...game,
    artifactDiscoveredAt: { ...game.artifactDiscoveredAt },
    artifactLevels: { ...game.artifactLevels },
    achievementClaimedAt: { ...game.achievementClaimedAt },
    claimedAchievementIds: [...game.claimedAchievementIds],
    discoveredArtifactIds: [...game.discoveredArtifactIds],
    discoveredWorldIds: [...game.discoveredWorldIds],
    equippedArtifactIds: [...game.equippedArtifactIds] as Slots,
    journey: {
      ...game.journey,
      remainingWordIds: [...game.journey.remainingWordIds],
      words: game.journey.words.map((w) => ({ ...w })),
    },
    learning: { ...game.learning },
    pet: { ...game.pet, accessoryArtifactIds: [...game.pet.accessoryArtifactIds] },
  };
}

/** A relic's level: 1 when missing, held to 1..99. */
export function levelOf(game: WordgarthGame, id: string): number {
  const level = game.artifactLevels[id];
  if (typeof level !== 'number' || !Number.isFinite(level)) return 1;
  return Math.min(MAX_LEVEL, Math.max(1, Math.round(level)));
}
