import { logMessage } from '../activityLog.ts';
import { PLANNER_UNAVAILABLE, type TamselApi } from '../gateway.ts';
import type { AlmericDay, AlmericDiary, AlmericEvent, AlmericEventInput, AlmericPlan, AlmericSnapshot } from '../types.ts';
import { DAY_CACHE_SIZE, dayOf, sortEvents } from './records.ts';

/** What the planner needs of the state that hosts it. */
export interface PlannerHost {
  readonly owner: string | null;
  readonly entered: boolean;
  readonly almeric: AlmericSnapshot;
  patchAlmeric(patch: Partial<AlmericSnapshot>): void;
}

const done = Promise.resolve();

/**
 * The planner half of the study tools' state. Each kind of request has its own generation:
 * a reply whose generation or owner moved on is dropped without effect.
 */
export class AlmericPlanner {
  readonly #host: PlannerHost;
  readonly #gateway: TamselApi;
  #gen = { bootstrap: 0, day: 0, events: 0, saves: 0 };
  #bootstrap: Promise<void> | null = null;
  #dayLoads = new Map<string, Promise<void>>();
  #eventLoads = new Map<boolean, Promise<void>>();
  #days = new Map<string, AlmericDay>();

  constructor(host: PlannerHost, gateway: TamselApi) {
    this.#host = host;
    this.#gateway = gateway;
  }

