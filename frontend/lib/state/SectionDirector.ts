import { SectionManager } from './SectionManager.ts';
import type { SectionState } from './SectionState.ts';
import type { StateKey } from './StateKey.ts';

/** Registers one manager per key; shutting down leaves the states newest first. */
export class SectionDirector {
  #byToken = new Map<symbol, SectionManager<unknown>>();
  #order: SectionManager<unknown>[] = [];

  register<T>(key: StateKey): SectionManager<T> {
    if (this.#byToken.has(key.token)) {
      throw new Error(`A state manager for "${key.name}" is already registered.`);
    }
    const manager = new SectionManager<T>(this);
    this.#byToken.set(key.token, manager as SectionManager<unknown>);
    this.#order.push(manager as SectionManager<unknown>);
    return manager;
  }

  get<T>(key: StateKey): SectionManager<T> {
    const manager = this.#byToken.get(key.token);
    if (!manager) throw new Error(`The state manager for "${key.name}" is not registered.`);
    return manager as SectionManager<T>;
  }

  current<T>(key: StateKey): SectionState<T> | null {
    return this.get<T>(key).current;
  }

  shutdown(): void {
    for (const manager of [...this.#order].reverse()) manager.shutdown();
    this.#byToken.clear();
    this.#order = [];
  }
}
