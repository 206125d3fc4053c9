import { readText, writeJson, writeText } from '../../lib/localStore.ts';
import {
  MAX_LEVEL,
  MAX_TRAIL_WORDS,
  newWordgarth,
  PITY_CAP,
  RECORD_VERSION,
  SLOT_COUNT,
  type Slots,
  type TrailWord,
  type WordgarthGame,
} from './record.ts';
import { MILESTONE_IDS, MOOD_SET, PALETTE_SET, RELIC_IDS, WORLD_IDS, type Mood, type Palette } from './tables.ts';
import { cutText } from './text.ts';

export const LEGACY_PROGRESS_KEY = 'quorlen.wordgarth.progress.v1';
export const LEGACY_RELICS_KEY = 'quorlen.wordgarth.relics';
/**
 * The legacy keys are shared by everyone who used the machine: whoever loads first without a
 * record of their own takes them, and this marker (naming that owner) keeps the next account
 * from inheriting the same relics and XP.
 */
export const LEGACY_TAKEN_KEY = 'quorlen.wordgarth.legacy-taken';

export function wordgarthKey(owner: string, version = RECORD_VERSION): string {
  return `quorlen.wordgarth.game.v${version}.${encodeURIComponent(owner)}`;
}

type Bag = Record<string, unknown>;

function bag(value: unknown): Bag | null {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Bag) : null;
}

function int(value: unknown, min: number, max: number, fallback = 0): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

const COUNT_MAX = Number.MAX_SAFE_INTEGER;
const count = (value: unknown) => int(value, 0, COUNT_MAX);

function roundedOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : null;
}

function knownIds(value: unknown, known: ReadonlySet<string>): string[] {
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  const seen = new Set<string>();
  for (const id of value) {
    if (typeof id === 'string' && known.has(id) && !seen.has(id)) {
      seen.add(id);
      out.push(id);
    }
  }
  return out;
}

function timeMap(value: unknown, known: ReadonlySet<string>): Record<string, number> {
  const out: Record<string, number> = {};
  const source = bag(value);
  if (!source) return out;
  for (const [id, at] of Object.entries(source)) {
    if (known.has(id) && typeof at === 'number' && Number.isFinite(at) && at > 0) out[id] = Math.round(at);
  }
  return out;
}

function levels(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  const source = bag(value);
  if (!source) return out;
  for (const [id, level] of Object.entries(source)) {
    if (RELIC_IDS.has(id)) out[id] = int(level, 1, MAX_LEVEL, 1);
  }
  return out;
}

function loadout(stored: Bag, pet: Bag | null, acquired: ReadonlySet<string>): Slots {
  const pick = (list: unknown[]): string[] => {
    const out: string[] = [];
    for (const id of list) {
      if (typeof id === 'string' && acquired.has(id) && !out.includes(id)) out.push(id);
    }
    return out;
  };
  const slots = Array.isArray(stored['equippedArtifactIds']) ? stored['equippedArtifactIds'].slice(0, SLOT_COUNT) : [];
  let chosen = pick(slots);
  if (chosen.length === 0 && pet) {
    if (Array.isArray(pet['accessoryArtifactIds'])) chosen = pick(pet['accessoryArtifactIds'].slice(0, SLOT_COUNT));
    else if ('accessoryArtifactId' in pet) chosen = pick([pet['accessoryArtifactId']]);
  }
  return [chosen[0] ?? null, chosen[1] ?? null, chosen[2] ?? null];
}

function trailText(value: unknown, max: number): string {
  return typeof value === 'string' ? cutText(value.trim(), max) : '';
}

function trailWords(value: unknown, now: number): TrailWord[] {
  if (!Array.isArray(value)) return [];
  const out: TrailWord[] = [];
  const seen = new Set<string>();
  for (const item of value) {
    if (out.length >= MAX_TRAIL_WORDS) break;
    const word = bag(item);
    if (!word) continue;
    const id = trailText(word['id'], 128);
    const german = trailText(word['german'], 256);
    const translation = trailText(word['translation'], 512);
    if (id === '' || german === '' || translation === '' || seen.has(id)) continue;
    seen.add(id);
    out.push({
      eligibleAt: roundedOrNull(word['eligibleAt']) ?? now,
      german,
      id,
      lastJourneyAt: roundedOrNull(word['lastJourneyAt']),
      remembered: count(word['remembered']),
      stage: int(word['stage'], 0, 8, 5),
      translation,
    });
  }
  return out;
}

