// Ties the node area's state to the frame's area switching and sign-out.
import { SectionDirector, StateKey, type SectionManager } from '../lib/state/index.ts';
import type { DovrinGateway } from './DovrinGateway.ts';
import { DovrinState, type DovrinSnapshot } from './DovrinState.ts';
import type { NodeRegistry } from './NodeRegistry.ts';

export const DOVRIN_KEY = new StateKey('dovrin');

export class DovrinArea {
  readonly state: DovrinState;
  readonly #director = new SectionDirector();
  readonly #manager: SectionManager<DovrinSnapshot>;

  constructor(gateway: DovrinGateway, registry?: NodeRegistry) {
    this.#manager = this.#director.register<DovrinSnapshot>(DOVRIN_KEY);
    this.state = new DovrinState(gateway, registry);
  }

  get active(): boolean {
    return this.#manager.current !== null;
  }

  /** Called with the current snapshot at once, then after every change; null while stopped. */
  subscribe(fn: (snapshot: DovrinSnapshot | null) => void): () => void {
    return this.#manager.subscribe(fn);
  }

  start(): void {
    this.#manager.change(this.state);
  }

  stop(): void {
    this.#manager.change(null);
  }

  reset(): void {
    this.state.reset();
  }

  shutdown(): void {
    this.#director.shutdown();
  }
}
