// What a file becomes on the canvas: its kind, its type, its first size and, when it came
// from the clipboard without a name, its name.
import type { MediaKind } from '../../document/types.ts';

export const MEDIA_TEXTS = {
  unsupported: 'The selected media format is not supported.',
  notAdded: 'Media could not be added to the canvas.',
  sizeNotSaved: 'Media size could not be saved.',
  deferred: 'Media preview deferred',
  loading: 'Loading media',
  unavailable: 'Media unavailable',
} as const;

export const MEDIA_ACCEPT = 'image/*,video/*,audio/*';
export const MAX_MIME_LENGTH = 160;
export const MAX_NAME_LENGTH = 240;
export const UNTITLED_MEDIA = 'Untitled media';

export const MEDIA_MIN = { width: 120, height: 72 } as const;
export const MEDIA_MAX = { width: 720, height: 560 } as const;
export const AUDIO_SIZE = { width: 360, height: 76 } as const;
const MISSING_SIZE = { width: 640, height: 360 } as const;

export interface FileLike {
  readonly name: string;
  readonly type: string;
}

const IMAGE_EXTENSIONS = new Set(['avif', 'bmp', 'heic', 'heif', 'jpeg', 'jpg', 'png', 'svg', 'tif', 'tiff', 'webp']);
const VIDEO_EXTENSIONS = new Set(['3gp', 'avi', 'm4v', 'mkv', 'mov', 'mp4', 'mpeg', 'mpg', 'ogv', 'webm']);
const AUDIO_EXTENSIONS = new Set(['aac', 'flac', 'm4a', 'mp3', 'oga', 'ogg', 'opus', 'wav', 'weba', 'wma']);

const EXTENSION_TYPES: Readonly<Record<string, string>> = {
  aac: 'audio/aac',
  flac: 'audio/flac',
  gif: 'image/gif',
  m4a: 'audio/mp4',
  m4v: 'video/mp4',
  mkv: 'video/x-matroska',
  mov: 'video/quicktime',
  mp3: 'audio/mpeg',
  mp4: 'video/mp4',
  ogg: 'audio/ogg',
  oga: 'audio/ogg',
  opus: 'audio/opus',
  wav: 'audio/wav',
  webm: 'video/webm',
  weba: 'audio/webm',
};

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

/** The kind decides how the element shows; the type is judged before the extension. */
export function mediaKind(file: FileLike): MediaKind | null {
  const type = file.type.toLowerCase();
  const ext = extensionOf(file.name);
  if (type === 'image/gif' || ext === 'gif') return 'gif';
  if (type.startsWith('image/') || IMAGE_EXTENSIONS.has(ext)) return 'image';
  if (type.startsWith('video/') || VIDEO_EXTENSIONS.has(ext)) return 'video';
  if (type.startsWith('audio/') || AUDIO_EXTENSIONS.has(ext)) return 'audio';
  return null;
}

export function mediaMimeType(file: FileLike, kind: MediaKind): string {
  const own = file.type.split(';')[0].trim().toLowerCase();
  const type = own !== '' ? own : (EXTENSION_TYPES[extensionOf(file.name)] ?? `${kind}/*`);
  return type.slice(0, MAX_MIME_LENGTH);
}

export function mediaName(name: string): string {
  return name === '' ? UNTITLED_MEDIA : name.slice(0, MAX_NAME_LENGTH);
}

export interface Size {
  readonly width: number;
  readonly height: number;
}

/** A new element's size: fitted into 720 × 560, never smaller than 120 × 72. */
export function displaySize(kind: MediaKind, natural: Size | null): Size {
  if (kind === 'audio') return AUDIO_SIZE;
  const { width: w, height: h } = natural && natural.width > 0 && natural.height > 0 ? natural : MISSING_SIZE;
  const f = Math.min(MEDIA_MAX.width / w, MEDIA_MAX.height / h, 1);
  return { width: Math.max(MEDIA_MIN.width, Math.round(w * f)), height: Math.max(MEDIA_MIN.height, Math.round(h * f)) };
}

function pastedExtension(type: string): string {
  const t = type.split(';')[0].trim().toLowerCase();
  if (t === 'image/gif') return 'gif';
  for (const [prefix, fallback] of [['image/', 'png'], ['video/', 'mp4'], ['audio/', 'mp3']] as const) {
    if (t.startsWith(prefix)) {
      const sub = t.slice(prefix.length).split('+')[0];
      return sub === '' ? fallback : sub;
    }
  }
  return 'bin';
}

/** The name of a pasted file that has none; position counts from 1. */
export function pastedMediaName(type: string, now: number, position: number): string {
  return `pasted-media-${now}-${position}.${pastedExtension(type)}`;
}

/** The clipboard's files, named when they had no name, supported kinds only. */
export function clipboardMediaFiles(files: readonly File[], now: number): File[] {
  const out: File[] = [];
  files.forEach((file, i) => {
    const named = file.name === '' ? new File([file], pastedMediaName(file.type, now, i + 1), { type: file.type, lastModified: file.lastModified }) : file;
    if (mediaKind(named) !== null) out.push(named);
  });
  return out;
}

const AUDIO_TIME_MISSING = '0:00';

/** Audio position and duration as m:ss. */
export function audioTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return AUDIO_TIME_MISSING;
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}
