// The fixed content of the learning area. The rules depend on the order of these tables: a
// pulse awakens the first eligible world object in table order, milestones are taken path by
// path, and the world bonuses follow an object's index.

export const TRAITS = ['focus', 'momentum', 'context', 'memory', 'curiosity', 'precision'] as const;
export type Trait = (typeof TRAITS)[number];

export type Rarity = 'common' | 'rare' | 'epic' | 'mythic';
export const RARITIES: readonly Rarity[] = ['common', 'rare', 'epic', 'mythic'];
const RARITY_BONUS: Record<Rarity, number> = { common: 0, rare: 2, epic: 4, mythic: 6 };

interface Material {
  name: string;
  accent: string;
  modifier: string;
}

const MATERIALS: readonly Material[] = [
  { name: 'Moonstone', accent: '#7469ea', modifier: 'lunar' },
  { name: 'Sage glass', accent: '#35a98c', modifier: 'garden' },
  { name: 'Amber thread', accent: '#d4954f', modifier: 'solar' },
  { name: 'Rose quartz', accent: '#c96f91', modifier: 'crystal' },
  { name: 'Sky enamel', accent: '#5595cf', modifier: 'prism' },
  { name: 'Ink pearl', accent: '#596781', modifier: 'void' },
  { name: 'Aurora foil', accent: '#43acb7', modifier: 'aurora' },
  { name: 'Ember clay', accent: '#cb6658', modifier: 'echo' },
  { name: 'Frost crystal', accent: '#7db5df', modifier: 'crystal' },
  { name: 'Velvet moss', accent: '#71966b', modifier: 'garden' },
  { name: 'Solar brass', accent: '#d3ad43', modifier: 'solar' },
  { name: 'Cloud ceramic', accent: '#9aa9c8', modifier: 'prism' },
];

const FORMS: readonly { name: string; description: string }[] = [
  { name: 'Compass', description: 'Turns scattered examples into a direction you can follow.' },
  { name: 'Lantern', description: 'Keeps a difficult word visible at the edge of memory.' },
  { name: 'Seed', description: 'Grows one small return into a durable language habit.' },
  { name: 'Feather', description: 'Makes a sentence feel lighter when you try it aloud.' },
  { name: 'Key', description: 'Opens a connection between meaning, sound, and context.' },
  { name: 'Spindle', description: 'Threads related words into a pattern worth keeping.' },
  { name: 'Orb', description: 'Stores the glow of a recall that arrived without help.' },
  { name: 'Bell', description: 'Marks the instant a phrase begins to feel natural.' },
  { name: 'Leaf', description: 'Preserves a word exactly where you first understood it.' },
  { name: 'Wing', description: 'Carries a familiar construction into a new sentence.' },
];

export interface Relic {
  id: string;
  name: string;
  material: string;
  modifier: string;
  accent: string;
  form: number;
  description: string;
  animationIndex: number;
  rarity: Rarity;
  trait: Trait;
  secondaryTrait: Trait;
  value: number;
  secondaryValue: number;
  /** Total XP from which the relic can be drawn. */
  unlockAt: number;
}

/** The epic test comes before the rare one, so relic-24 is epic. */
export function rarityOf(t: number): Rarity {
  if ((t + 1) % 31 === 0) return 'mythic';
  if ((t + 3) % 13 === 0) return 'epic';
  if ((t + 1) % 4 === 0) return 'rare';
  return 'common';
}

function buildRelic(t: number): Relic {
  const material = MATERIALS[t % 12]!;
  const form = Math.floor(t / 12);
  const rarity = rarityOf(t);
  const s = RARITY_BONUS[rarity];
  return {
    id: `relic-${t + 1}`,
    name: `${material.name} ${FORMS[form]!.name}`,
    material: material.name,
    modifier: material.modifier,
    accent: material.accent,
    form,
    description: FORMS[form]!.description,
    animationIndex: t,
    rarity,
    trait: TRAITS[t % 6]!,
    secondaryTrait: TRAITS[(5 * t + 3) % 6]!,
    value: 3 + s,
    secondaryValue: 2 + ((3 * t) % 5) + Math.floor(s / 2),
    unlockAt: t === 0 ? 0 : 24 + 52 * t,
  };
}

