import { describe, expect, it } from 'vitest';
import { applyCardAnswer } from './answers.ts';
import { activeSynergies, wordgarthBonuses } from './bonuses.ts';
import { equipArtifact, evolveArtifact, renamePet, selectBiome, setPetPalette, togglePetArtifact } from './edits.ts';
import { hashPick, hashUnit } from './hash.ts';
import { answerJourney, currentJourneyWord, journeyQueue, nextJourneyTime } from './journey.ts';
import { applyCardCount, completeLearningPulse } from './pulse.ts';
import { newWordgarth, type TrailWord, type WordgarthGame } from './record.ts';
import { summarizeProgress } from './summary.ts';
import { RELICS, WORLD_OBJECTS } from './tables.ts';
import { deepFreeze, gameWith, owning, summaryOf } from './testing.ts';

const NOW = 1_700_000_000_000;
const HOUR = 3_600_000;
const summary = summaryOf();

function answer(game: WordgarthGame, action: 'remember' | 'forgot', card = { german: '', id: '', stage: 0, translation: '' }, now = NOW) {
  return applyCardAnswer(game, summary, card, action, now);
}

function answerTimes(game: WordgarthGame, action: 'remember' | 'forgot', times: number) {
  let result = { game, outcome: null as ReturnType<typeof answer>['outcome'] };
  for (let i = 0; i < times; i += 1) result = answer(result.game, action);
  return result;
}

function word(id: string, extra: Partial<TrailWord> = {}): TrailWord {
  return { eligibleAt: 0, german: `de ${id}`, id, lastJourneyAt: null, remembered: 0, stage: 5, translation: `en ${id}`, ...extra };
}

describe('hash', () => {
  it.each([NaN, Infinity, -Infinity, '3' as unknown as number])('hashUnit(%s) is 0', (x) => {
    expect(hashUnit(x)).toBe(0);
  });
  it('stays in [0, 1) and picks within n', () => {
    for (let x = -500; x < 500; x += 7.5) {
      const u = hashUnit(x);
      expect(u).toBeGreaterThanOrEqual(0);
      expect(u).toBeLessThan(1);
      expect(hashPick(x, 7)).toBeLessThan(7);
    }
    expect(hashPick(3, 0)).toBe(0);
    expect(hashPick(3, -2)).toBe(0);
  });
  it.each([
    { x: 0, expected: 0.1829163520505972 },
    { x: 1, expected: 0.25991517580132495 },
    { x: 17.5, expected: 0.2541098049659922 },
  ])('hashUnit($x) is $expected in double precision', ({ x, expected }) => {
    expect(hashUnit(x)).toBe(expected);
  });
});

describe('counting answers toward a pulse', () => {
  it('nine remembered and nineteen forgotten complete nothing; the tenth remembered completes one', () => {
    let result = answerTimes(newWordgarth(), 'remember', 9);
    result = answerTimes(result.game, 'forgot', 19);
    expect(result.outcome).toBeNull();
    expect(result.game.actionCount).toBe(0);
    expect(result.game.learning).toMatchObject({ rememberedTowardAction: 9, forgottenTowardAction: 19 });
    result = answer(result.game, 'remember');
    expect(result.outcome?.source).toBe('remembered');
    expect(result.game.learning).toMatchObject({ rememberedTowardAction: 0, forgottenTowardAction: 19, rememberedAnswers: 10, forgottenAnswers: 19 });
  });

  it('the twentieth forgotten completes a "forgotten" pulse', () => {
    const result = answerTimes(newWordgarth(), 'forgot', 20);
    expect(result.outcome?.source).toBe('forgotten');
    expect(result.game.learning.forgottenTowardAction).toBe(0);
    expect(result.game.pet.mood).toBe('focused');
  });

  it('sets the mood and the answer time', () => {
    const remembered = answer(newWordgarth(), 'remember').game;
    expect(remembered.pet.mood).toBe('focused');
    expect(remembered.learning.lastAnswerAt).toBe(NOW);
    expect(answer(remembered, 'forgot').game.pet.mood).toBe('curious');
  });

  it('never changes the record it is given', () => {
    const game = deepFreeze(owning(['relic-1'], (g) => {
      g.learning.rememberedTowardAction = 9;
      g.journey.words = [word('a')];
      g.journey.remainingWordIds = ['a'];
    }));
    const copy = structuredClone(game);
    answer(game, 'remember', { german: 'Haus', id: 'b', stage: 6, translation: 'house' });
    answerJourney(game, summary, true, NOW);
    applyCardCount(game, 40);
    equipArtifact(game, 'relic-1', 0);
    expect(game).toEqual(copy);
  });
});

