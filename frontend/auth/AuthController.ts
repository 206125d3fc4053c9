import { SectionDirector, StateKey, type SectionManager } from '../lib/state/index.ts';
import { AuthState } from './AuthState.ts';
import type { AuthGateway, AuthSnapshot } from './types.ts';

export const AUTH_KEY = new StateKey('authentication');

export class AuthController {
  readonly #director = new SectionDirector();
  readonly #manager: SectionManager<AuthSnapshot>;
  readonly state: AuthState;

  constructor(gateway: AuthGateway) {
    this.#manager = this.#director.register<AuthSnapshot>(AUTH_KEY);
    this.state = new AuthState(gateway);
  }

  get snapshot(): AuthSnapshot {
    return this.state.snapshot;
  }

  /** Listeners hear the current snapshot at once, then every change. */
  subscribe(listener: (snapshot: AuthSnapshot) => void): () => void {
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
