import type { StateKey } from './StateKey.ts';
import type { SectionManager } from './SectionManager.ts';

/**
 * Base of every area state: holds one immutable snapshot and tells its hosting manager
 * when it changes. Subclasses replace the snapshot only through `publish`.
 */
export class SectionState<T = unknown> {
  #snapshot: T;
  #host: SectionManager<T> | null = null;

  constructor(initial: T) {
    this.#snapshot = initial;
  }

  get snapshot(): T {
    return this.#snapshot;
  }

  get host(): SectionManager<T> | null {
    return this.#host;
  }

  enter(): void {}

  exit(): void {}

  publish(next: T): void {
    if (Object.is(next, this.#snapshot)) return;
    this.#snapshot = next;
    this.#host?.accept(this, next);
  }

  update(fn: (snapshot: T) => T): void {
    this.publish(fn(this.#snapshot));
  }

  requireHost(): SectionManager<T> {
    if (!this.#host) throw new Error('The state is not active in a state manager.');
    return this.#host;
  }

  manager<U>(key: StateKey): SectionManager<U> {
    return this.requireHost().director.get<U>(key);
  }

  current<U>(key: StateKey): SectionState<U> | null {
    return this.manager<U>(key).current;
  }

  /** Only a manager calls this, when it makes the state current or leaves it. */
  attach(host: SectionManager<T> | null): void {
    this.#host = host;
  }
}
