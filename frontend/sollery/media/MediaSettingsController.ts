import { SectionController, StateKey } from '../../lib/state/index.ts';
import { MediaSettingsState, type MediaSettingsPersistence, type MediaSettingsSnapshot } from './MediaSettingsState.ts';

export const MEDIA_SETTINGS_STATE_KEY = new StateKey('media-settings');

/** The media settings live from the frame's mount to its unmount, whichever area is shown. */
export class MediaSettingsController extends SectionController<MediaSettingsSnapshot, MediaSettingsState> {
  constructor(store: MediaSettingsPersistence) {
    super(MEDIA_SETTINGS_STATE_KEY, new MediaSettingsState(store));
  }
}
