import { cloneGame, levelOf, MAX_LEVEL, SLOT_COUNT, type Slots, type WordgarthGame } from './record.ts';
import { BIOMES, PALETTE_SET, relicOf, type Palette } from './tables.ts';
import { cutText } from './text.ts';

export const PET_NAME_MAX = 24;

export function cleanPetName(name: unknown): string {
  return cutText(String(name ?? '').trim().replace(/\s+/g, ' '), PET_NAME_MAX);
}

export function renamePet(game: WordgarthGame, name: string): WordgarthGame {
  const clean = cleanPetName(name);
  if (clean === '') return game;
  const next = cloneGame(game);
  next.pet.name = clean;
  return next;
}

export function setPetPalette(game: WordgarthGame, palette: string): WordgarthGame {
  if (!PALETTE_SET.has(palette)) return game;
  const next = cloneGame(game);
  next.pet.palette = palette as Palette;
  return next;
}

function acquired(game: WordgarthGame, id: string): boolean {
  return relicOf(id) !== undefined && game.discoveredArtifactIds.includes(id);
}

function withSlots(game: WordgarthGame, slots: Slots): WordgarthGame {
  const next = cloneGame(game);
  next.equippedArtifactIds = slots;
  next.pet.accessoryArtifactIds = slots.filter((s): s is string => s !== null);
  return next;
}

function firstSlots(game: WordgarthGame): Slots {
  const slots = game.equippedArtifactIds;
  return [slots[0] ?? null, slots[1] ?? null, slots[2] ?? null];
}

export function equipArtifact(game: WordgarthGame, id: string, slot: number): WordgarthGame {
  if (!acquired(game, id) || !Number.isInteger(slot) || slot < 0 || slot >= SLOT_COUNT) return game;
  const slots = firstSlots(game);
  if (slots[slot] === id) {
    slots[slot] = null;
  } else {
    for (let k = 0; k < SLOT_COUNT; k += 1) if (slots[k] === id) slots[k] = null;
    slots[slot] = id;
  }
  return withSlots(game, slots);
}

export function togglePetArtifact(game: WordgarthGame, id: string): WordgarthGame {
  if (!acquired(game, id)) return game;
  const slots = firstSlots(game);
  const at = slots.indexOf(id);
  if (at >= 0) {
    slots[at] = null;
  } else {
    const empty = slots.indexOf(null);
    if (empty < 0) return game;
    slots[empty] = id;
  }
  return withSlots(game, slots);
}

export function evolveCost(level: number): number {
  return 12 + 8 * level;
}

export function evolveArtifact(game: WordgarthGame, id: string): WordgarthGame {
  if (!acquired(game, id)) return game;
  const level = levelOf(game, id);
  if (level >= MAX_LEVEL) return game;
  const cost = evolveCost(level);
  if (game.artifactDust < cost) return game;
  const next = cloneGame(game);
  next.artifactDust -= cost;
  next.artifactLevels[id] = level + 1;
  return next;
}

export function selectBiome(game: WordgarthGame, index: unknown): WordgarthGame {
  if (typeof index !== 'number' || !Number.isFinite(index)) return game;
  const b = Math.min(BIOMES.length - 1, Math.max(0, Math.round(index)));
  if (game.worldLight < BIOMES[b]!.unlockAt || b === game.selectedBiome) return game;
  const next = cloneGame(game);
  next.selectedBiome = b;
  return next;
}
