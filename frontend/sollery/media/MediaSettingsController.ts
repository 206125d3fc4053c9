import { SectionDirector, StateKey, type SectionManager } from '../../state/index.ts';
import { MediaSettingsState, type MediaSettingsPersistence, type MediaSettingsSnapshot } from './MediaSettingsState.ts';

export const MEDIA_SETTINGS_STATE_KEY = new StateKey('media-settings');

/** The media settings live from the frame's mount to its unmount, whichever area is shown. */
export class MediaSettingsController {
  readonly #director = new SectionDirector();
  readonly #manager: SectionManager<MediaSettingsSnapshot>;
  readonly state: MediaSettingsState;

  constructor(store: MediaSettingsPersistence) {
    this.#manager = this.#director.register<MediaSettingsSnapshot>(MEDIA_SETTINGS_STATE_KEY);
    this.state = new MediaSettingsState(store);
  }

  /** Listeners hear the current snapshot at once, then every change. */
  subscribe(listener: (snapshot: MediaSettingsSnapshot) => void): () => void {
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
