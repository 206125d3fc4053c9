import { SectionDirector, StateKey, type SectionManager } from '../../state/index.ts';
import type { ProfileGateway } from './ProfileGateway.ts';
import { ProfileState, type ProfileSnapshot } from './ProfileState.ts';

export const PROFILE_KEY = new StateKey('profile');

/** Started while the Selfa area is shown; left and reset at sign-out. */
export class ProfileController {
  readonly #director = new SectionDirector();
  readonly manager: SectionManager<ProfileSnapshot>;
  readonly state: ProfileState;

  constructor(gateway: Pick<ProfileGateway, 'load' | 'save'>) {
    this.manager = this.#director.register<ProfileSnapshot>(PROFILE_KEY);
    this.state = new ProfileState(gateway);
  }

  subscribe(listener: (snapshot: ProfileSnapshot) => void): () => void {
    return this.manager.subscribe((snapshot) => listener(snapshot ?? this.state.snapshot));
  }

  start(): void {
    this.manager.change(this.state);
  }

  stop(): void {
    this.manager.change(null);
  }

  reset(): void {
    this.state.reset();
  }

  shutdown(): void {
    this.#director.shutdown();
  }
}
