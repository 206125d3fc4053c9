// Message heights before a row is measured, and which neighbouring bubbles join.
import type { Attachment, PeltaMessage } from './types.ts';

export const GROUP_WINDOW_MS = 300_000;

export function layoutKey(width: number, textScale: number, pixelRatio: number): string {
  return `${Math.round(width)}:${textScale}:${pixelRatio}`;
}

export type AttachmentKind = 'image' | 'video' | 'audio' | 'file';

export function attachmentKind(mimeType: string): AttachmentKind {
  const type = mimeType.split(';')[0].trim().toLowerCase();
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('video/')) return 'video';
  if (type.startsWith('audio/')) return 'audio';
  return 'file';
}

export interface EstimateInput {
  message: Pick<PeltaMessage, 'body'> & { attachments: readonly Pick<Attachment, 'mimeType'>[] };
  /** The message area's width; null before it has one. */
  width: number | null;
  remembered: number | null;
}

export function estimateHeight({ message, width, remembered }: EstimateInput): number {
  if (remembered !== null && remembered > 0) return remembered;
  const w = width === null ? 820 : Math.max(320, width);
  const bubble = Math.min(584, Math.max(220, 0.7 * (w - 80)));
  const media = Math.max(148, Math.round(((bubble - 10) * 9) / 16));
  let attachments = 0;
  message.attachments.forEach((a, index) => {
    const kind = attachmentKind(a.mimeType);
    attachments += kind === 'video' ? media : kind === 'image' ? Math.min(380, media) : 52;
    if (index > 0) attachments += 5;
  });
  const text = message.body.length === 0 ? 0 : 20 * Math.min(12, Math.max(1, Math.ceil(message.body.length / 48)));
  const chrome = message.attachments.length > 0 ? 32 : 22;
  return Math.max(38, attachments + text + chrome);
}

export const EMPTY_ROW_HEIGHT = 52;

function sameCalendarDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** Whether `next` joins the bubble of `previous`. */
export function groupedWith(
  previous: Pick<PeltaMessage, 'senderId' | 'createdAt'> | undefined,
  next: Pick<PeltaMessage, 'senderId' | 'createdAt'>,
): boolean {
  if (!previous) return false;
  return (
    previous.senderId === next.senderId &&
    sameCalendarDay(previous.createdAt, next.createdAt) &&
    Math.abs(next.createdAt - previous.createdAt) <= GROUP_WINDOW_MS
  );
}
