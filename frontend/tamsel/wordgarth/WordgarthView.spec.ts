import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { TamselController } from '../TamselController.ts';
import { TamselView } from '../TamselView.svelte.ts';
import { FakeTamselGateway, studyReply } from '../testing/fakeGateway.ts';
import { wordgarthKey } from './storage.ts';
import { WordgarthView } from './WordgarthView.svelte.ts';

const OWNER = 'AbCdEfGhIjKlMnOpQrStUv';
const START = 1_800_000_000_000;
const word = (id: string, eligibleAt = 0) => ({ id, german: `de ${id}`, translation: `en ${id}`, eligibleAt, stage: 6 });

async function rooms(stored: object = {}) {
  vi.setSystemTime(START);
  const storage = new MemoryStorage({ [wordgarthKey(OWNER)]: JSON.stringify(stored) });
  const gateway = new FakeTamselGateway();
  gateway.defaults.bootstrap = async () => studyReply();
  const controller = new TamselController(gateway, { storage });
  controller.configure(OWNER);
  controller.start();
  const tamsel = new TamselView(controller);
  tamsel.connect();
  await vi.advanceTimersByTimeAsync(0);
  const view = new WordgarthView(tamsel);
  return { view, tamsel, storage };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the Memory Trail room', () => {
  it('takes an answer only while the meaning is shown', async () => {
    const { view } = await rooms({ journey: { words: [word('a'), word('b')] } });
    view.open('trail');
    view.answerTrail(true);
    expect(view.game.journey.position).toBe(0);
    view.revealTrail();
    view.answerTrail(true);
    expect(view.game.journey.position).toBe(1);
    expect(view.trailRevealed).toBe(false);
    expect(view.trailWord).toBeNull();
    view.revealTrail();
    expect(view.trailRevealed).toBe(false);
  });

  it('looks at the clock when the gate opens and stops when the room closes', async () => {
    const { view } = await rooms({ journey: { words: [word('a'), word('b')], nextAvailableAt: START + 90_000 } });
    view.open('trail');
    expect(view.trailWord).toBeNull();
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(view.trailWord).toBeNull();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(view.trailWord?.id).toBe('a');
    view.open('home');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('opens the reward sequence when a trail answer completes a pulse', async () => {
    const { view, tamsel } = await rooms({ learning: { rememberedTowardAction: 9 }, journey: { words: [word('a')] } });
    view.open('trail');
    view.revealTrail();
    view.answerTrail(true);
    expect(tamsel.reward?.source).toBe('journey');
  });
});

describe('the companion room', () => {
  it('renames on save, restores on cancel, and keeps the name for an empty text', async () => {
    const { view, storage } = await rooms();
    view.startRename();
    view.nameDraft = '  Nova  ';
    view.saveName();
    expect(view.game.pet.name).toBe('Nova');
    expect(JSON.parse(storage.getItem(wordgarthKey(OWNER))!).pet.name).toBe('Nova');
    view.startRename();
    view.nameDraft = 'Other';
    view.cancelName();
    expect([view.game.pet.name, view.nameDraft, view.editingName]).toEqual(['Nova', 'Nova', false]);
    view.startRename();
    view.nameDraft = '   ';
    view.saveName();
    expect(view.game.pet.name).toBe('Nova');
  });

  it.each([
    { x: 0, y: 0, gaze: { x: -4, y: -3 } },
    { x: 50, y: 25, gaze: { x: 0, y: 0 } },
    { x: 200, y: 80, gaze: { x: 4, y: 3 } },
    { x: 75, y: 50, gaze: { x: 2, y: 3 } },
  ])('the gaze at ($x, $y)', async ({ x, y, gaze }) => {
    const { view } = await rooms();
    const target = { getBoundingClientRect: () => ({ left: 0, top: 0, width: 100, height: 50 }) } as unknown as EventTarget;
    view.lookAt({ clientX: x, clientY: y, currentTarget: target });
    expect(view.gaze).toEqual(gaze);
    view.lookAway();
    expect(view.gaze).toEqual({ x: 0, y: 0 });
  });

  it('the wardrobe shows the first 16 acquired relics in table order', async () => {
    const ids = Array.from({ length: 20 }, (_, i) => `relic-${20 - i}`);
    const { view } = await rooms({ discoveredArtifactIds: ids });
    expect(view.wardrobe.map((r) => r.id)).toEqual(Array.from({ length: 16 }, (_, i) => `relic-${i + 1}`));
  });
});

describe('the vault', () => {
  it('pages by 12 and returns to the first page on a new filter', async () => {
    const { view } = await rooms();
    expect(view.pages).toBe(10);
    view.turn(1);
    view.turn(20);
    expect(view.page).toBe(9);
    expect(view.pageRelics.map((r) => r.id)).toEqual(Array.from({ length: 12 }, (_, i) => `relic-${109 + i}`));
    view.filter('mythic');
    expect([view.page, view.pages, view.pageRelics.length]).toEqual([0, 1, 3]);
  });

  it('chooses the first acquired relic, else relic-1, and the first unreached milestone', async () => {
    const { view } = await rooms({ discoveredArtifactIds: ['relic-7'], claimedAchievementIds: ['achievement-1-1'] });
    expect(view.chosenRelic.id).toBe('relic-7');
    expect(view.chosenMilestone.id).toBe('achievement-1-2');
    view.choosePath('World');
    expect(view.chosenMilestone.id).toBe('achievement-5-1');
  });
});

describe('the living world', () => {
  it.each([
    { light: 0, awake: [], title: 'Awaken Recall Fern', note: '0 world light remaining' },
    { light: 20, awake: ['world-1'], title: 'Awaken Meaning Moth', note: '0 world light remaining' },
    { light: 100, awake: ['world-1', 'world-2'], title: 'Awaken Context Stone', note: '0 world light remaining' },
  ])('objective at $light light', async ({ light, awake, title, note }) => {
    const { view } = await rooms({ worldLight: light, discoveredWorldIds: awake });
    expect(view.objective).toEqual({ title, note });
  });

  it('names the next biome once the shown one is complete', async () => {
    const meadow = Array.from({ length: 20 }, (_, i) => `world-${i + 1}`);
    const { view } = await rooms({ worldLight: 400, discoveredWorldIds: meadow });
    expect(view.objective).toEqual({ title: 'Open Context River', note: '160 world light remaining' });
  });
});