export const RELICS: readonly Relic[] = Object.freeze(Array.from({ length: 120 }, (_, t) => Object.freeze(buildRelic(t))));

export interface Biome {
  id: string;
  name: string;
  subtitle: string;
  accent: string;
  /** World light that opens the biome. */
  unlockAt: number;
}

export const BIOMES: readonly Biome[] = Object.freeze([
  { id: 'meadow', name: 'Word Meadow', subtitle: 'Meanings take root here.', accent: '#36a789', unlockAt: 0 },
  { id: 'canopy', name: 'Memory Canopy', subtitle: 'Old words return in new light.', accent: '#6e9d70', unlockAt: 260 },
  { id: 'river', name: 'Context River', subtitle: 'Sentences move instead of standing still.', accent: '#4b98c8', unlockAt: 560 },
  { id: 'archive', name: 'Echo Archive', subtitle: 'Sound and meaning leave a trace.', accent: '#7a6de4', unlockAt: 920 },
  { id: 'observatory', name: 'Syntax Observatory', subtitle: 'Patterns become constellations.', accent: '#bd7a9c', unlockAt: 1340 },
  { id: 'night', name: 'Night Garden', subtitle: 'Rare phrases wake after dark.', accent: '#596481', unlockAt: 1820 },
]);

const XP_FERN = 'Permanent effect: +1% XP from every completed learning pulse.';
const CHANCE = 'Permanent effect: +1 percentage point to artifact discovery chance.';
const DUST = 'Permanent effect: +2% artifact dust from duplicate discoveries.';
const LIGHT = 'Permanent effect: +2% world light from completed learning pulses.';

const SLOTS: readonly { name: string; x: number; y: number; effect: string }[] = [
  { name: 'Recall Fern', x: 11, y: 68, effect: XP_FERN },
  { name: 'Meaning Moth', x: 22, y: 33, effect: CHANCE },
  { name: 'Context Stone', x: 34, y: 73, effect: DUST },
  { name: 'Listening Reed', x: 47, y: 25, effect: LIGHT },
  { name: 'Phrase Pond', x: 60, y: 67, effect: 'Permanent effect: +1% XP and a brighter correct-answer reaction.' },
  { name: 'Verb Vine', x: 76, y: 36, effect: CHANCE },
  { name: 'Accent Fox', x: 88, y: 70, effect: DUST },
  { name: 'Example Bridge', x: 17, y: 84, effect: LIGHT },
  { name: 'Fluency Star', x: 30, y: 51, effect: XP_FERN },
  { name: 'Question Kite', x: 43, y: 86, effect: CHANCE },
  { name: 'Grammar Gate', x: 57, y: 46, effect: DUST },
  { name: 'Curiosity Bird', x: 70, y: 83, effect: LIGHT },
  { name: 'Sound Lantern', x: 84, y: 52, effect: 'Permanent effect: +1% XP and a richer world reaction.' },
  { name: 'Sentence Path', x: 12, y: 20, effect: CHANCE },
  { name: 'Idiom Shell', x: 28, y: 16, effect: DUST },
  { name: 'Reading Grove', x: 44, y: 58, effect: LIGHT },
  { name: 'Translation Well', x: 61, y: 17, effect: XP_FERN },
  { name: 'Memory Loom', x: 74, y: 61, effect: CHANCE },
  { name: 'Story Beacon', x: 89, y: 21, effect: DUST },
  { name: 'Dialogue Tree', x: 52, y: 78, effect: LIGHT },
];

export const KINDS = ['flora', 'creature', 'landmark', 'phenomenon', 'workshop'] as const;
export type Kind = (typeof KINDS)[number];

export interface WorldObject {
  id: string;
  biome: string;
  accent: string;
  name: string;
  kind: Kind;
  sprite: number;
  x: number;
  y: number;
  effect: string;
  description: string;
  /** World light that awakens the object. */
  unlockAt: number;
}