/** Any stored JSON → a valid current record; what is unknown or out of range is dropped or held. */
export function sanitizeWordgarth(value: unknown, now = Date.now()): WordgarthGame {
  const game = newWordgarth();
  const stored = bag(value);
  if (!stored) return game;

  game.discoveredArtifactIds = knownIds(stored['discoveredArtifactIds'], RELIC_IDS);
  game.claimedAchievementIds = knownIds(stored['claimedAchievementIds'], MILESTONE_IDS);
  game.discoveredWorldIds = knownIds(stored['discoveredWorldIds'], WORLD_IDS);
  game.artifactDiscoveredAt = timeMap(stored['artifactDiscoveredAt'], RELIC_IDS);
  game.achievementClaimedAt = timeMap(stored['achievementClaimedAt'], MILESTONE_IDS);
  game.artifactLevels = levels(stored['artifactLevels']);

  const pet = bag(stored['pet']);
  const slots = loadout(stored, pet, new Set(game.discoveredArtifactIds));
  game.equippedArtifactIds = slots;

  game.actionCount = count(stored['actionCount']);
  game.artifactDust = count(stored['artifactDust']);
  game.earnedXp = count(stored['earnedXp']);
  game.worldLight = count(stored['worldLight']);
  game.pity = int(stored['pity'], 0, PITY_CAP);
  game.selectedBiome = int(stored['selectedBiome'], 0, 5);
  const lastAction = stored['lastActionAt'];
  game.lastActionAt = typeof lastAction === 'number' && Number.isFinite(lastAction) ? lastAction : null;

  const learning = bag(stored['learning']);
  if (learning) {
    const l = game.learning;
    l.addedWords = count(learning['addedWords']);
    l.forgottenAnswers = count(learning['forgottenAnswers']);
    l.knownCardCount = count(learning['knownCardCount']);
    l.rememberedAnswers = count(learning['rememberedAnswers']);
    l.vocabularyBlooms = count(learning['vocabularyBlooms']);
    l.forgottenTowardAction = int(learning['forgottenTowardAction'], 0, 19);
    l.rememberedTowardAction = int(learning['rememberedTowardAction'], 0, 9);
    l.newWordsTowardBloom = int(learning['newWordsTowardBloom'], 0, 3);
    l.lastAnswerAt = roundedOrNull(learning['lastAnswerAt']);
    const initialized = learning['cardCountInitialized'];
    l.cardCountInitialized = typeof initialized === 'boolean' ? initialized : 'knownCardCount' in learning;
  }

  const journey = bag(stored['journey']);
  if (journey) {
    const j = game.journey;
    j.position = int(journey['position'], -100_000, 100_000);
    j.bestPosition = int(journey['bestPosition'], -100_000, 100_000);
    j.roundsCompleted = count(journey['roundsCompleted']);
    j.nextAvailableAt = roundedOrNull(journey['nextAvailableAt']);
    j.words = trailWords(journey['words'], now);
    const ids = new Set(j.words.map((w) => w.id));
    j.remainingWordIds = Array.isArray(journey['remainingWordIds'])
      ? knownIds(journey['remainingWordIds'], ids)
      : j.words.map((w) => w.id);
  }

  if (pet) {
    const mood = pet['mood'];
    const palette = pet['palette'];
    const name = cleanStoredName(pet['name']);
    game.pet = {
      accessoryArtifactIds: [],
      mood: typeof mood === 'string' && MOOD_SET.has(mood) ? (mood as Mood) : 'curious',
      name: name === '' ? 'Luma' : name,
      palette: typeof palette === 'string' && PALETTE_SET.has(palette) ? (palette as Palette) : 'moon',
    };
  }
  game.pet.accessoryArtifactIds = slots.filter((s): s is string => s !== null);
  game.version = RECORD_VERSION;
  return game;
}

function cleanStoredName(name: unknown): string {
  return typeof name === 'string' ? cutText(name.trim(), 24) : '';
}


function parse(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** A record from the legacy keys, or null when they hold nothing. */
function legacyRecord(storage: Storage): WordgarthGame | null {
  const progressText = readText(storage, LEGACY_PROGRESS_KEY);
  const relicsText = readText(storage, LEGACY_RELICS_KEY);
  if (progressText === null && relicsText === null) return null;
  const game = newWordgarth();
  const progress = bag(parse(progressText));
  const ids = progress && 'discoveredRewardIds' in progress ? progress['discoveredRewardIds'] : parse(relicsText);
  game.discoveredArtifactIds = knownIds(ids, RELIC_IDS);
  for (const id of game.discoveredArtifactIds) game.artifactLevels[id] = 1;
  game.earnedXp = progress ? count(progress['earnedXp']) : 0;
  return game;
}

/**
 * The legacy record for `owner`, taken once: the first owner to load without a record of their
 * own gets it and is named in the marker; everyone else starts fresh. The legacy keys themselves
 * are neither written nor removed.
 */
export function migrateLegacyWordgarth(storage: Storage, owner: string): WordgarthGame {
  const taken = readText(storage, LEGACY_TAKEN_KEY);
  if (taken !== null && taken !== owner) return newWordgarth();
  const game = legacyRecord(storage);
  if (game === null) return newWordgarth();
  if (taken === null) {
    // Unwritten, the record is still this owner's for this session.
    writeText(storage, LEGACY_TAKEN_KEY, owner);
  }
  return game;
}

export function loadWordgarth(storage: Storage | undefined, owner: string, now = Date.now()): WordgarthGame {
  if (!storage) return newWordgarth();
  try {
    const text = readText(storage, wordgarthKey(owner)) ?? readText(storage, wordgarthKey(owner, 2));
    if (text !== null) {
      const value = parse(text);
      return value === null ? newWordgarth() : sanitizeWordgarth(value, now);
    }
    return migrateLegacyWordgarth(storage, owner);
  } catch {
    return newWordgarth();
  }
}

export function saveWordgarth(storage: Storage | undefined, owner: string, game: WordgarthGame): void {
  // Full or refused storage: the page keeps the record in memory.
  writeJson(storage, wordgarthKey(owner), game);
}
