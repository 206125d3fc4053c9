import { SectionDirector, StateKey, type SectionManager } from '../../state/index.ts';
import { AppearanceState, type AppearanceSnapshot } from './AppearanceState.ts';
import type { AppearanceStore } from './AppearanceStore.ts';

export const APPEARANCE_STATE_KEY = new StateKey('appearance');

export class AppearanceController {
  readonly #director = new SectionDirector();
  readonly #manager: SectionManager<AppearanceSnapshot>;
  readonly state: AppearanceState;

  constructor(store: Pick<AppearanceStore, 'load' | 'save'>) {
    this.#manager = this.#director.register<AppearanceSnapshot>(APPEARANCE_STATE_KEY);
    this.state = new AppearanceState(store);
  }

  subscribe(listener: (snapshot: AppearanceSnapshot) => void): () => void {
    return this.#manager.subscribe((snapshot) => listener(snapshot ?? this.state.snapshot));
  }

  start(): void {
    this.#manager.change(this.state);
  }

  stop(): void {
    this.#manager.change(null);
  }

  shutdown(): void {
    this.#director.shutdown();
  }
}
