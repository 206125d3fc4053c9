// Code that the page fetches the first time it is needed: one loader per part, a shared
// promise while it is under way, and a failure the user can retry (a desktop install with
// assets missing, a browser that lost its connection to the page's server).

import type { ChunkStatus, LazyPart } from '../../lib/state/lazyPart.ts';

export type { ChunkStatus };

type Loaders = Record<string, () => Promise<unknown>>;
type Loaded<L extends Loaders> = { [K in keyof L]: Awaited<ReturnType<L[K]>> };

/** Runs `work` when the page is idle; a zero-delay timer where idle callbacks are missing (WebKitGTK). */
export type IdleScheduler = (work: () => void) => void;

export const whenIdle: IdleScheduler = (work) => {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => work(), { timeout: 2_000 });
  else setTimeout(work, 0);
};

export class ChunkLoader<L extends Loaders> {
  readonly #loaders: L;
  readonly #scheduler: IdleScheduler;
  #status = $state<Record<string, ChunkStatus>>({});
  #loaded = $state.raw<Partial<Loaded<L>>>({});
  readonly #pending = new Map<keyof L, Promise<void>>();
  #prefetching = false;

  constructor(loaders: L, scheduler: IdleScheduler = whenIdle) {
    this.#loaders = loaders;
    this.#scheduler = scheduler;
  }

  status(key: keyof L): ChunkStatus {
    return this.#status[key as string] ?? 'idle';
  }

  /** The part's export once it has arrived, else null. */
  get<K extends keyof L>(key: K): Loaded<L>[K] | null {
    return (this.#loaded[key] as Loaded<L>[K] | undefined) ?? null;
  }

  /** One part as an area sees it: its status and export, read live, and its load. */
  part<K extends keyof L>(key: K): LazyPart<Loaded<L>[K]> {
    const loader = this;
    return {
      get status() {
        return loader.status(key);
      },
      get value() {
        return loader.get(key);
      },
      load: () => loader.load(key),
    };
  }

  /** Fetches the part the user asked for; a failure is shown and waits for `load` again. */
  load(key: keyof L): Promise<void> {
    return this.#fetch(key, true);
  }

  /**
   * Fetches every part not yet here, one at a time in idle moments, so that the first open
   * finds its code waiting. A part that fails here stays as it was: the first open tries
   * again and shows its own failure.
   */
  prefetch(): void {
    if (this.#prefetching) return;
    this.#prefetching = true;
    const keys = (Object.keys(this.#loaders) as (keyof L)[]).filter((key) => this.status(key) === 'idle');
    const next = () => {
      const key = keys.shift();
      if (key === undefined) {
        this.#prefetching = false;
        return;
      }
      void this.#fetch(key, false).finally(() => this.#scheduler(next));
    };
    this.#scheduler(next);
  }

  #fetch(key: keyof L, shown: boolean): Promise<void> {
    if (this.status(key) === 'ready') return Promise.resolve();
    const pending = this.#pending.get(key);
    if (pending) {
      // A prefetch under way becomes the user's load, so its failure is shown.
      if (shown) this.#status[key as string] = 'loading';
      return pending;
    }
    const name = key as string;
    if (shown) this.#status[name] = 'loading';
    const promise = this.#loaders[key]()
      .then((value) => {
        this.#loaded = { ...this.#loaded, [key]: value };
        this.#status[name] = 'ready';
      })
      .catch(() => {
        // Only a load the user is waiting for shows a failure; an idle prefetch leaves no mark.
        if (this.#status[name] === 'loading') this.#status[name] = 'failed';
      })
      .finally(() => this.#pending.delete(key));
    this.#pending.set(key, promise);
    return promise;
  }
}
