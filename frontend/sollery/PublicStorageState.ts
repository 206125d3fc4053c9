import { failureText } from '../lib/failureText.ts';
import { SectionController, SectionState, StateKey } from '../lib/state/index.ts';
import type { PublicStorageFigures } from '../dovrin/records.ts';

export const PUBLIC_STORAGE_UNAVAILABLE = 'Public Dovrin storage is unavailable.';
/** A summary younger than this is shown again without asking the service. */
export const PUBLIC_STORAGE_FRESH_MS = 15_000;

/** The figures as the service gave them; the profile save picks its node from the candidates. */
export type PublicStorageSummary = PublicStorageFigures;

export interface PublicStorageSnapshot {
  phase: 'idle' | 'loading' | 'ready' | 'error';
  storage: PublicStorageSummary | null;
  error: string | null;
}

const IDLE: PublicStorageSnapshot = Object.freeze({ phase: 'idle', storage: null, error: null });


/** The user's allowance on the shared public pool, for the settings page. */
export class PublicStorageState extends SectionState<PublicStorageSnapshot> {
  readonly #figures: () => Promise<PublicStorageFigures>;
  readonly #now: () => number;
  #generation = 0;
  #running: Promise<void> | null = null;
  #fetchedAt = 0;

  constructor(figures: () => Promise<PublicStorageFigures>, now: () => number = Date.now) {
    super(IDLE);
    this.#figures = figures;
    this.#now = now;
  }

  override enter(): void {
    void this.refresh();
  }

  override exit(): void {
    this.#generation += 1;
    this.#running = null;
    if (this.snapshot.phase === 'loading') this.publish({ ...this.snapshot, phase: this.snapshot.storage ? 'ready' : 'idle' });
  }

  reset(): void {
    this.#generation += 1;
    this.#running = null;
    this.#fetchedAt = 0;
    this.publish(IDLE);
  }

  refresh(force = false): Promise<void> {
    if (this.#running) return this.#running;
    const { phase, storage } = this.snapshot;
    if (!force && phase === 'ready' && storage && this.#now() - this.#fetchedAt < PUBLIC_STORAGE_FRESH_MS) {
      return Promise.resolve();
    }
    const generation = ++this.#generation;
    this.publish({ ...this.snapshot, error: null, phase: 'loading' });
    const run = (async () => {
      try {
        const figures = await this.#figures();
        if (generation !== this.#generation) return;
        this.#fetchedAt = this.#now();
        this.publish({ phase: 'ready', storage: figures, error: null });
      } catch (failure) {
        if (generation !== this.#generation) return;
        this.publish({ ...this.snapshot, phase: 'error', error: failureText(failure, PUBLIC_STORAGE_UNAVAILABLE) });
      } finally {
        if (generation === this.#generation) this.#running = null;
      }
    })();
    this.#running = run;
    return run;
  }
}

export const PUBLIC_STORAGE_KEY = new StateKey('public-storage');

/** Started while the settings page is shown; reset at sign-out. */
export class PublicStorageController extends SectionController<PublicStorageSnapshot, PublicStorageState> {
  constructor(figures: () => Promise<PublicStorageFigures>) {
    super(PUBLIC_STORAGE_KEY, new PublicStorageState(figures));
  }

  reset(): void {
    this.state.reset();
  }
}
