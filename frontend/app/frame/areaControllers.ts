import type { MediaSettings } from '../../sollery/media/MediaSettings.ts';
import { SectionDirector, SectionState, StateKey, type SectionManager } from '../../lib/state/index.ts';
import type { AreaController, ResettableController, UserScopedController } from '../../lib/state/areaController.ts';

export type { AreaController, ResettableController, UserScopedController };

/** Workspace library, canvas and feed: started once per sign-in, the feed only while shown. */
export interface WorkspaceAppController extends AreaController {
  startStrell(): void;
  stopStrell(): void;
  configureCacheOwner(userId: string | null): void;
  /** Resolves when the open workspace has no write queued or running (sign-out waits for it). */
  settleWorkspaceWrites(): Promise<void>;
}

/** The voice part: it takes every change of the call devices and levels. */
export interface MediaConsumer {
  configureMedia(settings: MediaSettings): void;
}

/** The media settings: started at mount, heard by the voice part. */
export interface MediaSettingsSource extends AreaController {
  subscribe(listener: (settings: MediaSettings) => void): () => void;
}

export interface AreaSnapshot {
  area: string;
  userId: string | null;
}

/**
 * The controller of an area whose views are not built yet: one director with one manager,
 * so the frame starts, stops and resets it exactly as it will the real one.
 */
export class IdleAreaController implements UserScopedController, ResettableController {
  readonly #director = new SectionDirector();
  readonly #manager: SectionManager<AreaSnapshot>;
  readonly #state: SectionState<AreaSnapshot>;

  constructor(area: string) {
    this.#manager = this.#director.register<AreaSnapshot>(new StateKey(area));
    this.#state = new SectionState<AreaSnapshot>({ area, userId: null });
  }

  get active(): boolean {
    return this.#manager.current !== null;
  }

  get userId(): string | null {
    return this.#state.snapshot.userId;
  }

  configure(userId: string | null): void {
    this.#state.update((s) => (s.userId === userId ? s : { ...s, userId }));
  }

  start(): void {
    this.#manager.change(this.#state);
  }

  stop(): void {
    this.#manager.change(null);
  }

  reset(): void {
    this.configure(null);
  }

  shutdown(): void {
    this.#director.shutdown();
  }
}

/** The spaces area until its own controller exists: it takes the media settings and drops them. */
export class IdleSarnetController extends IdleAreaController implements MediaConsumer {
  constructor() {
    super('sarnet');
  }

  configureMedia(_settings: MediaSettings): void {}
}

/**
 * The workspace library, canvas and feed until their code has arrived after sign-in: it keeps
 * what the frame asked of it, so the real controller can take over the same situation.
 */
export class IdleAppController implements WorkspaceAppController {
  #started = false;
  #feedActive = false;
  #cacheOwner: string | null = null;

  get started(): boolean {
    return this.#started;
  }

  get feedActive(): boolean {
    return this.#feedActive;
  }

  get feedOwner(): string | null {
    return this.#cacheOwner;
  }

  start(): void {
    this.#started = true;
  }

  startStrell(): void {
    if (this.#started) this.#feedActive = true;
  }

  stopStrell(): void {
    this.#feedActive = false;
  }

  configureCacheOwner(userId: string | null): void {
    this.#cacheOwner = userId;
  }

  settleWorkspaceWrites(): Promise<void> {
    return Promise.resolve();
  }

  stop(): void {
    this.#feedActive = false;
    this.#started = false;
  }

  shutdown(): void {
    this.stop();
  }
}
