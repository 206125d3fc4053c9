import type { SectionDirector } from './SectionDirector.ts';
import type { SectionState } from './SectionState.ts';

export type Listener<T> = (snapshot: T | null) => void;

/** Holds the current state of one kind and tells its listeners about every new snapshot. */
export class SectionManager<T = unknown> {
  readonly director: SectionDirector;
  #listeners = new Set<Listener<T>>();
  #current: SectionState<T> | null = null;
  #published: T | null = null;
  #changing = false;

  constructor(director: SectionDirector) {
    this.director = director;
  }

  get current(): SectionState<T> | null {
    return this.#current;
  }

  get snapshot(): T | null {
    return this.#published;
  }

  change(next: SectionState<T> | null): void {
    if (next === this.#current) return;
    this.#changing = true;
    try {
      const previous = this.#current;
      if (previous) {
        previous.exit();
        previous.attach(null);
      }
      this.#current = next;
      this.#published = next ? next.snapshot : null;
      if (next) {
        next.attach(this);
        next.enter();
      }
    } finally {
      // Publishes made inside exit() or enter() were held back; one call carries the latest.
      this.#published = this.#current ? this.#current.snapshot : null;
      this.#changing = false;
      this.#notify();
    }
  }

  subscribe(listener: Listener<T>): () => void {
    this.#listeners.add(listener);
    listener(this.#published);
    return () => {
      this.#listeners.delete(listener);
    };
  }

  shutdown(): void {
    this.change(null);
  }

  /** Called by a hosted state's publish. */
  accept(state: SectionState<T>, next: T): void {
    if (state !== this.#current) return;
    if (Object.is(next, this.#published)) return;
    this.#published = next;
    if (!this.#changing) this.#notify();
  }

  #notify(): void {
    const snapshot = this.#published;
    for (const listener of [...this.#listeners]) listener(snapshot);
  }
}
