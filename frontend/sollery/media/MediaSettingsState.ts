import { SectionState } from '../../lib/state/index.ts';
import { DEFAULT_MEDIA_SETTINGS, normalize_media_settings, sameMediaSettings, type MediaSettings } from './MediaSettings.ts';

export const MEDIA_SAVE_FAILED = 'Audio and video settings could not be saved.';

export interface MediaSettingsSnapshot extends MediaSettings {
  error: string | null;
}

export interface MediaSettingsPersistence {
  load(): MediaSettings;
  save(settings: MediaSettings): Promise<void>;
}

/** The chosen call devices and levels; every change is stored, the latest save reports. */
export class MediaSettingsState extends SectionState<MediaSettingsSnapshot> {
  readonly #store: MediaSettingsPersistence;
  #saveNumber = 0;

  constructor(store: MediaSettingsPersistence) {
    super({ ...store.load(), error: null });
    this.#store = store;
  }

  setMicrophone(id: string): void {
    this.change({ microphoneId: id });
  }

  setMicrophoneVolume(volume: number): void {
    this.change({ microphoneVolume: volume });
  }

  setSpeaker(id: string): void {
    this.change({ speakerId: id });
  }

  setSpeakerVolume(volume: number): void {
    this.change({ speakerVolume: volume });
  }

  change(partial: Partial<MediaSettings>): void {
    const next = normalize_media_settings({ ...this.snapshot, ...partial });
    if (sameMediaSettings(next, this.snapshot)) return;
    this.publish({ ...next, error: null });
    void this.persist(next);
  }

  reset(): void {
    const defaults = { ...DEFAULT_MEDIA_SETTINGS };
    this.publish({ ...defaults, error: null });
    void this.persist(defaults);
  }

  async persist(settings: MediaSettings): Promise<void> {
    const number = ++this.#saveNumber;
    const { microphoneId, microphoneVolume, speakerId, speakerVolume } = settings;
    try {
      await this.#store.save({ microphoneId, microphoneVolume, speakerId, speakerVolume });
    } catch {
      if (number === this.#saveNumber) this.publish({ ...this.snapshot, error: MEDIA_SAVE_FAILED });
    }
  }
}
