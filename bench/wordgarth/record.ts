// The learning record's cost: reading a maximal stored record (2,000 trail words, every relic,
// world object and milestone) through sanitizeWordgarth and saving it, against a bare
// JSON.parse + JSON.stringify of the same text; and journeyQueue over 2,000 trail words.
// Medians of 200 runs.
//   npx tsx bench/wordgarth/record.ts
import { journeyQueue } from '../../frontend/tamsel/wordgarth/journey.ts';
import { newWordgarth } from '../../frontend/tamsel/wordgarth/record.ts';
import { sanitizeWordgarth, saveWordgarth } from '../../frontend/tamsel/wordgarth/storage.ts';
import { MILESTONES, RELICS, WORLD_OBJECTS } from '../../frontend/tamsel/wordgarth/tables.ts';
import { MemoryStorage } from '../../frontend/testing/memoryStorage.ts';

const NOW = 1_800_000_000_000;
const game = newWordgarth();
game.discoveredArtifactIds = RELICS.map((r) => r.id);
for (const r of RELICS) {
  game.artifactLevels[r.id] = 40;
  game.artifactDiscoveredAt[r.id] = NOW - 1000;
}
game.claimedAchievementIds = MILESTONES.map((m) => m.id);
for (const m of MILESTONES) game.achievementClaimedAt[m.id] = NOW - 500;
game.discoveredWorldIds = WORLD_OBJECTS.map((w) => w.id);
game.equippedArtifactIds = ['relic-1', 'relic-2', 'relic-3'];
game.journey.words = Array.from({ length: 2_000 }, (_, i) => ({
  eligibleAt: NOW - i,
  german: `das Wort Nummer ${i}`,
  id: `card-${i.toString(16).padStart(8, '0')}`,
  lastJourneyAt: i % 3 === 0 ? null : NOW - i * 1000,
  remembered: i % 5,
  stage: 5 + (i % 4),
  translation: `the word number ${i}, with a longer meaning line`,
}));
const text = JSON.stringify(game);
const storage = new MemoryStorage();

function median(run: () => void, times = 200): number {
  const samples: number[] = [];
  for (let i = 0; i < 20; i++) run();
  for (let i = 0; i < times; i++) {
    const t0 = performance.now();
    run();
    samples.push(performance.now() - t0);
  }
  return samples.sort((a, b) => a - b)[Math.floor(times / 2)]!;
}

const ours = median(() => saveWordgarth(storage, 'bench', sanitizeWordgarth(JSON.parse(text), NOW)));
const bare = median(() => void JSON.stringify(JSON.parse(text)));
game.journey.remainingWordIds = [];
const queueAll = median(() => void journeyQueue(game, NOW));
game.journey.remainingWordIds = game.journey.words.map((w) => w.id).reverse();
const queueRemaining = median(() => void journeyQueue(game, NOW));
console.log(`record of ${(text.length / 1024).toFixed(0)} KiB: sanitize + save ${ours.toFixed(2)} ms | JSON.parse + JSON.stringify ${bare.toFixed(2)} ms | ratio ${(ours / bare).toFixed(2)}`);
console.log(`journeyQueue over 2,000 words: by last visit ${queueAll.toFixed(3)} ms | from the remaining ids ${queueRemaining.toFixed(3)} ms`);
