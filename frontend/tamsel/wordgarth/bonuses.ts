import { levelOf, type WordgarthGame } from './record.ts';
import { relicOf, SYNERGIES, worldIndexOf, type Synergy, type Trait } from './tables.ts';

export interface Bonuses {
  artifactChancePercent: number;
  dustPercent: number;
  worldLightPercent: number;
  xpPercent: number;
}

type Kind = keyof Bonuses;

function traitBonus(trait: Trait, amount: number): [Kind, number] {
  switch (trait) {
    case 'focus':
      return ['xpPercent', Math.max(1, Math.ceil(amount / 2))];
    case 'memory':
      return ['xpPercent', Math.max(1, Math.ceil(amount / 4))];
    case 'curiosity':
      return ['artifactChancePercent', Math.max(1, Math.ceil(amount / 3))];
    case 'precision':
      return ['dustPercent', Math.max(1, amount)];
    case 'momentum':
      return ['worldLightPercent', Math.max(1, Math.ceil(amount / 2))];
    case 'context':
      return ['worldLightPercent', Math.max(1, Math.ceil(amount / 4))];
  }
}

const WORLD_BONUS: readonly [Kind, number][] = [
  ['xpPercent', 1],
  ['artifactChancePercent', 1],
  ['dustPercent', 2],
  ['worldLightPercent', 2],
];

const SYNERGY_BONUS: Record<string, [Kind, number]> = {
  'deep-flow': ['xpPercent', 5],
  'memory-engine': ['xpPercent', 5],
  'curious-orbit': ['artifactChancePercent', 4],
  'explorer-signal': ['artifactChancePercent', 4],
  'precise-echo': ['dustPercent', 10],
  'quiet-velocity': ['dustPercent', 10],
  'living-context': ['worldLightPercent', 8],
  'rooted-attention': ['worldLightPercent', 8],
};

const CAPS: Bonuses = { artifactChancePercent: 35, dustPercent: 120, worldLightPercent: 100, xpPercent: 80 };

export function equippedIds(game: WordgarthGame): string[] {
  return game.equippedArtifactIds.filter((id): id is string => id !== null);
}

export function wordgarthBonuses(game: WordgarthGame): Bonuses {
  const sum: Bonuses = { artifactChancePercent: 0, dustPercent: 0, worldLightPercent: 0, xpPercent: 0 };
  const equipped = equippedIds(game);
  for (const id of equipped) {
    const relic = relicOf(id);
    if (!relic) continue;
    const level = levelOf(game, id);
    for (const [trait, amount] of [
      [relic.trait, relic.value + level - 1],
      [relic.secondaryTrait, relic.secondaryValue + Math.floor((level - 1) / 2)],
    ] as const) {
      const [kind, add] = traitBonus(trait, amount);
      sum[kind] += add;
    }
  }
  for (const id of game.discoveredWorldIds) {
    const k = worldIndexOf(id);
    if (k < 0) continue;
    const [kind, add] = WORLD_BONUS[k % 4]!;
    sum[kind] += add;
  }
  for (const synergy of activeSynergies(equipped)) {
    const [kind, add] = SYNERGY_BONUS[synergy.id]!;
    sum[kind] += add;
  }
  for (const kind of Object.keys(CAPS) as Kind[]) sum[kind] = Math.min(CAPS[kind], Math.max(0, sum[kind]));
  return sum;
}

export function activeSynergies(equipped: readonly (string | null)[]): Synergy[] {
  const counts = new Map<Trait, number>();
  for (const id of equipped) {
    const relic = relicOf(id);
    if (!relic) continue;
    counts.set(relic.trait, (counts.get(relic.trait) ?? 0) + 1);
    counts.set(relic.secondaryTrait, (counts.get(relic.secondaryTrait) ?? 0) + 1);
  }
  return SYNERGIES.filter((s) => s.requires.every((r) => (counts.get(r.trait) ?? 0) >= r.count));
}
