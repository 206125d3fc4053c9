import { pageStorage } from '../lib/localStore.ts';
import { SectionState } from '../lib/state/index.ts';
import { logMessage, loadLog, prependEntry, storeLog } from './activityLog.ts';
import { AlmericPlanner } from './almeric/AlmericPlanner.ts';
import { defaultAlmeric } from './almeric/records.ts';
import { CARDS_UNAVAILABLE, type TamselApi } from './gateway.ts';
import { PAGE_SIZE, PageCache, pageKey } from './pageCache.ts';
import { applyCardAnswer } from './wordgarth/answers.ts';
import { equipArtifact, evolveArtifact, renamePet, selectBiome, setPetPalette, togglePetArtifact } from './wordgarth/edits.ts';
import { answerJourney } from './wordgarth/journey.ts';
import { applyCardCount } from './wordgarth/pulse.ts';
import { newWordgarth, type LearningPulseOutcome, type WordgarthGame } from './wordgarth/record.ts';
import { loadWordgarth, saveWordgarth } from './wordgarth/storage.ts';
import { summarizeProgress } from './wordgarth/summary.ts';
import { trainedCardText } from './wordgarth/trainedCard.ts';
import type {
  AlmericDiary,
  AlmericEventInput,
  AlmericPlan,
  AlmericSnapshot,
  CardPage,
  GradeAction,
  GradeOutcome,
  StudyReply,
  TamselCard,
  TamselCardInput,
  TamselProgress,
  TamselSnapshot,
  TrainState,
} from './types.ts';

export const BOOTSTRAP_FRESHNESS_MS = 30_000;

export function defaultProgress(): TamselProgress {
  return { active: 0, due: 0, learnedToday: false, pointsHistory: [], stages: {}, todayPoints: 0 };
}

export function defaultTrain(): TrainState {
  return { active: 0, card: null, due: 0 };
}

export function defaultSnapshot(): TamselSnapshot {
  return {
    busy: null,
    wordgarth: newWordgarth(),
    cards: [],
    cardsHasMore: false,
    cardsLoaded: false,
    cardsLoading: false,
    error: null,
    logs: [],
    phase: 'idle',
    refreshing: false,
    progress: defaultProgress(),
    settings: { nativeLabel: 'russian', onboarded: false },
    almeric: defaultAlmeric(),
    themes: [],
    train: defaultTrain(),
  };
}

export interface TamselStateOptions {
  storage?: Storage;
  now?: () => number;
}

const done = Promise.resolve();


/**
 * The study tools' state. The service decides everything about cards and scheduling; this
 * keeps what the views show, a minute of dictionary pages and the per-user activity log.
 */
export class TamselState extends SectionState<TamselSnapshot> {
  readonly #gateway: TamselApi;
  readonly #storage: Storage | undefined;
  readonly #now: () => number;
  readonly #planner: AlmericPlanner;
  #owner: string | null = null;
  #entered = false;
  #generation = 0;
  #dictionaryGeneration = 0;
  #bootstrap: Promise<void> | null = null;
  #load: { key: string; promise: Promise<void> } | null = null;
  #lastRefresh = 0;
  #search = { q: '', theme: '' };
  #nextOffset = 0;
  #pages = new PageCache();
  /** A change whose reply was dropped on leaving: the next visit reloads. */
  #stale = false;

