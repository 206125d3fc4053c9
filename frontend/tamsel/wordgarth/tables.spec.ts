import { describe, expect, it } from 'vitest';
import {
  BIOMES,
  MILESTONE_IDS,
  MILESTONES,
  milestoneOf,
  milestonesOfPath,
  RELICS,
  relicOf,
  SYNERGIES,
  WORLD_OBJECTS,
  worldIndexOf,
  worldObjectOf,
} from './tables.ts';

describe('relics', () => {
  it('counts 3 mythic, 9 epic, 28 rare and 80 common', () => {
    const counts = { common: 0, rare: 0, epic: 0, mythic: 0 };
    for (const r of RELICS) counts[r.rarity] += 1;
    expect(counts).toEqual({ common: 80, rare: 28, epic: 9, mythic: 3 });
    expect(RELICS.filter((r) => r.rarity === 'mythic').map((r) => r.id)).toEqual(['relic-31', 'relic-62', 'relic-93']);
    expect(RELICS.filter((r) => r.rarity === 'epic').map((r) => r.id)).toEqual([
      'relic-11', 'relic-24', 'relic-37', 'relic-50', 'relic-63', 'relic-76', 'relic-89', 'relic-102', 'relic-115',
    ]);
  });

  it.each([
    { id: 'relic-1', name: 'Moonstone Compass', rarity: 'common', trait: 'focus', secondaryTrait: 'memory', value: 3, secondaryValue: 2, unlockAt: 0 },
    { id: 'relic-4', name: 'Rose quartz Compass', rarity: 'rare', trait: 'memory', secondaryTrait: 'focus', value: 5, secondaryValue: 7, unlockAt: 180 },
    { id: 'relic-11', name: 'Solar brass Compass', rarity: 'epic', trait: 'curiosity', secondaryTrait: 'precision', value: 7, secondaryValue: 4, unlockAt: 544 },
    { id: 'relic-24', name: 'Cloud ceramic Lantern', rarity: 'epic' },
    { id: 'relic-31', name: 'Aurora foil Seed', rarity: 'mythic' },
    { id: 'relic-120', name: 'Cloud ceramic Wing', rarity: 'rare', trait: 'precision', secondaryTrait: 'curiosity', value: 5, secondaryValue: 5, unlockAt: 6212 },
  ])('$id is $name', (row) => {
    expect(relicOf(row.id)).toMatchObject(row);
  });

  it('never gives a relic the same primary and secondary trait, and keeps table order', () => {
    RELICS.forEach((r, t) => {
      expect(r.secondaryTrait).not.toBe(r.trait);
      expect(r.id).toBe(`relic-${t + 1}`);
      expect(r.animationIndex).toBe(t);
    });
  });
});

describe('world objects', () => {
  it.each([
    { id: 'world-1', name: 'Recall Fern', kind: 'flora', unlockAt: 0, biome: 'meadow' },
    { id: 'world-20', name: 'Dialogue Tree', unlockAt: 342 },
    { id: 'world-21', name: 'Memory Recall Fern', kind: 'creature', unlockAt: 260, biome: 'canopy', accent: '#6e9d70' },
    { id: 'world-120', name: 'Night Dialogue Tree', unlockAt: 2162, biome: 'night', x: 52, y: 78 },
  ])('$id is $name', (row) => {
    expect(worldObjectOf(row.id)).toMatchObject(row);
  });

  it('describes an object by its slot name and biome', () => {
    expect(worldObjectOf('world-21')?.description).toBe(
      'Recall Fern belongs to Memory Canopy and changes as your German becomes more connected.',
    );
    expect(worldIndexOf('world-120')).toBe(119);
    expect(WORLD_OBJECTS).toHaveLength(120);
    expect(BIOMES.map((b) => b.unlockAt)).toEqual([0, 260, 560, 920, 1340, 1820]);
  });
});

describe('milestones', () => {
  it.each([
    { id: 'achievement-1-1', rewardArtifactId: 'relic-1', name: 'Return: First signal', target: 1, description: 'Reach 1 learning pulses and reveal a permanent return landmark plus its artifact reward.' },
    { id: 'achievement-6-20', rewardArtifactId: 'relic-120', name: 'Recall: Endless garden', target: 2100, tier: 20 },
    { id: 'achievement-2-3', rewardArtifactId: 'relic-23', description: 'Reach 15 cards and reveal a permanent lexicon landmark plus its artifact reward.' },
  ])('$id', (row) => {
    expect(milestoneOf(row.id)).toMatchObject(row);
  });

  it('has six paths of twenty in tier order', () => {
    expect(MILESTONES).toHaveLength(120);
    expect(MILESTONE_IDS.size).toBe(120);
    expect(milestonesOfPath('World').map((m) => m.tier)).toEqual(Array.from({ length: 20 }, (_, i) => i + 1));
  });
});

describe('lookups', () => {
  it.each([undefined, null, '', 'relic-0', 'relic-121', 7, 'world-0', 'achievement-7-1'])('%s names nothing', (id) => {
    expect(relicOf(id)).toBeUndefined();
    expect(worldObjectOf(id)).toBeUndefined();
    expect(milestoneOf(id)).toBeUndefined();
    expect(worldIndexOf(id)).toBe(-1);
  });

  it('lists the eight synergies in order', () => {
    expect(SYNERGIES.map((s) => s.id)).toEqual([
      'deep-flow', 'living-context', 'precise-echo', 'curious-orbit', 'rooted-attention', 'memory-engine', 'explorer-signal', 'quiet-velocity',
    ]);
  });
});
