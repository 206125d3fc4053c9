import { SectionDirector } from './SectionDirector.ts';
import type { SectionManager } from './SectionManager.ts';
import type { SectionState } from './SectionState.ts';
import type { StateKey } from './StateKey.ts';

/**
 * One area state under its own key: the frame starts it while the area is shown and stops it
 * when another is chosen. Listeners hear the state's snapshot at once and after every change,
 * also while it is stopped.
 */
export class SectionController<S, T extends SectionState<S> = SectionState<S>> {
  readonly #director = new SectionDirector();
  readonly manager: SectionManager<S>;
  readonly state: T;

  constructor(key: StateKey, state: T) {
    this.manager = this.#director.register<S>(key);
    this.state = state;
  }

  subscribe(listener: (snapshot: S) => void): () => void {
    return this.manager.subscribe((snapshot) => listener(snapshot ?? this.state.snapshot));
  }

  start(): void {
    this.manager.change(this.state);
  }

  stop(): void {
    this.manager.change(null);
  }

  shutdown(): void {
    this.#director.shutdown();
  }
}
