import { SectionDirector, StateKey, type SectionManager } from '../lib/state/index.ts';
import { DayDrafts } from './almeric/dayDrafts.ts';
import type { TamselApi } from './gateway.ts';
import { TamselState, type TamselStateOptions } from './TamselState.ts';
import type { TamselSnapshot } from './types.ts';

export const TAMSEL_SECTION = 'tamsel';

/** Owns the study tools' state under its own director; the frame starts it while the area shows. */
export class TamselController {
  readonly #director = new SectionDirector();
  readonly manager: SectionManager<TamselSnapshot>;
  readonly state: TamselState;
  /** Unsaved planner edits outlive the area's views (a tool switch, another area) but not the user. */
  readonly drafts = new DayDrafts();

  constructor(gateway: TamselApi, options: TamselStateOptions = {}) {
    this.manager = this.#director.register<TamselSnapshot>(new StateKey(TAMSEL_SECTION));
    this.state = new TamselState(gateway, options);
  }

  get active(): boolean {
    return this.manager.current !== null;
  }

  configure(owner: string | null): void {
    if (owner !== this.state.owner) this.drafts.clear();
    this.state.configure(owner);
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