describe('the learning pulse', () => {
  it('the first pulse draws relic-1, the only one eligible below 76 XP', () => {
    const { game, outcome } = completeLearningPulse(newWordgarth(), summary, 'remembered', NOW);
    // Return: First signal (1 pulse) rewards relic-1 again: a duplicate, so dust and level 2.
    expect(outcome).toMatchObject({
      artifactId: 'relic-1',
      artifactLevel: 2,
      artifactWasDuplicate: false,
      rarity: 'common',
      sequenceId: `${NOW}-1`,
      worldElementId: 'world-1',
      newlyClaimedAchievementIds: ['achievement-1-1', 'achievement-4-1', 'achievement-5-1'],
      achievementRewardArtifactIds: ['relic-1', 'relic-61', 'relic-81'],
      dustEarned: 5,
    });
    expect(game.discoveredArtifactIds).toEqual(['relic-1', 'relic-61', 'relic-81']);
    expect(game.artifactDiscoveredAt).toEqual({ 'relic-1': NOW, 'relic-61': NOW, 'relic-81': NOW });
    expect(game.artifactLevels).toEqual({ 'relic-1': 2, 'relic-61': 1, 'relic-81': 1 });
    expect(game.artifactDust).toBe(5);
  });

  it('draws a relic on every pulse while pity is 2 or more', () => {
    for (let actions = 1; actions < 60; actions += 1) {
      for (const pity of [2, 7, 20]) {
        const game = gameWith((g) => {
          g.actionCount = actions;
          g.pity = pity;
          g.earnedXp = actions * 30;
        });
        expect(completeLearningPulse(game, summary, 'remembered', NOW).outcome?.artifactId).not.toBeNull();
      }
    }
  });

  it('counts pity up to 20 on a miss or a common relic and back to 0 on a rare one', () => {
    const misses: number[] = [];
    for (let actions = 1; actions < 80; actions += 1) {
      const game = gameWith((g) => {
        g.actionCount = actions;
        g.pity = 1;
        g.earnedXp = 1000;
      });
      const { game: after, outcome } = completeLearningPulse(game, summary, 'remembered', NOW);
      if (outcome!.artifactId === null) misses.push(after.pity);
      else expect(after.pity).toBe(outcome!.rarity === 'common' ? 2 : 0);
    }
    expect(misses.length).toBeGreaterThan(0);
    expect(new Set(misses)).toEqual(new Set([2]));
    const capped = completeLearningPulse(gameWith((g) => { g.actionCount = 5; g.pity = 20; }), summary, 'remembered', NOW);
    expect(capped.game.pity).toBeLessThanOrEqual(20);
  });

  it.each([
    { rarity: 'common', id: 'relic-1', dust: 5 },
    { rarity: 'rare', id: 'relic-4', dust: 9 },
    { rarity: 'epic', id: 'relic-11', dust: 16 },
    { rarity: 'mythic', id: 'relic-31', dust: 28 },
  ])('a duplicate $rarity relic yields $dust dust and a level', ({ id, dust }) => {
    // Owning every eligible relic makes the pool all eligible relics; find a pulse that draws ours.
    const all = RELICS.map((r) => r.id);
    for (let actions = 200; actions < 2000; actions += 1) {
      const game = owning(all, (g) => {
        g.actionCount = actions;
        g.pity = 2;
        g.claimedAchievementIds = [];
        g.earnedXp = 10_000;
        g.artifactLevels[id] = 3;
      });
      // Claim every milestone so that only the draw brings dust.
      game.claimedAchievementIds = Array.from({ length: 6 }, (_, p) => Array.from({ length: 20 }, (_, r) => `achievement-${p + 1}-${r + 1}`)).flat();
      const { game: after, outcome } = completeLearningPulse(game, summary, 'remembered', NOW);
      if (outcome?.artifactId !== id) continue;
      expect(outcome).toMatchObject({ artifactWasDuplicate: true, artifactLevel: 4, dustEarned: dust });
      expect(after.artifactDust).toBe(dust);
      return;
    }
    throw new Error(`no pulse drew ${id}`);
  });

  it('awakens at most one world object, the first eligible in table order', () => {
    const game = gameWith((g) => {
      g.actionCount = 9;
      g.worldLight = 400; // world-2..20 (up to 342) and world-21.. (from 260) are all eligible
      g.discoveredWorldIds = ['world-1'];
    });
    const { game: after, outcome } = completeLearningPulse(game, summary, 'remembered', NOW);
    expect(outcome?.worldElementId).toBe('world-2');
    expect(after.discoveredWorldIds).toEqual(['world-1', 'world-2']);
  });

  it('reaches at most one milestone per path, taken path by path', () => {
    const game = gameWith((g) => {
      g.actionCount = 49;
      g.learning.rememberedAnswers = 2_100;
    });
    const { outcome } = completeLearningPulse(game, summaryOf({ activeCards: 900, activeDays: 300 }), 'remembered', NOW);
    expect(outcome?.newlyClaimedAchievementIds).toEqual([
      'achievement-1-1', 'achievement-2-1', 'achievement-3-1', 'achievement-4-1', 'achievement-5-1', 'achievement-6-1',
    ]);
    expect(outcome?.achievementRewardArtifactIds).toEqual(['relic-1', 'relic-21', 'relic-41', 'relic-61', 'relic-81', 'relic-101']);
  });

  it('adds the XP and light formulas', () => {
    const s = summaryOf({ stagePeak: 4, activeCards: 3, serverXp: 500 });
    const { game, outcome } = completeLearningPulse(newWordgarth(), s, 'remembered', NOW);
    const base = 24 + 8 + 3 * hashPick(1 + 3, 5);
    expect(outcome?.xp).toBe(base);
    expect(game.earnedXp).toBe(base);
    expect(game.worldLight).toBe(10 + Math.ceil(base / 8));
    expect(game.lastActionAt).toBe(NOW);
  });
});