  constructor(gateway: TamselApi, options: TamselStateOptions = {}) {
    super(defaultSnapshot());
    this.#gateway = gateway;
    this.#storage = 'storage' in options ? options.storage : pageStorage();
    this.#now = options.now ?? Date.now;
    const state = this;
    this.#planner = new AlmericPlanner(
      {
        get owner() {
          return state.#owner;
        },
        get entered() {
          return state.#entered;
        },
        get almeric() {
          return state.snapshot.almeric;
        },
        patchAlmeric(patch: Partial<AlmericSnapshot>) {
          state.update((s) => ({ ...s, almeric: { ...s.almeric, ...patch } }));
        },
      },
      gateway,
    );
  }

  get owner(): string | null {
    return this.#owner;
  }

  get search(): { q: string; theme: string } {
    return { ...this.#search };
  }

  get cachedPageKeys(): string[] {
    return this.#pages.keys();
  }

  #patch(patch: Partial<TamselSnapshot>): void {
    this.update((s) => ({ ...s, ...patch }));
  }

  #current(generation: number, owner: string): boolean {
    return generation === this.#generation && this.#owner === owner;
  }

  #fail(operation: string, failure: unknown): void {
    const message = logMessage(failure, CARDS_UNAVAILABLE);
    const logs = prependEntry(this.snapshot.logs, { at: this.#now(), message, operation });
    if (this.#owner !== null) storeLog(this.#storage, this.#owner, logs);
    this.#patch({ logs, error: message });
  }

  configure(owner: string | null): void {
    if (owner === this.#owner) return;
    this.reset();
    this.#owner = owner;
    if (owner !== null) {
      this.#patch({ logs: loadLog(this.#storage, owner), wordgarth: loadWordgarth(this.#storage, owner, this.#now()) });
    }
    if (this.#entered && owner !== null) void this.refresh(false);
  }

  override enter(): void {
    this.#entered = true;
    if (this.#owner === null) return;
    if (this.#stale) void this.#refreshStale();
    else void this.refresh(false);
  }

  override exit(): void {
    this.#entered = false;
    this.#generation += 1;
    this.#dictionaryGeneration += 1;
    this.#planner.invalidate();
    this.#bootstrap = null;
    this.#load = null;
    this.update((s) => ({
      ...s,
      cardsLoading: false,
      busy: null,
      refreshing: false,
      almeric: { ...s.almeric, busy: null, refreshing: false, eventsLoading: false },
    }));
  }

  reset(): void {
    this.#generation += 1;
    this.#dictionaryGeneration += 1;
    this.#planner.invalidate();
    this.#planner.clearDayCache();
    this.#bootstrap = null;
    this.#load = null;
    this.#nextOffset = 0;
    this.#lastRefresh = 0;
    this.#search = { q: '', theme: '' };
    this.#pages.clear();
    this.#stale = false;
    this.publish(defaultSnapshot());
  }

  refresh(force = true): Promise<void> {
    if (this.snapshot.busy !== null) return done;
    if (this.#bootstrap) return this.#bootstrap;
    const owner = this.#owner;
    if (owner === null) return done;
    const phase = this.snapshot.phase;
    if (!force && phase === 'ready' && this.#now() - this.#lastRefresh < BOOTSTRAP_FRESHNESS_MS) return done;
    const generation = ++this.#generation;
    this.#patch({ error: null, phase: phase === 'ready' ? 'ready' : 'loading', refreshing: true });
    const run = (async () => {
      try {
        const reply = await this.#gateway.bootstrap();
        if (!this.#current(generation, owner)) return;
        this.#lastRefresh = this.#now();
        const s = this.snapshot;
        const progress = reply?.progress ?? s.progress;
        this.#patch({
          wordgarth: this.#stored(owner, applyCardCount(s.wordgarth, progress?.active)),
          error: null,
          phase: 'ready',
          refreshing: false,
          progress,
          settings: reply?.settings ?? s.settings,
          themes: Array.isArray(reply?.themes) ? reply.themes : s.themes,
          train: reply?.train ?? s.train,
        });
      } catch (failure) {
        if (!this.#current(generation, owner)) return;
        this.#fail('bootstrap', failure);
        this.#patch({ phase: 'ready', refreshing: false });
      }
    })();
    this.#bootstrap = run;
    void run.finally(() => {
      if (this.#bootstrap === run) this.#bootstrap = null;
    });
    return run;
  }

  searchCards(q: string, theme: string, force = false): Promise<void> {
    const search = { q: q.trim(), theme: theme.trim() };
    const s = this.snapshot;
    const same = search.q === this.#search.q && search.theme === this.#search.theme;
    if (!force && s.cardsLoaded && !s.cardsLoading && same) return done;
    if (force) this.#pages.clear();
    this.#search = search;
    this.#nextOffset = 0;
    return this.#loadPage(false);
  }

  loadMoreCards(): Promise<void> {
    const s = this.snapshot;
    if (!s.cardsHasMore || s.cardsLoading) return done;
    return this.#loadPage(true);
  }

  #loadPage(append: boolean): Promise<void> {
    const owner = this.#owner;
    if (owner === null) return done;
    const offset = append ? this.#nextOffset : 0;
    const { q, theme } = this.#search;
    const key = pageKey(q, theme, offset);
    if (this.#load && this.#load.key === key) return this.#load.promise;
    const generation = ++this.#dictionaryGeneration;
    const cached = this.#pages.take(key, this.#now());
    if (cached) {
      this.#load = null;
      this.#applyPage(cached, append, offset);
      return done;
    }
    this.#patch({ cardsLoading: true, error: null });
    const stale = () => generation !== this.#dictionaryGeneration || this.#owner !== owner;
    const promise = (async () => {
      try {
        const page = await this.#gateway.listCards({ limit: PAGE_SIZE, offset, q, theme });
        if (stale()) return;
        this.#pages.store(key, page, this.#now());
        this.#applyPage(page, append, offset);
      } catch (failure) {
        if (stale()) return;
        this.#fail('load cards', failure);
        this.#patch({ cardsLoading: false });
      }
    })();
    const load = { key, promise };
    this.#load = load;
    void promise.finally(() => {
      if (this.#load === load) this.#load = null;
    });
    return promise;
  }

  #applyPage(page: CardPage, append: boolean, offset: number): void {
    const cards = Array.isArray(page?.cards) ? page.cards : [];
    const next = page?.nextOffset;
    this.#nextOffset = typeof next === 'number' ? next : offset + cards.length;
    // A reply without nextOffset says nothing of more pages; a full page suggests there are.
    const hasMore = typeof next === 'number' ? true : next === null ? false : cards.length >= PAGE_SIZE;
    this.update((s) => ({
      ...s,
      cards: append ? [...s.cards, ...cards] : cards,
      cardsHasMore: hasMore,
      cardsLoaded: true,
      cardsLoading: false,
    }));
  }

  async #mutate(
    label: string,
    call: () => Promise<StudyReply>,
    after: (cards: TamselCard[]) => TamselCard[] = (cards) => cards,
  ): Promise<boolean> {
    if (this.snapshot.busy !== null || this.#bootstrap) return false;
    const owner = this.#owner;
    if (owner === null) return false;
    const generation = ++this.#generation;
    this.#dictionaryGeneration += 1;
    this.#load = null;
    this.#pages.clear();
    this.#patch({ busy: label, cardsLoading: false, error: null });
    try {
      const reply = await call();
      if (!this.#current(generation, owner)) {
        this.#droppedChange(owner);
        return false;
      }
      this.#lastRefresh = this.#now();
      const s = this.snapshot;
      let cards = s.cards;
      const card = reply?.card;
      if (card && typeof card === 'object') {
        const at = cards.findIndex((c) => c.id === card.id);
        cards = at >= 0 ? cards.map((c, i) => (i === at ? card : c)) : [card, ...cards];
      }
      const progress = reply?.progress ?? s.progress;
      this.#patch({
        wordgarth: this.#stored(owner, applyCardCount(s.wordgarth, progress?.active)),
        busy: null,
        error: null,
        progress,
        train: reply?.train ?? s.train,
        cards: after(cards),
      });
      return true;
    } catch (failure) {
      if (!this.#current(generation, owner)) {
        this.#droppedChange(owner);
        return false;
      }
      this.#fail(label, failure);
      this.#patch({ busy: null });
      return false;
    }
  }

  /**
   * A change reached the service but its reply was dropped by leaving the area: what the
   * page shows is older than the service. Reload now if the area is shown again already,
   * else on the next visit.
   */
  #droppedChange(owner: string): void {
    if (this.#owner !== owner) return;
    this.#stale = true;
    if (this.#entered) void this.#refreshStale();
  }

  async #refreshStale(): Promise<void> {
    // A bootstrap sent before the change landed may answer with the old data: wait it out.
    while (this.#bootstrap) await this.#bootstrap;
    if (!this.#entered || !this.#stale || this.snapshot.busy !== null) return;
    this.#stale = false;
    const reload = this.snapshot.cardsLoaded;
    void this.refresh(true);
    if (reload) void this.searchCards(this.#search.q, this.#search.theme, true);
  }

  createCard(input: TamselCardInput): Promise<boolean> {
    return this.#mutate('create card', () => this.#gateway.createCard(input));
  }

  updateCard(id: string, input: TamselCardInput): Promise<boolean> {
    return this.#mutate('update card', () => this.#gateway.updateCard(id, input));
  }

  deleteCard(id: string): Promise<boolean> {
    return this.#mutate(
      'delete card',
      () => this.#gateway.deleteCard(id),
      (cards) => cards.filter((c) => c.id !== id),
    );
  }

  async deleteCards(ids: string[]): Promise<boolean> {
    const unique = [...new Set(ids)];
    if (unique.length === 0) return false;
    const gone = new Set(unique);
    return this.#mutate(
      'delete cards',
      () => this.#gateway.deleteCards(unique),
      (cards) => cards.filter((c) => !gone.has(c.id)),
    );
  }

  async grade(id: string, action: GradeAction): Promise<GradeOutcome> {
    const label = action === 'remember' ? 'remember card' : 'forgot card';
    const shown = this.snapshot.train.card;
    const trained = shown && shown.id === id ? shown : null;
    const owner = this.#owner;
    const changed = await this.#mutate(label, () => this.#gateway.grade(id, action));
    if (!changed || trained === null || owner === null || this.#owner !== owner) return { changed, reward: null };
    const s = this.snapshot;
    const text = trainedCardText(trained);
    const { game, outcome } = applyCardAnswer(
      s.wordgarth,
      summarizeProgress(s.progress),
      { ...text, id: trained.id, stage: trained.stage },
      action,
      this.#now(),
    );
    this.#patch({ wordgarth: this.#stored(owner, game) });
    return { changed: true, reward: outcome };
  }

  // The learning area. Every change is stored for the owner at once.

  #stored(owner: string, game: WordgarthGame): WordgarthGame {
    saveWordgarth(this.#storage, owner, game);
    return game;
  }

  #persistWordgarth(change: (game: WordgarthGame) => WordgarthGame): void {
    const owner = this.#owner;
    if (owner === null) return;
    const before = this.snapshot.wordgarth;
    const game = change(before);
    if (game === before) return;
    this.#patch({ wordgarth: this.#stored(owner, game) });
  }

  answerWordgarthJourney(remembered: boolean): LearningPulseOutcome | null {
    const owner = this.#owner;
    if (owner === null) return null;
    const s = this.snapshot;
    const { game, outcome } = answerJourney(s.wordgarth, summarizeProgress(s.progress), remembered, this.#now());
    this.#patch({ wordgarth: this.#stored(owner, game) });
    return outcome;
  }

  equipWordgarthArtifact(id: string, slot: number): void {
    this.#persistWordgarth((g) => equipArtifact(g, id, slot));
  }

  evolveWordgarthArtifact(id: string): void {
    this.#persistWordgarth((g) => evolveArtifact(g, id));
  }

  selectWordgarthBiome(index: number): void {
    this.#persistWordgarth((g) => selectBiome(g, index));
  }

  renameWordgarthPet(name: string): void {
    this.#persistWordgarth((g) => renamePet(g, name));
  }

  setWordgarthPetPalette(palette: string): void {
    this.#persistWordgarth((g) => setPetPalette(g, palette));
  }

  toggleWordgarthPetArtifact(id: string): void {
    this.#persistWordgarth((g) => togglePetArtifact(g, id));
  }

  clearError(): void {
    if (this.snapshot.error !== null) this.#patch({ error: null });
  }

  clearLogs(): void {
    if (this.#owner !== null) storeLog(this.#storage, this.#owner, []);
    this.#patch({ logs: [] });
  }

  // The planner.

  refreshAlmeric(force = true): Promise<void> {
    return this.#planner.refresh(force);
  }
  loadAlmericDay(date: string, force = false): Promise<void> {
    return this.#planner.loadDay(date, force);
  }
  loadAlmericEvents(includePast = false, force = false): Promise<void> {
    return this.#planner.loadEvents(includePast, force);
  }
  saveAlmericPlans(date: string, plans: AlmericPlan[]): Promise<boolean> {
    return this.#planner.savePlans(date, plans);
  }
  saveAlmericDiary(date: string, diary: AlmericDiary): Promise<boolean> {
    return this.#planner.saveDiary(date, diary);
  }
  saveAlmericDay(date: string, day: { diary: AlmericDiary; plans: AlmericPlan[] }): Promise<boolean> {
    return this.#planner.saveDay(date, day);
  }
  createAlmericEvent(input: AlmericEventInput): Promise<boolean> {
    return this.#planner.createEvent(input);
  }
  updateAlmericEvent(id: string, input: AlmericEventInput): Promise<boolean> {
    return this.#planner.updateEvent(id, input);
  }
  deleteAlmericEvent(id: string): Promise<boolean> {
    return this.#planner.deleteEvent(id);
  }
  clearAlmericError(): void {
    if (this.snapshot.almeric.error !== null) this.update((s) => ({ ...s, almeric: { ...s.almeric, error: null } }));
  }
  invalidateAlmericRequests(): void {
    this.#planner.invalidate();
  }
  get cachedDays(): string[] {
    return this.#planner.cachedDates();
  }
}
