// What the post composer and the storage picker show, worked out from the feed's snapshot:
// counts, the storage gauge, enabling, the two size formats, the meter colour, paste names.
import { scaleBytes } from '../../lib/byteSize.ts';
import type { NodeRecord, PublicStorageFigures } from '../../dovrin/records.ts';
import type { FeedSnapshot } from '../feedPosts.ts';
import { PUBLIC_TARGET } from '../storageTarget.ts';
import { DRAFT_LIMIT, has_audio_ending } from './draftFiles.ts';
import { DEFAULT_PUBLIC_LIMIT } from './publicStorage.ts';

export const EMOJI = ['🙂', '😀', '😂', '😍', '😮', '😢', '🔥', '🎉', '👍', '💡', '🌿', '✨'] as const;
export const NEAR_END = 80;
export const MEASURE_TIMEOUT_MS = 1_600;
export const SHAKE_MS = 360;
export const NO_PUBLIC_WARNING = 'No writable Public Dovrin is reachable right now.';
export const NO_NODE_WARNING = 'Start one of your private Dovrin hosts before publishing.';
export const VIDEO_ENDINGS = ['3gp', 'avi', 'm4v', 'mkv', 'mov', 'mp4', 'mpeg', 'mpg', 'ogv', 'webm'] as const;

/** A size that is no number reads as none. */
function scaled(bytes: number): ReturnType<typeof scaleBytes> {
  return scaleBytes(Number.isFinite(bytes) ? Math.max(0, bytes) : 0);
}

/** 5.00 B, 512.0 B, 1.50 KB, 1.00 GB. */
export function composer_size(bytes: number): string {
  const { amount, unit } = scaled(bytes);
  const digits = unit === 'GB' || unit === 'TB' ? 2 : amount >= 10 ? 1 : 2;
  return `${amount.toFixed(digits)} ${unit}`;
}

/** 512 B, 1.5 KB, 1.0 GB. */
export function picker_size(bytes: number): string {
  const { amount, unit } = scaled(bytes);
  return `${amount.toFixed(unit === 'B' ? 0 : 1)} ${unit}`;
}

/** Green when empty, red when full. */
export function meter_colour(percentage: number): string {
  const hue = Math.round(122 - Math.min(100, percentage) * 1.22);
  return `hsl(${hue} 58% 42%)`;
}

function extension_of(type: string): string {
  const t = type.toLowerCase();
  if (t === 'image/gif') return 'gif';
  for (const [prefix, fallback] of [['image/', 'png'], ['video/', 'mp4'], ['audio/', 'mp3']] as const) {
    if (t.startsWith(prefix)) return t.slice(prefix.length).split('+')[0] || fallback;
  }
  return 'bin';
}

/** A pasted file without a name gets one from the time, its position and its type. */
export function pasted_files(files: readonly File[], now: number): File[] {
  return files.map((file, index) =>
    file.name.trim() !== ''
      ? file
      : new File([file], `pasted-media-${now}-${index + 1}.${extension_of(file.type)}`, { type: file.type, lastModified: file.lastModified }),
  );
}

export function is_audio_file(file: { type: string; name: string }): boolean {
  return file.type.toLowerCase().startsWith('audio/') || has_audio_ending(file.name);
}

export function is_video_file(file: { type: string; name: string }): boolean {
  const name = file.name.toLowerCase();
  return file.type.toLowerCase().startsWith('video/') || VIDEO_ENDINGS.some((e) => name.endsWith(`.${e}`));
}

const amount = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function public_usable(figures: PublicStorageFigures | null): boolean {
  return figures !== null && Array.isArray(figures.nodeCandidates) && figures.nodeCandidates.length > 0;
}

/** Whether the storage target can take a post: a public candidate, or one of the user's nodes. */
export function can_write_post(s: Pick<FeedSnapshot, 'selectedNodeId' | 'publicStorage' | 'nodes'>): boolean {
  return s.selectedNodeId === PUBLIC_TARGET ? public_usable(s.publicStorage) : s.nodes.some((n) => n.id === s.selectedNodeId);
}

