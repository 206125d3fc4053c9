// The files of a post being written: which kind a chosen file is, what enters the draft and
// what the user is told about the rest, and the dimensions a post's media are sent with.
import type { FeedAttachment } from '../feedPosts.ts';
import { AUDIO_PER_POST, MEDIA_PER_POST, checked_dimensions, type AttachmentKind } from '../posts.ts';

export const DRAFT_LIMIT = 5_000;
export const DEFAULT_WIDTH = 1_600;
export const DEFAULT_HEIGHT = 900;
export const AUDIO_ENDINGS = ['aac', 'flac', 'm4a', 'mp3', 'oga', 'ogg', 'opus', 'wav', 'weba'] as const;
export const TOO_MANY_FILES = 'A post can contain up to 4 images, GIFs, or videos and 5 audio files';
export const UNSUPPORTED_FILES = 'Only images, GIFs, videos, and audio files are supported';

export const DEFAULT_MIME: Record<AttachmentKind, string> = {
  audio: 'audio/mpeg',
  gif: 'image/gif',
  video: 'video/mp4',
  image: 'image/jpeg',
};

/** A file chosen for the next post; its bytes travel with it until the post is published. */
export interface DraftAttachment extends FeedAttachment {
  blob: Blob;
}

export interface ChosenFile {
  readonly name: string;
  readonly type: string;
  readonly size: number;
}

export function has_audio_ending(name: string): boolean {
  const lower = name.toLowerCase();
  return AUDIO_ENDINGS.some((ending) => lower.endsWith(`.${ending}`));
}

/** The kind a file is posted as, or null when a post cannot carry it. */
export function file_kind(type: string, name: string): AttachmentKind | null {
  const t = type.toLowerCase();
  const n = name.toLowerCase();
  if (t.startsWith('audio/') || has_audio_ending(n)) return 'audio';
  if (t === 'image/gif' || n.endsWith('.gif')) return 'gif';
  if (t.startsWith('image/')) return 'image';
  if (t.startsWith('video/')) return 'video';
  return null;
}

export function attachment_error(tooMany: boolean, unsupported: boolean): string | null {
  const parts: string[] = [];
  if (tooMany) parts.push(TOO_MANY_FILES);
  if (unsupported) parts.push(UNSUPPORTED_FILES);
  return parts.length === 0 ? null : `${parts.join('. ')}.`;
}

export interface DraftFileMaker {
  createId: () => string;
  createObjectUrl: (blob: Blob) => string;
}

/**
 * The draft attachments made from `files`, in order, with the complaint about those left out.
 * A file whose identifier or preview address cannot be made counts as unsupported.
 */
export function draft_files(
  current: readonly DraftAttachment[],
  files: readonly (Blob & ChosenFile)[],
  audioOnly: boolean,
  maker: DraftFileMaker,
): { added: DraftAttachment[]; error: string | null } {
  let media = current.filter((a) => a.kind !== 'audio').length;
  let audio = current.length - media;
  let tooMany = false;
  let unsupported = false;
  const added: DraftAttachment[] = [];
  for (const file of files) {
    const kind = file_kind(file.type ?? '', file.name ?? '');
    if (kind === null || (audioOnly && kind !== 'audio')) {
      unsupported = true;
      continue;
    }
    if (kind === 'audio' ? audio >= AUDIO_PER_POST : media >= MEDIA_PER_POST) {
      tooMany = true;
      continue;
    }
    let id: string;
    let url: string;
    try {
      id = maker.createId();
      url = maker.createObjectUrl(file);
    } catch {
      unsupported = true;
      continue;
    }
    added.push({
      blob: file,
      id,
      kind,
      mimeType: file.type || DEFAULT_MIME[kind],
      name: file.name,
      size: file.size,
      url,
      objectUrl: true,
      loadState: 'ready',
    });
    if (kind === 'audio') audio += 1;
    else media += 1;
  }
  return { added, error: attachment_error(tooMany, unsupported) };
}

/** Pictures and videos without valid dimensions go out as 1,600 × 900; audio has none. */
export function with_dimensions<T extends { kind: AttachmentKind; width?: number; height?: number }>(attachment: T): T {
  if (attachment.kind === 'audio') return attachment;
  const dims = checked_dimensions(attachment.width, attachment.height);
  return { ...attachment, width: dims?.width ?? DEFAULT_WIDTH, height: dims?.height ?? DEFAULT_HEIGHT };
}
