import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { newWordgarth } from './record.ts';
import {
  LEGACY_PROGRESS_KEY,
  LEGACY_RELICS_KEY,
  LEGACY_TAKEN_KEY,
  loadWordgarth,
  sanitizeWordgarth,
  saveWordgarth,
  wordgarthKey,
} from './storage.ts';
import { owning } from './testing.ts';

const NOW = 1_700_000_000_000;

describe('sanitizing a stored record', () => {
  it.each([null, 7, 'text', [], true])('%s gives a new record', (value) => {
    expect(sanitizeWordgarth(value, NOW)).toEqual(newWordgarth());
  });

  it.each([
    { case: 'pity and biome over range', stored: { pity: 35, selectedBiome: 9 }, expected: { pity: 20, selectedBiome: 5 } },
    { case: 'negative and fractional counts', stored: { actionCount: -4, artifactDust: 12.6, earnedXp: 'x', worldLight: Infinity }, expected: { actionCount: 0, artifactDust: 13, earnedXp: 0, worldLight: 0 } },
    { case: 'id lists', stored: { discoveredArtifactIds: ['relic-2', 'relic-2', 'relic-999', 4, 'relic-1'], discoveredWorldIds: ['world-3', 'world-0'], claimedAchievementIds: ['achievement-1-1', 'achievement-1-1', 'achievement-9-9'] }, expected: { discoveredArtifactIds: ['relic-2', 'relic-1'], discoveredWorldIds: ['world-3'], claimedAchievementIds: ['achievement-1-1'] } },
    { case: 'time maps and levels', stored: { artifactDiscoveredAt: { 'relic-1': 5.4, 'relic-2': -1, 'relic-3': 'x', x: 9 }, achievementClaimedAt: { 'achievement-1-1': 7, 'achievement-1-2': 0 }, artifactLevels: { 'relic-1': 150, 'relic-2': 0.2, 'relic-3': 'x', x: 4 } }, expected: { artifactDiscoveredAt: { 'relic-1': 5 }, achievementClaimedAt: { 'achievement-1-1': 7 }, artifactLevels: { 'relic-1': 99, 'relic-2': 1, 'relic-3': 1 } } },
    { case: 'lastActionAt kept unrounded', stored: { lastActionAt: 5.5 }, expected: { lastActionAt: 5.5 } },
    { case: 'lastActionAt not finite', stored: { lastActionAt: 'soon' }, expected: { lastActionAt: null } },
  ])('$case', ({ stored, expected }) => {
    expect(sanitizeWordgarth(stored, NOW)).toMatchObject(expected);
  });

  it.each([
    { case: 'slots closed up', stored: { equippedArtifactIds: [null, 'relic-2', 'relic-9', 'relic-1'] }, expected: ['relic-2', null, null] },
    { case: 'a twice-equipped relic keeps its first slot', stored: { equippedArtifactIds: ['relic-1', 'relic-1', 'relic-2'] }, expected: ['relic-1', 'relic-2', null] },
    { case: 'older list form', stored: { equippedArtifactIds: [null, 'relic-9'], pet: { accessoryArtifactIds: ['relic-3', 'relic-9', 'relic-3', 'relic-1', 'relic-2'] } }, expected: ['relic-3', null, null] },
    { case: 'oldest single form', stored: { pet: { accessoryArtifactId: 'relic-2' } }, expected: ['relic-2', null, null] },
    { case: 'single form of a relic not held', stored: { pet: { accessoryArtifactId: 'relic-50' } }, expected: [null, null, null] },
  ])('loadout: $case', ({ stored, expected }) => {
    const game = sanitizeWordgarth({ discoveredArtifactIds: ['relic-1', 'relic-2', 'relic-3'], ...stored }, NOW);
    expect(game.equippedArtifactIds).toEqual(expected);
    expect(game.pet.accessoryArtifactIds).toEqual(expected.filter((s) => s !== null));
  });

  it.each([
    { case: 'a stored boolean', learning: { cardCountInitialized: false, knownCardCount: 4 }, expected: false },
    { case: 'knownCardCount present', learning: { knownCardCount: 0 }, expected: true },
    { case: 'neither', learning: { addedWords: 3 }, expected: false },
  ])('cardCountInitialized from $case', ({ learning, expected }) => {
    expect(sanitizeWordgarth({ learning }, NOW).learning.cardCountInitialized).toBe(expected);
  });

  it('holds the learning counters and the trail position to their ranges', () => {
    const game = sanitizeWordgarth(
      {
        learning: { forgottenTowardAction: 25, rememberedTowardAction: 10, newWordsTowardBloom: 7, lastAnswerAt: 4.6, rememberedAnswers: -1 },
        journey: { position: -200_000, bestPosition: 300_000, nextAvailableAt: 'later', roundsCompleted: 2.2 },
      },
      NOW,
    );
    expect(game.learning).toMatchObject({ forgottenTowardAction: 19, rememberedTowardAction: 9, newWordsTowardBloom: 3, lastAnswerAt: 5, rememberedAnswers: 0 });
    expect(game.journey).toMatchObject({ position: -100_000, bestPosition: 100_000, nextAvailableAt: null, roundsCompleted: 2 });
  });

  it('keeps valid trail words once each, cut at a whole character, with defaults', () => {
    const game = sanitizeWordgarth(
      {
        journey: {
          words: [
            { id: ' a ', german: ' Haus ', translation: 'house' },
            { id: 'a', german: 'zweites', translation: 'second' },
            { id: 'b', german: '', translation: 'x' },
            { id: 'c', german: 'x'.repeat(255) + '😀', translation: 'y', stage: 12, remembered: 3, eligibleAt: 9, lastJourneyAt: 'x' },
            'junk',
          ],
          remainingWordIds: ['c', 'gone', 'c'],
        },
      },
      NOW,
    );
    expect(game.journey.words).toEqual([
      { id: 'a', german: 'Haus', translation: 'house', eligibleAt: NOW, lastJourneyAt: null, remembered: 0, stage: 5 },
      { id: 'c', german: 'x'.repeat(255), translation: 'y', eligibleAt: 9, lastJourneyAt: null, remembered: 3, stage: 8 },
    ]);
    expect(game.journey.remainingWordIds).toEqual(['c']);
    expect(sanitizeWordgarth({ journey: { words: [{ id: 'a', german: 'g', translation: 't' }] } }, NOW).journey.remainingWordIds).toEqual(['a']);
  });

  it('keeps at most 2,000 trail words', () => {
    const words = Array.from({ length: 2_100 }, (_, i) => ({ id: `w${i}`, german: 'g', translation: 't' }));
    const game = sanitizeWordgarth({ journey: { words } }, NOW);
    expect(game.journey.words).toHaveLength(2_000);
    expect(game.journey.words.at(-1)?.id).toBe('w1999');
  });

  it.each([
    { pet: { mood: 'angry', name: '   ', palette: 'gold' }, expected: { mood: 'curious', name: 'Luma', palette: 'moon' } },
    { pet: { mood: 'resting', name: ' Nova ' + 'x'.repeat(30), palette: 'moss' }, expected: { mood: 'resting', name: 'Nova ' + 'x'.repeat(19), palette: 'moss' } },
  ])('pet $pet.name', ({ pet, expected }) => {
    expect(sanitizeWordgarth({ pet }, NOW).pet).toMatchObject(expected);
  });

  it('gives back a saved record unchanged', () => {
    const game = owning(['relic-1', 'relic-2'], (g) => {
      g.equippedArtifactIds = ['relic-2', null, null];
      g.pet.accessoryArtifactIds = ['relic-2'];
      g.journey.words = [{ id: 'a', german: 'g', translation: 't', eligibleAt: 1, lastJourneyAt: 2, remembered: 1, stage: 6 }];
      g.journey.remainingWordIds = ['a'];
      g.learning.cardCountInitialized = true;
    });
    expect(sanitizeWordgarth(JSON.parse(JSON.stringify(game)), NOW)).toEqual(game);
  });
});

