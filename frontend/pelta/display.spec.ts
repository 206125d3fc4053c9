import { describe, expect, it } from 'vitest';
import { avatarText, formatSize, previewLine, shortTime, statusMark } from './display.ts';

describe('display texts', () => {
  it.each([
    ['bea', 'BE'],
    ['x', 'X'],
    ['ölaf', 'ÖL'],
    ['😀zoe', '😀Z'],
  ])('avatar of %s is %s', (name, text) => expect(avatarText(name)).toBe(text));

  it('shows the clock for today and day and month otherwise', () => {
    const now = new Date(2026, 11, 16, 15, 0).getTime();
    expect(shortTime(new Date(2026, 11, 16, 9, 5).getTime(), now)).toBe('09:05');
    expect(shortTime(new Date(2026, 11, 15, 23, 59).getTime(), now)).toBe('15 Dec');
    expect(shortTime(new Date(2025, 1, 3, 12, 0).getTime(), now)).toBe('3 Feb');
  });

  it.each([
    [0, false, '0 B'],
    [1023, false, '1023 B'],
    [1024, false, '1.0 KB'],
    [1536, false, '1.5 KB'],
    [1_048_576, false, '1.0 MB'],
    [1_073_741_824, false, '1.0 GB'],
    [2 * 1024 ** 4, false, '2048.0 GB'],
    [2 * 1024 ** 4, true, '2.0 TB'],
    [-5, false, '0 B'],
    [Number.NaN, false, '0 B'],
  ])('size %d (TB %s) is %s', (bytes, tb, text) => expect(formatSize(bytes, tb)).toBe(text));

  it.each([
    ['sending', '…', 'Sending'],
    ['queued', '○', 'Stored on your Dovrin'],
    ['delivered', '✓', 'Delivered to the recipient device'],
    ['read', '✓✓', 'Read'],
    ['failed', '!', 'Could not send'],
  ] as const)('status %s shows %s', (status, mark, tooltip) => expect(statusMark(status)).toEqual({ mark, tooltip }));

  it('puts "You: " before own previews only', () => {
    expect(previewLine({ mine: true, preview: 'hi' })).toBe('You: hi');
    expect(previewLine({ mine: false, preview: 'hi' })).toBe('hi');
    expect(previewLine(null)).toBe('');
  });
});