export interface ComposerFacts {
  mediaCount: number;
  audioCount: number;
  counts: string;
  charactersLeft: number;
  nearEnd: boolean;
  storageName: string;
  usage: string;
  fill: number;
  warning: string | null;
  storageDisabled: boolean;
  submitDisabled: boolean;
  submitText: string;
  uploadPercent: number;
}

export function composer_facts(s: FeedSnapshot, quoting: boolean): ComposerFacts {
  const audioCount = s.draftAttachments.filter((a) => a.kind === 'audio').length;
  const mediaCount = s.draftAttachments.length - audioCount;
  const isPublic = s.selectedNodeId === PUBLIC_TARGET;
  const node = isPublic ? undefined : s.nodes.find((n) => n.id === s.selectedNodeId);
  const usable = isPublic ? public_usable(s.publicStorage) : node !== undefined && node.online && node.policy?.allowUploads === true;
  const limit = isPublic
    ? typeof s.publicStorage?.limitBytes === 'number' ? s.publicStorage.limitBytes : DEFAULT_PUBLIC_LIMIT
    : amount(node?.spaces?.private?.quotaBytes);
  const used = isPublic ? amount(s.publicStorage?.usedBytes) + amount(s.publicStorage?.reservedBytes) : amount(node?.spaces?.private?.usedBytes);
  let warning: string | null = null;
  if (!s.isLoading) {
    if (isPublic && !usable) warning = NO_PUBLIC_WARNING;
    else if (!isPublic && !node) warning = NO_NODE_WARNING;
  }
  const charactersLeft = DRAFT_LIMIT - s.draft.length;
  const progress = s.uploadProgress;
  return {
    mediaCount,
    audioCount,
    counts: `${mediaCount}/4 media · ${audioCount}/5 audio`,
    charactersLeft,
    nearEnd: charactersLeft < NEAR_END,
    storageName: isPublic ? 'Public Dovrin' : node?.deviceName || 'Dovrin unavailable',
    usage: limit === 0 ? 'Storage unavailable' : `${composer_size(used)} of ${composer_size(limit)}`,
    fill: Math.min(100, (used / Math.max(1, limit)) * 100),
    warning,
    storageDisabled: s.isPublishing || (s.isLoading && s.publicStorage === null),
    submitDisabled: s.isPublishing || !usable || (s.draft.trim() === '' && s.draftAttachments.length === 0 && !quoting),
    submitText: progress ? 'Uploading…' : s.isPublishing ? 'Saving…' : quoting ? 'Quote' : 'Post',
    uploadPercent: progress ? Math.min(100, Math.round((progress.uploadedBytes / Math.max(1, progress.totalBytes)) * 100)) : 0,
  };
}

export interface PickerRow {
  id: string;
  title: string;
  detail: string;
  label: string;
  usable: boolean;
  limit: number;
  used: number;
}

export function picker_rows(nodes: readonly NodeRecord[], publicId: string, figures: PublicStorageFigures | null): PickerRow[] {
  const rows: PickerRow[] = [
    {
      id: publicId,
      title: 'Public Dovrin',
      detail: 'Shared 1 GB reserve',
      label: 'Public Dovrin, shared 1 GB reserve',
      usable: public_usable(figures),
      limit: typeof figures?.limitBytes === 'number' ? figures.limitBytes : DEFAULT_PUBLIC_LIMIT,
      used: amount(figures?.usedBytes) + amount(figures?.reservedBytes),
    },
  ];
  for (const node of nodes) {
    const quota = amount(node.spaces?.private?.quotaBytes);
    if (quota <= 0) continue;
    const used = amount(node.spaces?.private?.usedBytes);
    const detail = node.online ? 'Private Dovrin' : 'Offline';
    rows.push({
      id: node.id,
      title: node.deviceName,
      detail,
      label: `${node.deviceName}, ${detail}`,
      usable: node.online && node.policy?.allowUploads === true && used < quota,
      limit: node.spaces?.private?.quotaBytes === undefined ? 1 : quota,
      used,
    });
  }
  return rows;
}

export function meter_percentage(row: Pick<PickerRow, 'used' | 'limit'>): number {
  return Math.max(0, Math.min(100, (row.used / Math.max(1, row.limit)) * 100));
}