describe('bonuses and synergies', () => {
  it('holds each bonus to its cap', () => {
    const all = RELICS.map((r) => r.id);
    const game = owning(all, (g) => {
      for (const id of all) g.artifactLevels[id] = 99;
      g.discoveredWorldIds = WORLD_OBJECTS.map((w) => w.id);
      g.equippedArtifactIds = ['relic-2', 'relic-6', 'relic-31'];
    });
    expect(wordgarthBonuses(game)).toEqual({ artifactChancePercent: 35, dustPercent: 120, worldLightPercent: 100, xpPercent: 80 });
  });

  it('adds trait amounts by level and the world index', () => {
    // relic-1: focus 3 → XP +2; memory 2 → XP +1. world-1 (k 0) XP +1, world-2 chance +1, world-3 dust +2, world-4 light +2.
    const game = owning(['relic-1'], (g) => {
      g.equippedArtifactIds = ['relic-1', null, null];
      g.discoveredWorldIds = ['world-1', 'world-2', 'world-3', 'world-4'];
    });
    expect(wordgarthBonuses(game)).toEqual({ artifactChancePercent: 1, dustPercent: 2, worldLightPercent: 2, xpPercent: 4 });
    game.artifactLevels['relic-1'] = 5; // focus 7 → +4; memory 2 + 2 = 4 → +1
    expect(wordgarthBonuses(game).xpPercent).toBe(6);
  });

  it('activates a synergy when the loadout reaches every required trait count', () => {
    const focus = RELICS.filter((r) => r.trait === 'focus').slice(0, 2).map((r) => r.id);
    const momentum = RELICS.find((r) => r.trait === 'momentum')!.id;
    expect(activeSynergies([...focus, momentum]).map((s) => s.id)).toContain('deep-flow');
    expect(activeSynergies([focus[0]!, momentum]).map((s) => s.id)).not.toContain('deep-flow');
    expect(activeSynergies([null, 'unknown', null])).toEqual([]);
  });
});

