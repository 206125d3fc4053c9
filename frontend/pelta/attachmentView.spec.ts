import { describe, expect, it } from 'vitest';
import { isMediaMessage, shownAttachment } from './attachmentView.ts';

const blob = (n: number, type = 'image/png') => new Blob([new Uint8Array(n)], { type });
const picked = (n: number) => new File([new Uint8Array(n)], 'pic.png', { type: 'image/png' });

describe('shown attachments', () => {
  it.each([
    ['downloaded image', { blob: blob(4), size: 4, mimeType: 'image/png' }, 'delivered', 'image'],
    ['still empty', { blob: blob(0), size: 4, mimeType: 'image/png' }, 'delivered', 'incomplete'],
    ['longer than declared', { blob: blob(5), size: 4, mimeType: 'image/png' }, 'delivered', 'incomplete'],
    ['picked file while sending', { blob: picked(4), size: 4, mimeType: 'image/png' }, 'sending', 'incomplete'],
    ['picked file once stored', { blob: picked(4), size: 4, mimeType: 'image/png' }, 'queued', 'image'],
    ['html page', { blob: blob(3, 'text/html'), size: 3, mimeType: 'text/html' }, 'read', 'file'],
    ['svg', { blob: blob(3), size: 3, mimeType: 'image/svg+xml' }, 'read', 'image'],
    ['empty file of size 0', { blob: blob(0), size: 0, mimeType: 'application/pdf' }, 'read', 'file'],
    ['webm', { blob: blob(3), size: 3, mimeType: 'video/webm' }, 'read', 'video'],
    ['audio', { blob: blob(3), size: 3, mimeType: 'audio/ogg' }, 'read', 'audio'],
  ] as const)('%s', (_name, attachment, status, kind) => expect(shownAttachment(attachment, status).kind).toBe(kind));

  it('marks bubbles holding an image or a video as media', () => {
    expect(isMediaMessage([{ mimeType: 'application/pdf' }, { mimeType: 'video/webm' }])).toBe(true);
    expect(isMediaMessage([{ mimeType: 'audio/ogg' }])).toBe(false);
  });
});
