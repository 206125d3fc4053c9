import { SectionDirector, StateKey, type SectionManager } from '../lib/state/index.ts';
import { AdminState, type AdminSnapshot } from './AdminState.ts';
import type { AdminApi } from './types.ts';

export const HARNWICK_KEY = new StateKey('harnwick');

/** Starts the administration state while the area is shown and stops it when it is left. */
export class AdminController {
  readonly #director = new SectionDirector();
  readonly manager: SectionManager<AdminSnapshot>;
  readonly state: AdminState;

  constructor(api: AdminApi) {
    this.manager = this.#director.register<AdminSnapshot>(HARNWICK_KEY);
    this.state = new AdminState(api);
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

  /**
   * Listeners hear every snapshot but the empty one a stop publishes, so the area keeps
   * showing the last figures after it was left or the user signed out.
   */
  subscribe(listener: (snapshot: AdminSnapshot) => void): () => void {
    return this.manager.subscribe((snapshot) => {
      if (snapshot) listener(snapshot);
    });
  }
}