describe('the Memory Trail', () => {
  const card = (stage: number, extra = {}) => ({ german: 'das Haus', id: ' c1 ', stage, translation: 'house', ...extra });

  it('a card remembered at stage 4 joins at 5 and is asked at once', () => {
    const { game } = answer(newWordgarth(), 'remember', card(4));
    expect(game.journey.words).toEqual([{ eligibleAt: NOW, german: 'das Haus', id: 'c1', lastJourneyAt: null, remembered: 0, stage: 5, translation: 'house' }]);
    expect(game.journey.remainingWordIds).toEqual(['c1']);
    expect(game.journey.nextAvailableAt).toBe(NOW);
    expect(currentJourneyWord(game, NOW)?.id).toBe('c1');
  });

  it.each([
    { case: 'forgotten at stage 8', action: 'forgot' as const, stage: 8, extra: {} },
    { case: 'remembered at stage 3', action: 'remember' as const, stage: 3, extra: {} },
    { case: 'without a meaning', action: 'remember' as const, stage: 6, extra: { translation: '  ' } },
    { case: 'without an id', action: 'remember' as const, stage: 6, extra: { id: '  ' } },
    { case: 'with a stage that is not a number', action: 'remember' as const, stage: NaN, extra: {} },
  ])('a card $case does not join', ({ action, stage, extra }) => {
    expect(answer(newWordgarth(), action, card(stage, extra)).game.journey.words).toEqual([]);
  });

  it('moves an existing word from its own stage and keeps its texts when the new ones are empty', () => {
    const game = gameWith((g) => {
      g.journey.words = [word('c1', { stage: 7, eligibleAt: 5, remembered: 2, lastJourneyAt: 9 })];
    });
    const after = answer(game, 'forgot', card(0, { german: '', translation: '' })).game;
    expect(after.journey.words).toEqual([word('c1', { stage: 6, eligibleAt: 5, remembered: 2, lastJourneyAt: 9 })]);
  });

  it('cuts card texts without splitting a surrogate pair', () => {
    const german = 'a'.repeat(255) + '😀';
    const { game } = answer(newWordgarth(), 'remember', card(6, { german }));
    expect(game.journey.words[0]!.german).toBe('a'.repeat(255));
  });

  it('keeps the gate closed for exactly one hour and lets the position go below 0', () => {
    const game = gameWith((g) => {
      g.journey.words = [word('a'), word('b')];
      g.journey.remainingWordIds = ['a', 'b'];
    });
    const first = answerJourney(game, summary, false, NOW).game;
    expect(first.journey).toMatchObject({ position: -1, bestPosition: 0, nextAvailableAt: NOW + HOUR, remainingWordIds: ['b'], roundsCompleted: 0 });
    expect(first.journey.words[0]).toMatchObject({ lastJourneyAt: NOW, remembered: 0 });
    expect(currentJourneyWord(first, NOW + HOUR - 1)).toBeNull();
    expect(answerJourney(first, summary, true, NOW + HOUR - 1).game).toEqual(first);
    expect(currentJourneyWord(first, NOW + HOUR)?.id).toBe('b');
    const second = answerJourney(first, summary, true, NOW + HOUR).game;
    expect(second.journey).toMatchObject({ position: 0, bestPosition: 0, remainingWordIds: [], roundsCompleted: 1 });
    expect(second.learning).toMatchObject({ rememberedAnswers: 1, forgottenAnswers: 1 });
  });

  it('queues the remaining ids, else every eligible word by last visit and id', () => {
    const game = gameWith((g) => {
      g.journey.words = [word('c', { lastJourneyAt: 5 }), word('b', { lastJourneyAt: 5 }), word('a', { lastJourneyAt: 9 }), word('young', { stage: 4 }), word('later', { eligibleAt: NOW + 10 })];
      g.journey.remainingWordIds = ['a', 'young', 'a', 'gone'];
    });
    expect(journeyQueue(game, NOW).map((w) => w.id)).toEqual(['a']);
    game.journey.remainingWordIds = [];
    expect(journeyQueue(game, NOW).map((w) => w.id)).toEqual(['b', 'c', 'a']);
  });

  it.each([
    { case: 'gate closed', next: NOW + 5, words: [word('a')], expected: NOW + 5 },
    { case: 'a word waiting', next: null, words: [word('a')], expected: NOW },
    { case: 'only a word eligible later', next: null, words: [word('a', { eligibleAt: NOW + 9 }), word('b', { eligibleAt: NOW + 7, stage: 4 })], expected: NOW + 9 },
    { case: 'no words', next: null, words: [], expected: null },
  ])('the next trail time with $case', ({ next, words, expected }) => {
    const game = gameWith((g) => {
      g.journey.nextAvailableAt = next;
      g.journey.words = words;
    });
    expect(nextJourneyTime(game, NOW)).toBe(expected);
  });

  it('a tenth remembered trail answer completes a "journey" pulse', () => {
    const game = gameWith((g) => {
      g.learning.rememberedTowardAction = 9;
      g.journey.words = [word('a')];
    });
    expect(answerJourney(game, summary, true, NOW).outcome?.source).toBe('journey');
  });
});