function buildWorldObject(b: number, r: number): WorldObject {
  const biome = BIOMES[b]!;
  const slot = SLOTS[r]!;
  const k = 20 * b + r;
  return {
    id: `world-${k + 1}`,
    biome: biome.id,
    accent: biome.accent,
    name: b === 0 ? slot.name : `${biome.name.split(' ')[0]} ${slot.name}`,
    kind: KINDS[(r + b) % 5]!,
    sprite: r,
    x: slot.x,
    y: slot.y,
    effect: slot.effect,
    description: `${slot.name} belongs to ${biome.name} and changes as your German becomes more connected.`,
    unlockAt: biome.unlockAt + 18 * r,
  };
}

export const WORLD_OBJECTS: readonly WorldObject[] = Object.freeze(
  Array.from({ length: 120 }, (_, k) => Object.freeze(buildWorldObject(Math.floor(k / 20), k % 20))),
);

export type Metric = 'actions' | 'cards' | 'days' | 'artifacts' | 'world' | 'remembered';

interface Path {
  name: string;
  metric: Metric;
  accent: string;
  targets: readonly number[];
}

const VAULT_TARGETS = [1, 2, 3, 4, 5, 7, 9, 12, 15, 19, 24, 30, 37, 45, 54, 64, 76, 90, 105, 120];

export const PATHS: readonly Path[] = Object.freeze([
  { name: 'Return', metric: 'actions', accent: '#7469ea', targets: [1, 2, 3, 5, 8, 12, 18, 25, 35, 50, 70, 95, 125, 160, 210, 270, 350, 450, 600, 800] },
  { name: 'Lexicon', metric: 'cards', accent: '#35a98c', targets: [5, 10, 15, 20, 30, 40, 55, 70, 90, 115, 145, 180, 220, 270, 330, 400, 480, 580, 700, 850] },
  { name: 'Rhythm', metric: 'days', accent: '#d4954f', targets: [1, 2, 3, 4, 5, 7, 9, 12, 15, 20, 26, 33, 42, 52, 65, 80, 100, 125, 160, 200] },
  { name: 'Vault', metric: 'artifacts', accent: '#c96f91', targets: VAULT_TARGETS },
  { name: 'World', metric: 'world', accent: '#5595cf', targets: VAULT_TARGETS },
  { name: 'Recall', metric: 'remembered', accent: '#43acb7', targets: [10, 20, 35, 50, 75, 100, 140, 185, 240, 310, 390, 480, 590, 720, 870, 1040, 1240, 1480, 1760, 2100] },
] satisfies Path[]);

export const TIER_NAMES: readonly string[] = [
  'First signal', 'Small spark', 'Open path', 'Quiet rhythm', 'Steady hand', 'Clear echo', 'Growing light',
  'Known route', 'Deep roots', 'Bright current', 'Long orbit', 'Living pattern', 'Wide horizon', 'Rare shape',
  'Strong memory', 'Night signal', 'Hidden chamber', 'Fluent current', 'Master archive', 'Endless garden',
];

export interface Milestone {
  id: string;
  name: string;
  path: string;
  metric: Metric;
  accent: string;
  target: number;
  tier: number;
  tierName: string;
  rewardArtifactId: string;
  description: string;
}

function buildMilestone(p: number, r: number): Milestone {
  const path = PATHS[p]!;
  const target = path.targets[r]!;
  const unit = path.metric === 'actions' ? 'learning pulses' : path.metric;
  return {
    id: `achievement-${p + 1}-${r + 1}`,
    name: `${path.name}: ${TIER_NAMES[r]}`,
    path: path.name,
    metric: path.metric,
    accent: path.accent,
    target,
    tier: r + 1,
    tierName: TIER_NAMES[r]!,
    rewardArtifactId: `relic-${((20 * p + r) % 120) + 1}`,
    description: `Reach ${target} ${unit} and reveal a permanent ${path.name.toLowerCase()} landmark plus its artifact reward.`,
  };
}

export const MILESTONES: readonly Milestone[] = Object.freeze(
  Array.from({ length: 120 }, (_, i) => Object.freeze(buildMilestone(Math.floor(i / 20), i % 20))),
);

export interface Synergy {
  id: string;
  name: string;
  description: string;
  accent: string;
  requires: readonly { trait: Trait; count: number }[];
}

