import type { TamselView } from '../TamselView.svelte.ts';
import type { TamselSnapshot } from '../types.ts';
import { activeSynergies, equippedIds, wordgarthBonuses, type Bonuses } from './bonuses.ts';
import { clockDelay, levelSpan, recallPercent, totalXp } from './display.ts';
import { currentJourneyWord, nextJourneyTime } from './journey.ts';
import { achievementMetric } from './pulse.ts';
import type { TrailWord, WordgarthGame } from './record.ts';
import { summarizeProgress, type ServerSummary } from './summary.ts';
import {
  BIOMES,
  MILESTONES,
  milestonesOfPath,
  PATHS,
  RELICS,
  relicOf,
  WORLD_OBJECTS,
  type Milestone,
  type Rarity,
  type Relic,
  type WorldObject,
} from './tables.ts';

export type Room = 'home' | 'trail' | 'world' | 'companion' | 'vault' | 'insights';
export type VaultSection = 'vault' | 'atlas' | 'synergy';
export type RarityFilter = 'all' | Rarity;

export const RELICS_PER_PAGE = 12;
export const WARDROBE_SIZE = 16;

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/**
 * What the rooms keep between renders (room, vault section, filter and page, chosen items,
 * name editing, trail reveal) and the figures they all show. Rebuilt with the Wordgarth tab.
 */
export class WordgarthView {
  readonly tamsel: TamselView;
  room = $state<Room>('home');
  vaultSection = $state<VaultSection>('vault');
  rarity = $state<RarityFilter>('all');
  page = $state(0);
  chosenRelicId = $state<string | null>(null);
  chosenPath = $state('Return');
  chosenMilestoneId = $state<string | null>(null);
  chosenWorldId = $state<string | null>(null);
  atlasOpen = $state(false);
  editingName = $state(false);
  nameDraft = $state('');
  trailRevealed = $state(false);
  gaze = $state({ x: 0, y: 0 });
  now = $state(Date.now());
  #clock: ReturnType<typeof setTimeout> | null = null;
  readonly #time: () => number;

  constructor(tamsel: TamselView, time: () => number = Date.now) {
    this.tamsel = tamsel;
    this.#time = time;
    this.now = time();
  }

  get snap(): TamselSnapshot {
    return this.tamsel.snapshot;
  }
  get game(): WordgarthGame {
    return this.snap.wordgarth;
  }
  get summary(): ServerSummary {
    return summarizeProgress(this.snap.progress);
  }
  get bonuses(): Bonuses {
    return wordgarthBonuses(this.game);
  }
  get total(): number {
    return totalXp(this.game, this.summary);
  }
  get level() {
    return levelSpan(this.total);
  }
  get recall(): number {
    return recallPercent(this.game);
  }
  get equipped(): string[] {
    return equippedIds(this.game);
  }
  get synergies() {
    return activeSynergies(this.game.equippedArtifactIds);
  }
  owns(id: string): boolean {
    return this.game.discoveredArtifactIds.includes(id);
  }
  levelOf(id: string): number {
    return clamp(Math.round(this.game.artifactLevels[id] ?? 1), 1, 99);
  }

  dispose(): void {
    this.#stopClock();
  }

  // Rooms.

  open(room: Room): void {
    if (room !== 'trail') this.#stopClock();
    this.room = room;
    this.trailRevealed = false;
    this.editingName = false;
    if (room === 'trail') this.#tick();
  }

  // The Memory Trail.

  get trailWord(): TrailWord | null {
    return currentJourneyWord(this.game, this.now);
  }
  get nextTrailTime(): number | null {
    return nextJourneyTime(this.game, this.now);
  }
  get wordsLeft(): number {
    const j = this.game.journey;
    return j.remainingWordIds.length > 0 ? j.remainingWordIds.length : j.words.length;
  }