describe('counting cards', () => {
  it('first count, then +3 and +1 make one bloom; deleting removes none', () => {
    let game = applyCardCount(newWordgarth(), 10);
    expect(game.learning).toMatchObject({ cardCountInitialized: true, knownCardCount: 10, addedWords: 0 });
    expect(game.worldLight).toBe(0);
    game = applyCardCount(game, 13);
    expect(game.learning).toMatchObject({ newWordsTowardBloom: 3, vocabularyBlooms: 0, addedWords: 3 });
    expect(game.pet.mood).toBe('curious');
    game = applyCardCount(game, 14);
    expect(game.learning).toMatchObject({ newWordsTowardBloom: 0, vocabularyBlooms: 1, addedWords: 4, knownCardCount: 14 });
    expect(game.worldLight).toBe(8);
    expect(game.pet.mood).toBe('glowing');
    game = applyCardCount(game, 2);
    expect(game.learning).toMatchObject({ vocabularyBlooms: 1, knownCardCount: 2, addedWords: 4 });
    expect(applyCardCount(game, 3).learning.addedWords).toBe(5);
  });

  it.each([NaN, 'x', null, -4])('counts %s active cards as 0', (n) => {
    expect(applyCardCount(newWordgarth(), n).learning.knownCardCount).toBe(0);
  });
});

