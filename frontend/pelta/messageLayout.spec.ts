import { describe, expect, it } from 'vitest';
import { attachmentKind, estimateHeight, groupedWith, layoutKey } from './messageLayout.ts';

const image = { mimeType: 'image/png' };
const video = { mimeType: 'video/webm' };
const pdf = { mimeType: 'application/pdf' };

describe('message height estimate', () => {
  // At width 820: bubble 518, media round(508 × 9 / 16) = 286.
  it.each([
    ['empty text, no width', '', [], null, 38],
    ['one line', 'hello', [], 820, 42],
    ['48 characters is one line', 'x'.repeat(48), [], 820, 42],
    ['49 characters is two', 'x'.repeat(49), [], 820, 62],
    ['lines stop at 12', 'x'.repeat(10_000), [], 820, 262],
    ['image before a width', '', [image], null, 318],
    ['video', '', [video], 820, 318],
    ['other file', '', [pdf], 820, 84],
    ['image on a narrow area', '', [image], 200, 180],
    ['three attachments with text', 'hi', [image, pdf, video], 820, 286 + 52 + 5 + 286 + 5 + 20 + 32],
    ['wide area caps the bubble', '', [video], 2000, Math.round((574 * 9) / 16) + 32],
  ])('%s', (_name, body, attachments, width, height) => {
    expect(estimateHeight({ message: { body, attachments }, width, remembered: null })).toBe(height);
  });

  it('a remembered height for the layout wins', () => {
    expect(estimateHeight({ message: { body: 'x', attachments: [video] }, width: 820, remembered: 77 })).toBe(77);
    expect(layoutKey(819.6, 1.25, 2)).toBe('820:1.25:2');
  });

  it.each([
    ['IMAGE/SVG+XML', 'image'],
    ['video/mp4; codecs=avc1', 'video'],
    ['audio/ogg', 'audio'],
    ['text/html', 'file'],
  ])('%s is shown as %s', (type, kind) => expect(attachmentKind(type)).toBe(kind));
});

describe('bubble grouping', () => {
  const at = (h: number, m: number, day = 16) => new Date(2026, 11, day, h, m).getTime();
  it.each([
    ['4 minutes, same sender', { senderId: 'a', createdAt: at(10, 0) }, { senderId: 'a', createdAt: at(10, 4) }, true],
    ['exactly 5 minutes', { senderId: 'a', createdAt: at(10, 0) }, { senderId: 'a', createdAt: at(10, 5) }, true],
    ['6 minutes', { senderId: 'a', createdAt: at(10, 0) }, { senderId: 'a', createdAt: at(10, 6) }, false],
    ['across midnight', { senderId: 'a', createdAt: at(23, 58, 15) }, { senderId: 'a', createdAt: at(0, 1, 16) }, false],
    ['other sender', { senderId: 'a', createdAt: at(10, 0) }, { senderId: 'b', createdAt: at(10, 1) }, false],
    ['first message', undefined, { senderId: 'a', createdAt: at(10, 0) }, false],
  ])('%s', (_name, previous, next, grouped) => expect(groupedWith(previous, next)).toBe(grouped));
});
