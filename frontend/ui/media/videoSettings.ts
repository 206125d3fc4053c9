// What the video player tells the browser about a source, and the player settings that
// every video of the page shares.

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

function pageStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Anything unreadable falls back to the defaults; a bad value never stops a video. */
export function loadVideoSettings(storage: Storage | null = pageStorage()): VideoSettings {
  try {
    const raw = storage?.getItem(VIDEO_SETTINGS_KEY);
    if (!raw) return { ...DEFAULT_VIDEO_SETTINGS };
    const parsed = JSON.parse(raw) as Partial<VideoSettings>;
    const volume = typeof parsed.volume === 'number' && parsed.volume >= 0 && parsed.volume <= 1 ? parsed.volume : DEFAULT_VIDEO_SETTINGS.volume;
    return { volume, muted: parsed.muted === true };
  } catch {
    return { ...DEFAULT_VIDEO_SETTINGS };
  }
}

export function saveVideoSettings(settings: VideoSettings, storage: Storage | null = pageStorage()): void {
  try {
    storage?.setItem(VIDEO_SETTINGS_KEY, JSON.stringify({ volume: settings.volume, muted: settings.muted }));
  } catch {
    // A full or refused storage only means the next video starts with the defaults.
  }
}