describe('edits', () => {
  const three = owning(['relic-1', 'relic-2', 'relic-3', 'relic-4'], (g) => {
    g.artifactDust = 1_000;
  });

  it('equipping into its own slot unequips, into another slot moves', () => {
    const one = equipArtifact(three, 'relic-1', 1);
    expect(one.equippedArtifactIds).toEqual([null, 'relic-1', null]);
    expect(one.pet.accessoryArtifactIds).toEqual(['relic-1']);
    expect(equipArtifact(one, 'relic-1', 1).equippedArtifactIds).toEqual([null, null, null]);
    const moved = equipArtifact(one, 'relic-1', 2);
    expect(moved.equippedArtifactIds).toEqual([null, null, 'relic-1']);
    expect(equipArtifact(moved, 'relic-2', 2).equippedArtifactIds).toEqual([null, null, 'relic-2']);
  });

  it.each([
    { case: 'unknown relic', id: 'relic-999', slot: 0 },
    { case: 'relic not acquired', id: 'relic-9', slot: 0 },
    { case: 'slot 3', id: 'relic-1', slot: 3 },
    { case: 'slot 1.5', id: 'relic-1', slot: 1.5 },
  ])('equipping with $case changes nothing', ({ id, slot }) => {
    expect(equipArtifact(three, id, slot)).toBe(three);
  });

  it('toggles into the first empty slot, and not when all three are taken', () => {
    let game = togglePetArtifact(three, 'relic-1');
    game = togglePetArtifact(game, 'relic-2');
    game = togglePetArtifact(game, 'relic-1');
    expect(game.equippedArtifactIds).toEqual([null, 'relic-2', null]);
    game = togglePetArtifact(togglePetArtifact(togglePetArtifact(game, 'relic-3'), 'relic-1'), 'relic-4');
    expect(game.equippedArtifactIds).toEqual(['relic-3', 'relic-2', 'relic-1']);
    expect(togglePetArtifact(game, 'relic-4')).toBe(game);
  });

  it.each([
    { level: 1, dust: 20, cost: 20, to: 2 },
    { level: 98, dust: 796, cost: 796, to: 99 },
    { level: 98, dust: 795, cost: 0, to: 98 },
    { level: 99, dust: 10_000, cost: 0, to: 99 },
  ])('evolving level $level with $dust dust costs $cost', ({ level, dust, cost, to }) => {
    const game = owning(['relic-1'], (g) => {
      g.artifactLevels['relic-1'] = level;
      g.artifactDust = dust;
    });
    const after = evolveArtifact(game, 'relic-1');
    expect(after.artifactLevels['relic-1']).toBe(to);
    expect(after.artifactDust).toBe(dust - cost);
  });

  it('does not evolve a relic it does not hold', () => {
    expect(evolveArtifact(three, 'relic-50')).toBe(three);
  });

  it.each([
    { input: '  Nova   the\tbright  ', expected: 'Nova the bright' },
    { input: 'x'.repeat(30), expected: 'x'.repeat(24) },
    { input: 'x'.repeat(23) + '🌱', expected: 'x'.repeat(23) },
    { input: '<b>Luma</b>', expected: '<b>Luma</b>' },
    { input: '   ', expected: 'Luma' },
  ])('renaming to "$input" gives "$expected"', ({ input, expected }) => {
    expect(renamePet(newWordgarth(), input).pet.name).toBe(expected);
  });

  it('accepts only the four palettes', () => {
    expect(setPetPalette(newWordgarth(), 'ember').pet.palette).toBe('ember');
    const game = newWordgarth();
    expect(setPetPalette(game, 'gold')).toBe(game);
  });

  it.each([
    { light: 0, index: 1, expected: 0 },
    { light: 260, index: 1, expected: 1 },
    { light: 260, index: 1.4, expected: 1 },
    { light: 5_000, index: 9, expected: 5 },
    { light: 5_000, index: -3, expected: 0 },
    { light: 5_000, index: NaN, expected: 2 },
  ])('choosing biome $index with $light light selects $expected', ({ light, index, expected }) => {
    const game = gameWith((g) => {
      g.worldLight = light;
      if (light === 5_000) g.selectedBiome = 2;
    });
    expect(selectBiome(game, index).selectedBiome).toBe(expected);
  });
});

describe('the server summary', () => {
  it('reads days, XP, the stage peak and counts, treating non-numbers as 0', () => {
    expect(
      summarizeProgress({
        active: 12.5,
        todayPoints: -3,
        pointsHistory: [{ date: 'a', points: 10 }, { date: 'b', points: 0 }, { date: 'c', points: -4 }, { date: 'd', points: 'x' as unknown as number }, { date: 'e', points: 5 }],
        stages: { '0': 3, '4': 2, '6': 0, '7': 'x' as unknown as number },
      }),
    ).toEqual({ activeCards: 12.5, activeDays: 2, serverXp: 15, stagePeak: 4, todayPoints: 0 });
    expect(summarizeProgress(undefined)).toEqual(summaryOf());
  });
});
