import { pageStorage } from '../../lib/localStore.ts';
import { DEFAULT_MEDIA_SETTINGS, normalize_media_settings, type MediaSettings } from './MediaSettings.ts';

export const MEDIA_SETTINGS_KEY = 'quorlen.media.v1';
export const LEGACY_MEDIA_SETTINGS_KEY = 'tessavine.media.v1';


/** The record's JSON text with its keys in the stored order. */
function storedText(settings: MediaSettings): string {
  const { microphoneId, microphoneVolume, speakerId, speakerVolume } = settings;
  return JSON.stringify({ microphoneId, microphoneVolume, speakerId, speakerVolume });
}

/** Keeps the call devices and levels in this machine's local storage. */
export class MediaSettingsStore {
  readonly #storage: () => Storage | undefined;

  constructor(storage: () => Storage | undefined = pageStorage) {
    this.#storage = storage;
  }

  load(): MediaSettings {
    let settings: MediaSettings;
    let storage: Storage | undefined;
    let legacy = false;
    try {
      storage = this.#storage();
      if (!storage) return { ...DEFAULT_MEDIA_SETTINGS };
      let text = storage.getItem(MEDIA_SETTINGS_KEY);
      if (text === null) {
        text = storage.getItem(LEGACY_MEDIA_SETTINGS_KEY);
        legacy = text !== null;
      }
      settings = normalize_media_settings(text === null ? null : JSON.parse(text));
    } catch {
      return { ...DEFAULT_MEDIA_SETTINGS };
    }
    if (legacy) {
      // The earlier product's key moves once, whatever it held. When the move cannot be
      // stored, the value read still stands and the earlier key stays for the next start.
      try {
        storage.setItem(MEDIA_SETTINGS_KEY, storedText(settings));
        storage.removeItem(LEGACY_MEDIA_SETTINGS_KEY);
      } catch {
        // kept for the next start
      }
    }
    return settings;
  }

  async save(settings: MediaSettings): Promise<void> {
    const storage = this.#storage();
    if (!storage) return;
    storage.setItem(MEDIA_SETTINGS_KEY, storedText(settings));
  }
}
