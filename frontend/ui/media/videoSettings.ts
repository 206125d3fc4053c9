// What the video player tells the browser about a source, and the player settings that
// every video of the page shares.
import { fieldsOf } from '../../lib/looseRecord.ts';
import { pageStorage, readJson, writeJson } from '../../lib/localStore.ts';

export const VIDEO_SETTINGS_KEY = 'quorlen.video.v1';

/** The type handed to the player, judged on the part before any ";". */
export function playerMimeType(mimeType: string | undefined): string {
  const type = (mimeType ?? 'video/mp4').split(';')[0].trim().toLowerCase();
  switch (type) {
    case 'video/webm':
    case 'video/3gp':
    case 'video/ogg':
    case 'video/avi':
    case 'video/mpeg':
      return type;
    case 'video/x-msvideo':
      return 'video/avi';
    default:
      return 'video/mp4';
  }
}

export interface VideoSettings {
  volume: number;
  muted: boolean;
}

export const DEFAULT_VIDEO_SETTINGS: VideoSettings = { volume: 1, muted: false };

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;


/** Anything unreadable falls back to the defaults; a bad value never stops a video. */
export function loadVideoSettings(storage: Storage | null | undefined = pageStorage()): VideoSettings {
  const parsed = fieldsOf(readJson(storage, VIDEO_SETTINGS_KEY)) as Partial<VideoSettings>;
  const volume = typeof parsed.volume === 'number' && parsed.volume >= 0 && parsed.volume <= 1 ? parsed.volume : DEFAULT_VIDEO_SETTINGS.volume;
  return { volume, muted: parsed.muted === true };
}

/** A full or refused storage only means the next video starts with the defaults. */
export function saveVideoSettings(settings: VideoSettings, storage: Storage | null | undefined = pageStorage()): void {
  writeJson(storage, VIDEO_SETTINGS_KEY, { volume: settings.volume, muted: settings.muted });
}