export const SYNERGIES: readonly Synergy[] = Object.freeze([
  { id: 'deep-flow', name: 'Deep Flow', description: 'Focus and momentum reinforce each other after every completed learning pulse.', accent: '#7469ea', requires: [{ trait: 'focus', count: 2 }, { trait: 'momentum', count: 1 }] },
  { id: 'living-context', name: 'Living Context', description: 'Examples and memory cues begin to behave like one connected map.', accent: '#35a98c', requires: [{ trait: 'context', count: 2 }, { trait: 'memory', count: 1 }] },
  { id: 'precise-echo', name: 'Precise Echo', description: 'Sound, spelling, and recall align into a cleaner signal.', accent: '#5595cf', requires: [{ trait: 'precision', count: 2 }, { trait: 'memory', count: 1 }] },
  { id: 'curious-orbit', name: 'Curious Orbit', description: 'Luma searches the world more often after learning pulses.', accent: '#43acb7', requires: [{ trait: 'curiosity', count: 2 }, { trait: 'momentum', count: 1 }] },
  { id: 'rooted-attention', name: 'Rooted Attention', description: 'Context keeps focus stable when the review queue grows.', accent: '#71966b', requires: [{ trait: 'context', count: 1 }, { trait: 'focus', count: 2 }] },
  { id: 'memory-engine', name: 'Memory Engine', description: 'Precision turns repeated recalls into stronger long-term traces.', accent: '#c96f91', requires: [{ trait: 'memory', count: 2 }, { trait: 'precision', count: 1 }] },
  { id: 'explorer-signal', name: 'Explorer Signal', description: 'Curiosity and context reveal world silhouettes sooner.', accent: '#d4954f', requires: [{ trait: 'curiosity', count: 2 }, { trait: 'context', count: 1 }] },
  { id: 'quiet-velocity', name: 'Quiet Velocity', description: 'Momentum rises without making the interface louder.', accent: '#596781', requires: [{ trait: 'momentum', count: 2 }, { trait: 'precision', count: 1 }] },
] satisfies Synergy[]);

export const MOODS = ['curious', 'dreaming', 'focused', 'glowing', 'resting'] as const;
export type Mood = (typeof MOODS)[number];
export const PALETTES = ['aurora', 'ember', 'moon', 'moss'] as const;
export type Palette = (typeof PALETTES)[number];
/** The order the companion room offers them in. */
export const PALETTE_ORDER: readonly { id: Palette; label: string }[] = [
  { id: 'moon', label: 'Moon' },
  { id: 'aurora', label: 'Aurora' },
  { id: 'moss', label: 'Moss' },
  { id: 'ember', label: 'Ember' },
];

const relicById = new Map(RELICS.map((r) => [r.id, r]));
const worldById = new Map(WORLD_OBJECTS.map((w, k) => [w.id, k]));
const milestoneById = new Map(MILESTONES.map((m) => [m.id, m]));

export const RELIC_IDS: ReadonlySet<string> = new Set(relicById.keys());
export const WORLD_IDS: ReadonlySet<string> = new Set(worldById.keys());
export const MILESTONE_IDS: ReadonlySet<string> = new Set(milestoneById.keys());
export const MOOD_SET: ReadonlySet<string> = new Set(MOODS);
export const PALETTE_SET: ReadonlySet<string> = new Set(PALETTES);

export function relicOf(id: unknown): Relic | undefined {
  return typeof id === 'string' ? relicById.get(id) : undefined;
}

export function worldObjectOf(id: unknown): WorldObject | undefined {
  const k = worldIndexOf(id);
  return k < 0 ? undefined : WORLD_OBJECTS[k];
}

/** Index in the world table, or −1. */
export function worldIndexOf(id: unknown): number {
  return typeof id === 'string' ? (worldById.get(id) ?? -1) : -1;
}

export function milestoneOf(id: unknown): Milestone | undefined {
  return typeof id === 'string' ? milestoneById.get(id) : undefined;
}

/** The milestones of a path, in tier order. */
export function milestonesOfPath(path: string): Milestone[] {
  return MILESTONES.filter((m) => m.path === path);
}