  get #state(): AlmericSnapshot {
    return this.#host.almeric;
  }

  #patch(patch: Partial<AlmericSnapshot>): void {
    this.#host.patchAlmeric(patch);
  }

  #fail(failure: unknown): void {
    this.#patch({ error: logMessage(failure, PLANNER_UNAVAILABLE) });
  }

  /** A save whose reply was dropped while the owner stayed may have changed the service's data. */
  #dropped(owner: string): void {
    if (this.#host.owner !== owner) return;
    this.#patch({ stale: true });
    // Shown again already: reload once the bootstrap sent on the way back (if any) is over.
    if (this.#host.entered && this.#state.phase !== 'idle') void this.#refreshStale();
  }

  async #refreshStale(): Promise<void> {
    while (this.#bootstrap) await this.#bootstrap;
    if (this.#host.entered && this.#state.stale) void this.refresh(true);
  }

  invalidate(): void {
    this.#gen.bootstrap += 1;
    this.#gen.day += 1;
    this.#gen.events += 1;
    this.#gen.saves += 1;
    this.#bootstrap = null;
    this.#dayLoads.clear();
    this.#eventLoads.clear();
  }

  clearDayCache(): void {
    this.#days.clear();
  }

  cachedDates(): string[] {
    return [...this.#days.keys()];
  }

  #cache(day: AlmericDay): void {
    this.#days.delete(day.date);
    this.#days.set(day.date, day);
    while (this.#days.size > DAY_CACHE_SIZE) this.#days.delete(this.#days.keys().next().value as string);
  }

  #show(day: AlmericDay): void {
    const bootstrap = this.#state.bootstrap;
    this.#patch({
      calendar: day,
      selectedDate: day.date,
      bootstrap: bootstrap && bootstrap.today.date === day.date ? { ...bootstrap, today: day } : bootstrap,
    });
  }

  refresh(force = true): Promise<void> {
    if (this.#bootstrap) return this.#bootstrap;
    const owner = this.#host.owner;
    if (owner === null) return done;
    const state = this.#state;
    if (state.busy !== null) return done;
    if (!force && state.phase === 'ready' && !state.stale) return done;
    this.#gen.day += 1;
    this.#gen.events += 1;
    this.#dayLoads.clear();
    this.#eventLoads.clear();
    const generation = ++this.#gen.bootstrap;
    this.#patch({ error: null, phase: state.phase === 'ready' ? 'ready' : 'loading', refreshing: true, stale: false });
    const run = (async () => {
      try {
        const reply = await this.#gateway.almericBootstrap();
        if (generation !== this.#gen.bootstrap || this.#host.owner !== owner) return;
        const today = dayOf(reply?.today, '');
        if (today.date !== '') this.#cache(today);
        this.#patch({
          bootstrap: { ...reply, today, events: sortEvents(Array.isArray(reply?.events) ? reply.events : []) },
          events: sortEvents(Array.isArray(reply?.events) ? reply.events : []),
          eventsLoaded: true,
          eventsLoading: false,
          eventsIncludePast: false,
          phase: 'ready',
          refreshing: false,
          selectedDate: today.date,
        });
      } catch (failure) {
        if (generation !== this.#gen.bootstrap || this.#host.owner !== owner) return;
        this.#fail(failure);
        this.#patch({ phase: 'ready', refreshing: false });
      }
    })();
    this.#bootstrap = run;
    void run.finally(() => {
      if (this.#bootstrap === run) this.#bootstrap = null;
    });
    return run;
  }

  loadDay(date: string, force = false): Promise<void> {
    if (date === '') return done;
    if (!force) {
      const cached = this.#days.get(date);
      if (cached) {
        this.#show(cached);
        return done;
      }
    }
    const running = this.#dayLoads.get(date);
    if (running) return running;
    const owner = this.#host.owner;
    if (owner === null) return done;
    const generation = ++this.#gen.day;
    this.#patch({ error: null, selectedDate: date });
    const run = (async () => {
      try {
        const reply = await this.#gateway.almericDay(date);
        if (generation !== this.#gen.day || this.#host.owner !== owner) return;
        const day = dayOf(reply, date);
        this.#cache(day);
        this.#show(day);
      } catch (failure) {
        if (generation !== this.#gen.day || this.#host.owner !== owner) return;
        this.#fail(failure);
      }
    })();
    this.#dayLoads.set(date, run);
    void run.finally(() => {
      if (this.#dayLoads.get(date) === run) this.#dayLoads.delete(date);
    });
    return run;
  }

  async #save(label: string, call: () => Promise<AlmericDay>, date: string): Promise<boolean> {
    const owner = this.#host.owner;
    if (owner === null || this.#state.busy !== null || this.#bootstrap) return false;
    const generation = ++this.#gen.saves;
    this.#gen.bootstrap += 1;
    this.#bootstrap = null;
    this.#gen.day += 1;
    this.#dayLoads.clear();
    this.#patch({ busy: label, error: null });
    try {
      const reply = await call();
      if (generation !== this.#gen.saves || this.#host.owner !== owner) {
        this.#dropped(owner);
        return false;
      }
      const day = dayOf(reply, date);
      this.#cache(day);
      this.#show(day);
      this.#patch({ busy: null, error: null });
      return true;
    } catch (failure) {
      if (generation !== this.#gen.saves || this.#host.owner !== owner) {
        this.#dropped(owner);
        return false;
      }
      this.#fail(failure);
      this.#patch({ busy: null });
      return false;
    }
  }

  savePlans(date: string, plans: AlmericPlan[]): Promise<boolean> {
    return this.#save('save plans', () => this.#gateway.almericSavePlans(date, plans), date);
  }

  saveDiary(date: string, diary: AlmericDiary): Promise<boolean> {
    return this.#save('save diary', () => this.#gateway.almericSaveDiary(date, diary), date);
  }

  saveDay(date: string, day: { diary: AlmericDiary; plans: AlmericPlan[] }): Promise<boolean> {
    return this.#save('save day', () => this.#gateway.almericSaveDay(date, day), date);
  }

  loadEvents(includePast = false, force = false): Promise<void> {
    const state = this.#state;
    if (state.busy !== null) return done;
    if (!force && state.eventsLoaded && state.eventsIncludePast === includePast) return done;
    const running = this.#eventLoads.get(includePast);
    if (running) return running;
    const owner = this.#host.owner;
    if (owner === null) return done;
    const generation = ++this.#gen.events;
    this.#patch({ error: null, eventsLoading: true });
    const run = (async () => {
      try {
        const reply = await this.#gateway.almericListEvents(includePast);
        if (generation !== this.#gen.events || this.#host.owner !== owner) return;
        this.#patch({
          events: sortEvents(Array.isArray(reply?.events) ? reply.events : []),
          eventsIncludePast: includePast,
          eventsLoaded: true,
          eventsLoading: false,
        });
      } catch (failure) {
        if (generation !== this.#gen.events || this.#host.owner !== owner) return;
        this.#fail(failure);
        this.#patch({ eventsLoading: false });
      }
    })();
    this.#eventLoads.set(includePast, run);
    void run.finally(() => {
      if (this.#eventLoads.get(includePast) === run) this.#eventLoads.delete(includePast);
    });
    return run;
  }

  async #eventSave<T>(label: string, call: () => Promise<T>, apply: (reply: T) => AlmericEvent[]): Promise<boolean> {
    const owner = this.#host.owner;
    if (owner === null || this.#state.busy !== null || this.#bootstrap) return false;
    const generation = ++this.#gen.events;
    this.#eventLoads.clear();
    this.#gen.bootstrap += 1;
    this.#bootstrap = null;
    this.#patch({ busy: label, error: null, eventsLoading: false });
    try {
      const reply = await call();
      if (generation !== this.#gen.events || this.#host.owner !== owner) {
        this.#dropped(owner);
        return false;
      }
      this.#patch({ busy: null, error: null, events: apply(reply), eventsLoaded: true });
      return true;
    } catch (failure) {
      if (generation !== this.#gen.events || this.#host.owner !== owner) {
        this.#dropped(owner);
        return false;
      }
      this.#fail(failure);
      this.#patch({ busy: null });
      return false;
    }
  }

  createEvent(input: AlmericEventInput): Promise<boolean> {
    return this.#eventSave(
      'create event',
      () => this.#gateway.almericCreateEvent(input),
      (reply) => sortEvents([...this.#state.events, reply.event]),
    );
  }

  updateEvent(id: string, input: AlmericEventInput): Promise<boolean> {
    return this.#eventSave(
      'update event',
      () => this.#gateway.almericUpdateEvent(id, input),
      (reply) => sortEvents([...this.#state.events.filter((e) => e.id !== id), reply.event]),
    );
  }

  deleteEvent(id: string): Promise<boolean> {
    return this.#eventSave(
      'delete event',
      () => this.#gateway.almericDeleteEvent(id),
      () => this.#state.events.filter((e) => e.id !== id),
    );
  }
}
