import { describe, expect, it } from 'vitest';
import { byteSize, storageAmount } from './byteSize.ts';

describe('byte sizes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [15360, '15.0 KB'],
    [102400, '100 KB'],
    [1_500_000, '1.43 MB'],
    [2_500_000_000, '2.33 GB'],
    [3 * 1024 ** 3, '3.00 GB'],
    [5 * 1024 ** 5, '5120 TB'],
    [-2048, '-2.00 KB'],
  ])('%s bytes read %s', (bytes, text) => expect(byteSize(bytes)).toBe(text));
});

describe('storage amounts', () => {
  it.each([
    { bytes: 0, text: '0 B' },
    { bytes: 1023, text: '1023 B' },
    { bytes: 1024, text: '1.0 KB' },
    { bytes: 1536, text: '1.5 KB' },
    { bytes: 2048, text: '2.0 KB' },
    { bytes: 1_048_575, text: '1024.0 KB' },
    { bytes: 1_048_576, text: '1.0 MB' },
    { bytes: 536_870_912, text: '512.0 MB' },
    { bytes: 1_073_741_824, text: '1.00 GB' },
    { bytes: 3 * 1_073_741_824, text: '3.00 GB' },
    { bytes: 5 * 1024 ** 4, text: '5120.00 GB' },
  ])('$bytes → "$text"', ({ bytes, text }) => {
    expect(storageAmount(bytes)).toBe(text);
  });
});
