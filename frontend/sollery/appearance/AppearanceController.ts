import { SectionController, StateKey } from '../../lib/state/index.ts';
import { AppearanceState, type AppearanceSnapshot } from './AppearanceState.ts';
import type { AppearanceStore } from './AppearanceStore.ts';

export const APPEARANCE_STATE_KEY = new StateKey('appearance');

export class AppearanceController extends SectionController<AppearanceSnapshot, AppearanceState> {
  constructor(store: Pick<AppearanceStore, 'load' | 'save'>) {
    super(APPEARANCE_STATE_KEY, new AppearanceState(store));
  }
}
