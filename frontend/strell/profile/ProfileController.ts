import { SectionController, StateKey } from '../../lib/state/index.ts';
import type { ProfileGateway } from './ProfileGateway.ts';
import { ProfileState, type ProfileSnapshot } from './ProfileState.ts';

export const PROFILE_KEY = new StateKey('profile');

/** Started while the Selfa area is shown; left and reset at sign-out. */
export class ProfileController extends SectionController<ProfileSnapshot, ProfileState> {
  constructor(gateway: Pick<ProfileGateway, 'load' | 'save'>) {
    super(PROFILE_KEY, new ProfileState(gateway));
  }

  reset(): void {
    this.state.reset();
  }
}
