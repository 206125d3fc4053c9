import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage.ts';
import { TamselController } from './TamselController.ts';
import { FakeTamselGateway, studyReply } from './testing/fakeGateway.ts';
import type { TamselProgress, TrainingCard } from './types.ts';
import { newWordgarth } from './wordgarth/record.ts';
import { LEGACY_PROGRESS_KEY, wordgarthKey } from './wordgarth/storage.ts';
import { trainedCardText } from './wordgarth/trainedCard.ts';

const OWNER = 'AbCdEfGhIjKlMnOpQrStUv';
const NOW = 1_700_000_000_000;
const settle = () => new Promise((r) => setTimeout(r, 0));

function progress(active: number): TamselProgress {
  return { active, due: 3, learnedToday: false, pointsHistory: [{ date: 'd', points: 40 }], stages: { '4': 1 }, todayPoints: 0 };
}

function shown(id: string, stage: number, answerLines = ['German: das Haus', 'Meaning: house']): TrainingCard {
  return { id, promptTitle: 'What does this mean?', promptText: 'das Haus', task: 'de_to_native', stage, answerLines };
}

async function setup(options: { storage?: MemoryStorage; active?: number; card?: TrainingCard | null } = {}) {
  const storage = options.storage ?? new MemoryStorage();
  const gateway = new FakeTamselGateway();
  const card = options.card === undefined ? shown('c1', 4) : options.card;
  gateway.defaults.bootstrap = async () => studyReply({ progress: progress(options.active ?? 5), train: { active: 5, card, due: 3 } });
  gateway.defaults.grade = async () => studyReply({ progress: progress(options.active ?? 5), train: { active: 5, card, due: 3 } });
  const controller = new TamselController(gateway, { storage, now: () => NOW });
  controller.configure(OWNER);
  controller.start();
  await settle();
  const stored = () => JSON.parse(storage.getItem(wordgarthKey(OWNER)) ?? 'null');
  return { storage, gateway, controller, state: controller.state, stored };
}

describe('the learning record in the study-tools state', () => {
  it('loads the owner\'s record at configure and counts cards after the bootstrap', async () => {
    const storage = new MemoryStorage({
      [wordgarthKey(OWNER)]: JSON.stringify({ earnedXp: 33, learning: { knownCardCount: 1 } }),
    });
    const t = await setup({ storage, active: 5 });
    expect(t.state.snapshot.wordgarth.earnedXp).toBe(33);
    expect(t.state.snapshot.wordgarth.learning).toMatchObject({ knownCardCount: 5, vocabularyBlooms: 1, newWordsTowardBloom: 0 });
    expect(t.stored().worldLight).toBe(8);
  });

  it('a second user on the same page starts fresh, though legacy keys exist', async () => {
    const storage = new MemoryStorage({ [LEGACY_PROGRESS_KEY]: JSON.stringify({ discoveredRewardIds: ['relic-2'], earnedXp: 90 }) });
    const t = await setup({ storage });
    expect(t.state.snapshot.wordgarth.earnedXp).toBe(90);
    t.controller.configure('second-user');
    expect(t.state.snapshot.wordgarth).toEqual(newWordgarth());
    t.controller.configure(null);
    expect(t.state.snapshot.wordgarth).toEqual(newWordgarth());
  });

  it('grading the shown card counts the answer and lets a stage-4 card join the trail', async () => {
    const t = await setup();
    const result = await t.state.grade('c1', 'remember');
    expect(result).toEqual({ changed: true, reward: null });
    const game = t.state.snapshot.wordgarth;
    expect(game.learning.rememberedAnswers).toBe(1);
    expect(game.journey.words).toEqual([
      { eligibleAt: NOW, german: 'das Haus', id: 'c1', lastJourneyAt: null, remembered: 0, stage: 5, translation: 'house' },
    ]);
    expect(t.stored().journey.words).toHaveLength(1);
  });

  it('the tenth remembered answer returns the reward', async () => {
    const t = await setup();
    let reward = null;
    for (let i = 0; i < 10; i += 1) reward = (await t.state.grade('c1', 'remember')).reward;
    expect(reward).toMatchObject({ source: 'remembered', artifactId: 'relic-1', sequenceId: `${NOW}-1` });
    expect(t.stored().actionCount).toBe(1);
  });

  it.each([
    { case: 'a card that is not the training card', id: 'other', fail: false },
    { case: 'a failed grade', id: 'c1', fail: true },
  ])('$case counts no answer', async ({ id, fail }) => {
    const t = await setup();
    if (fail) t.gateway.fail('grade', 'Card not found.');
    const result = await t.state.grade(id, 'remember');
    expect(result.reward).toBeNull();
    expect(t.state.snapshot.wordgarth.learning.rememberedAnswers).toBe(0);
  });

  it('a card operation applies the card count', async () => {
    const t = await setup({ active: 5 });
    t.gateway.queue('createCard', async () => studyReply({ progress: progress(9) }));
    await t.state.createCard({ article: '', example: '', german: 'a', note: '', plural: '', theme: 'other', translation: 'b' });
    expect(t.state.snapshot.wordgarth.learning).toMatchObject({ knownCardCount: 9, vocabularyBlooms: 1 });
  });

  it('the room operations store and publish their result, and do nothing without an owner', async () => {
    const t = await setup();
    t.state.renameWordgarthPet('  Nova  ');
    t.state.setWordgarthPetPalette('ember');
    expect(t.state.snapshot.wordgarth.pet).toMatchObject({ name: 'Nova', palette: 'ember' });
    expect(t.stored().pet).toMatchObject({ name: 'Nova', palette: 'ember' });
    expect(t.state.answerWordgarthJourney(true)).toBeNull();
    t.controller.configure(null);
    t.state.renameWordgarthPet('Ghost');
    expect(t.state.snapshot.wordgarth.pet.name).toBe('Luma');
    expect(t.state.answerWordgarthJourney(true)).toBeNull();
  });

  it('a trail answer moves the trail and is stored', async () => {
    const t = await setup();
    await t.state.grade('c1', 'remember');
    expect(t.state.answerWordgarthJourney(false)).toBeNull();
    expect(t.state.snapshot.wordgarth.journey).toMatchObject({ position: -1, nextAvailableAt: NOW + 3_600_000 });
    expect(t.stored().journey.position).toBe(-1);
  });
});

describe('the trained card\'s texts', () => {
  it.each([
    { lines: ['German: das Haus ', 'Meaning:  house '], prompt: 'p', german: 'das Haus', translation: 'house' },
    { lines: ['Translation: house', 'Example: x'], prompt: ' das Haus ', german: 'das Haus', translation: 'house' },
    { lines: ['Meaning: <b>house</b>'], prompt: 'p', german: 'p', translation: '<b>house</b>' },
    { lines: ['plain line'], prompt: 'p', german: 'p', translation: 'plain line' },
    { lines: [], prompt: 'p', german: 'p', translation: '' },
  ])('$lines', ({ lines, prompt, german, translation }) => {
    expect(trainedCardText({ promptText: prompt, answerLines: lines })).toEqual({ german, translation });
  });
});