  /** Looks at the clock once, then again when the gate may have changed; nothing else runs. */
  #tick(): void {
    this.#stopClock();
    this.now = this.#time();
    this.#clock = setTimeout(() => {
      this.#clock = null;
      if (this.room === 'trail') this.#tick();
    }, clockDelay(this.nextTrailTime, this.now));
  }

  #stopClock(): void {
    if (this.#clock) clearTimeout(this.#clock);
    this.#clock = null;
  }

  revealTrail(): void {
    if (this.trailWord) this.trailRevealed = true;
  }

  answerTrail(remembered: boolean): void {
    if (!this.trailRevealed || !this.trailWord) return;
    const outcome = this.tamsel.state.answerWordgarthJourney(remembered);
    this.trailRevealed = false;
    if (outcome) this.tamsel.reward = outcome;
    this.#tick();
  }

  // The living world.

  get biome() {
    return BIOMES[this.game.selectedBiome] ?? BIOMES[0]!;
  }
  get biomeObjects(): WorldObject[] {
    return WORLD_OBJECTS.filter((w) => w.biome === this.biome.id);
  }
  awake(id: string): boolean {
    return this.game.discoveredWorldIds.includes(id);
  }
  get chosenWorld(): WorldObject {
    const objects = this.biomeObjects;
    return objects.find((w) => w.id === this.chosenWorldId) ?? objects.find((w) => this.awake(w.id)) ?? objects[0]!;
  }
  selectBiome(index: number): void {
    this.tamsel.state.selectWordgarthBiome(index);
    this.chosenWorldId = null;
  }
  get objective(): { title: string; note: string } {
    const light = this.game.worldLight;
    const sleeping = this.biomeObjects.find((w) => !this.awake(w.id));
    if (sleeping) return { title: `Awaken ${sleeping.name}`, note: `${Math.max(0, sleeping.unlockAt - light)} world light remaining` };
    const closed = BIOMES.find((b) => b.unlockAt > light);
    if (closed) return { title: `Open ${closed.name}`, note: `${closed.unlockAt - light} world light remaining` };
    return { title: 'Complete the living atlas', note: `${this.game.discoveredWorldIds.length}/120 objects awake` };
  }
  get lightPercent(): number {
    const light = this.game.worldLight;
    const next = this.biomeObjects.find((w) => !this.awake(w.id));
    return Math.min(100, (light / Math.max(1, next ? next.unlockAt : light)) * 100);
  }
  get latestWorld(): WorldObject | null {
    const id = this.game.discoveredWorldIds.at(-1);
    return WORLD_OBJECTS.find((w) => w.id === id) ?? null;
  }

  // The companion.

  lookAt(event: { clientX: number; clientY: number; currentTarget: EventTarget | null }): void {
    const box = (event.currentTarget as Element | null)?.getBoundingClientRect?.();
    if (!box || box.width === 0 || box.height === 0) return;
    this.gaze = {
      x: clamp(((event.clientX - box.left) / box.width - 0.5) * 8, -4, 4),
      y: clamp(((event.clientY - box.top) / box.height - 0.5) * 6, -3, 3),
    };
  }
  lookAway(): void {
    this.gaze = { x: 0, y: 0 };
  }
  startRename(): void {
    this.nameDraft = this.game.pet.name;
    this.editingName = true;
  }
  saveName(): void {
    const name = this.nameDraft.trim();
    if (name !== '') this.tamsel.state.renameWordgarthPet(name);
    this.nameDraft = this.game.pet.name;
    this.editingName = false;
  }
  cancelName(): void {
    this.nameDraft = this.game.pet.name;
    this.editingName = false;
  }
  get wardrobe(): Relic[] {
    const owned = new Set(this.game.discoveredArtifactIds);
    return RELICS.filter((r) => owned.has(r.id)).slice(0, WARDROBE_SIZE);
  }

  // The vault.

  get filtered(): Relic[] {
    return this.rarity === 'all' ? [...RELICS] : RELICS.filter((r) => r.rarity === this.rarity);
  }
  get pages(): number {
    return Math.max(1, Math.ceil(this.filtered.length / RELICS_PER_PAGE));
  }
  get pageRelics(): Relic[] {
    const page = clamp(this.page, 0, this.pages - 1);
    return this.filtered.slice(page * RELICS_PER_PAGE, (page + 1) * RELICS_PER_PAGE);
  }
  filter(rarity: RarityFilter): void {
    this.rarity = rarity;
    this.page = 0;
  }
  turn(step: number): void {
    this.page = clamp(this.page + step, 0, this.pages - 1);
  }
  get chosenRelic(): Relic {
    return relicOf(this.chosenRelicId) ?? relicOf(this.game.discoveredArtifactIds[0]) ?? RELICS[0]!;
  }
  showRelic(id: string): void {
    this.chosenRelicId = id;
    this.vaultSection = 'vault';
    this.room = 'vault';
  }
  get nextSilhouette(): Relic | null {
    const total = this.total;
    return RELICS.find((r) => !this.owns(r.id) && r.unlockAt > total) ?? null;
  }

  // The achievement atlas.

  metric(m: Milestone): number {
    return achievementMetric(m, this.game, this.summary);
  }
  reached(id: string): boolean {
    return this.game.claimedAchievementIds.includes(id);
  }
  pathReached(path: string): number {
    return milestonesOfPath(path).filter((m) => this.reached(m.id)).length;
  }
  get pathMilestones(): Milestone[] {
    return milestonesOfPath(this.chosenPath);
  }
  get chosenMilestone(): Milestone {
    const list = this.pathMilestones;
    return list.find((m) => m.id === this.chosenMilestoneId) ?? list.find((m) => !this.reached(m.id)) ?? list.at(-1)!;
  }
  choosePath(path: string): void {
    this.chosenPath = path;
    this.chosenMilestoneId = null;
  }
  get paths() {
    return PATHS;
  }
  get milestoneCount(): number {
    return MILESTONES.filter((m) => this.reached(m.id)).length;
  }
}
