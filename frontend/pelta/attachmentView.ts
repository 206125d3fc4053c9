// How one attachment of a message is shown.
import { attachmentKind, type AttachmentKind } from './messageLayout.ts';
import type { Attachment, MessageStatus } from './types.ts';

/**
 * Only stored or downloaded contents count as complete. A file the user picked becomes
 * complete once its message has been stored (it left "sending"), so one's own sent images
 * show at once rather than waiting for a reopening.
 */
export function attachmentComplete(attachment: Pick<Attachment, 'blob' | 'size'>, status: MessageStatus): boolean {
  if (attachment.blob.size !== attachment.size) return false;
  const picked = typeof File !== 'undefined' && attachment.blob instanceof File;
  return !picked || status !== 'sending';
}

export type ShownAttachment = { kind: 'incomplete' } | { kind: AttachmentKind };

export function shownAttachment(attachment: Pick<Attachment, 'blob' | 'size' | 'mimeType'>, status: MessageStatus): ShownAttachment {
  if (!attachmentComplete(attachment, status)) return { kind: 'incomplete' };
  return { kind: attachmentKind(attachment.mimeType) };
}

export function isMediaMessage(attachments: readonly Pick<Attachment, 'mimeType'>[]): boolean {
  return attachments.some((a) => {
    const kind = attachmentKind(a.mimeType);
    return kind === 'image' || kind === 'video';
  });
}