describe('loading and migrating', () => {
  const legacy = {
    [LEGACY_PROGRESS_KEY]: JSON.stringify({ discoveredRewardIds: ['relic-3', 'relic-999', 'relic-3'], earnedXp: 140.4 }),
    [LEGACY_RELICS_KEY]: JSON.stringify(['relic-7']),
  };

  it.each<{ case: string; stored: Record<string, string>; xp: number; relics: string[] }>([
    { case: 'v3 present', stored: { [wordgarthKey('u 1')]: JSON.stringify({ earnedXp: 30 }), [wordgarthKey('u 1', 2)]: JSON.stringify({ earnedXp: 20 }), ...legacy }, xp: 30, relics: [] },
    { case: 'v2 only', stored: { [wordgarthKey('u 1', 2)]: JSON.stringify({ earnedXp: 20 }), ...legacy }, xp: 20, relics: [] },
    { case: 'legacy progress', stored: legacy, xp: 140, relics: ['relic-3'] },
    { case: 'legacy relics list only', stored: { [LEGACY_RELICS_KEY]: JSON.stringify(['relic-7', 'relic-7', 'x']) }, xp: 0, relics: ['relic-7'] },
    { case: 'legacy progress without its list', stored: { [LEGACY_PROGRESS_KEY]: JSON.stringify({ earnedXp: 9 }), [LEGACY_RELICS_KEY]: JSON.stringify(['relic-7']) }, xp: 9, relics: ['relic-7'] },
    { case: 'broken v3 JSON', stored: { [wordgarthKey('u 1')]: '{', ...legacy }, xp: 0, relics: [] },
    { case: 'broken legacy JSON', stored: { [LEGACY_PROGRESS_KEY]: '{', [LEGACY_RELICS_KEY]: '[' }, xp: 0, relics: [] },
    { case: 'nothing', stored: {}, xp: 0, relics: [] },
  ])('$case', ({ stored, xp, relics }) => {
    const game = loadWordgarth(new MemoryStorage(stored), 'u 1', NOW);
    expect(game.earnedXp).toBe(xp);
    expect(game.discoveredArtifactIds).toEqual(relics);
    for (const id of relics) expect(game.artifactLevels[id]).toBe(1);
  });

  it('hands the legacy record to the first user only and leaves the legacy keys alone', () => {
    const storage = new MemoryStorage(legacy);
    expect(loadWordgarth(storage, 'first', NOW).earnedXp).toBe(140);
    expect(storage.getItem(LEGACY_TAKEN_KEY)).toBe('first');
    expect(loadWordgarth(storage, 'second', NOW)).toEqual(newWordgarth());
    // Until the first user's record is stored, loading again still gives them what they took.
    expect(loadWordgarth(storage, 'first', NOW).earnedXp).toBe(140);
    expect(storage.getItem(LEGACY_PROGRESS_KEY)).toBe(legacy[LEGACY_PROGRESS_KEY]);
    expect(storage.getItem(LEGACY_RELICS_KEY)).toBe(legacy[LEGACY_RELICS_KEY]);
    expect(storage.getItem(wordgarthKey('first'))).toBeNull();
  });

  it('saves under the current key with the owner encoded', () => {
    const storage = new MemoryStorage();
    const game = owning(['relic-5']);
    saveWordgarth(storage, 'a/b c', game);
    expect([...storage.items.keys()]).toEqual(['quorlen.wordgarth.game.v3.a%2Fb%20c']);
    expect(loadWordgarth(storage, 'a/b c', NOW)).toEqual(game);
  });

  it('survives a storage that is missing, full or throwing', () => {
    const full = new MemoryStorage();
    full.failWrites = true;
    expect(() => saveWordgarth(full, 'u', newWordgarth())).not.toThrow();
    expect(() => saveWordgarth(undefined, 'u', newWordgarth())).not.toThrow();
    expect(loadWordgarth(undefined, 'u', NOW)).toEqual(newWordgarth());
    const throwing = {
      getItem() {
        throw new Error('denied');
      },
      setItem() {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(loadWordgarth(throwing, 'u', NOW)).toEqual(newWordgarth());
    expect(() => saveWordgarth(throwing, 'u', newWordgarth())).not.toThrow();
    const legacyFull = new MemoryStorage(legacy);
    legacyFull.failWrites = true;
    expect(loadWordgarth(legacyFull, 'u', NOW).earnedXp).toBe(140);
  });
});
