// The call devices and levels the user chose, as stored on this machine and handed to voice.

export interface MediaSettings {
  /** An audio input's device identifier; the empty text is the system default. */
  microphoneId: string;
  /** Percent, 0 to 200; 100 is the natural input level. */
  microphoneVolume: number;
  /** An audio output's device identifier; the empty text is the system default. */
  speakerId: string;
  /** Percent, 0 to 100. */
  speakerVolume: number;
}

export const DEFAULT_MEDIA_SETTINGS: Readonly<MediaSettings> = Object.freeze({
  microphoneId: '',
  microphoneVolume: 100,
  speakerId: '',
  speakerVolume: 100,
});

export const MAX_MICROPHONE_VOLUME = 200;
export const MAX_SPEAKER_VOLUME = 100;

/** A finite number clamped to 0..max and rounded, halves upward; anything else the default. */
export function clamp_volume(value: unknown, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.round(Math.min(max, Math.max(0, value)));
}

/** Any value to valid settings; members other than the four are dropped. */
export function normalize_media_settings(value: unknown): MediaSettings {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { ...DEFAULT_MEDIA_SETTINGS };
  const record = value as Record<string, unknown>;
  return {
    microphoneId: typeof record.microphoneId === 'string' ? record.microphoneId : '',
    microphoneVolume: clamp_volume(record.microphoneVolume, MAX_MICROPHONE_VOLUME, 100),
    speakerId: typeof record.speakerId === 'string' ? record.speakerId : '',
    speakerVolume: clamp_volume(record.speakerVolume, MAX_SPEAKER_VOLUME, 100),
  };
}

export function sameMediaSettings(a: MediaSettings, b: MediaSettings): boolean {
  return (
    a.microphoneId === b.microphoneId &&
    a.microphoneVolume === b.microphoneVolume &&
    a.speakerId === b.speakerId &&
    a.speakerVolume === b.speakerVolume
  );
}
