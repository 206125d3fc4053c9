import { describe, expect, it } from 'vitest';
import { encode_i420_frame } from './rawMedia.ts';
import { type FrameSource, frame_readable, frame_to_i420 } from './videoFrames.ts';

// A frame whose planes are numbered so that every byte shows where it came from.
function fakeFrame(format: string | null, width: number, height: number, planes?: number[]): FrameSource & { copies: number } {
  const bytes = planes ?? Array.from({ length: width * height * (format?.includes('R') ? 4 : 1.5) }, (_, i) => i % 251);
  return {
    format,
    visibleRect: { width, height },
    copies: 0,
    copyTo(destination: Uint8Array) {
      this.copies += 1;
      if (destination.byteLength < bytes.length) return Promise.reject(new RangeError('too small'));
      destination.set(bytes);
      return Promise.resolve([]);
    },
  };
}

describe('camera frames copied out as I420', () => {
  it.each([
    { name: 'I420', format: 'I420', width: 16, height: 4, readable: true },
    { name: 'NV12', format: 'NV12', width: 16, height: 4, readable: true },
    { name: 'BGRA', format: 'BGRA', width: 16, height: 4, readable: true },
    { name: 'RGBX', format: 'RGBX', width: 16, height: 4, readable: true },
    { name: 'a format it does not know (the canvas reads it)', format: 'I444', width: 16, height: 4, readable: false },
    { name: 'no known format', format: null, width: 16, height: 4, readable: false },
    { name: 'a width I420 cannot pack', format: 'I420', width: 10, height: 4, readable: false },
    { name: 'an odd height', format: 'NV12', width: 16, height: 3, readable: false },
  ])('reads $name: $readable', ({ format, width, height, readable }) => {
    expect(frame_readable(fakeFrame(format, width, height))).toBe(readable);
  });

  it('sends an I420 frame behind its size as it is', async () => {
    const frame = fakeFrame('I420', 8, 2);
    const { message } = await frame_to_i420(frame);
    expect([...new Uint8Array(message, 0, 8)]).toEqual([8, 0, 0, 0, 2, 0, 0, 0]);
    expect([...new Uint8Array(message, 8)]).toEqual(Array.from({ length: 24 }, (_, i) => i));
  });

  it.each([
    { format: 'RGBA', swap: false },
    { format: 'BGRX', swap: true },
  ])('converts $format pixels as the canvas road converts the same colours', async ({ format, swap }) => {
    // Saturated and mixed colours in every 2×2 block, so that a swapped red and blue shows.
    const rgba = Array.from({ length: 8 * 2 * 4 }, (_, i) => [255, 30, 0, 255, 10, 200, 90, 255][i % 8]! ^ (i * 7) % 64);
    const given = swap ? rgba.map((_, i) => rgba[i - (i % 4) + [2, 1, 0, 3][i % 4]!]!) : rgba;
    const { message } = await frame_to_i420(fakeFrame(format, 8, 2, given));
    expect([...new Uint8Array(message)]).toEqual([...new Uint8Array(encode_i420_frame(8, 2, Uint8Array.from(rgba)))]);
  });

  it('splits NV12 chroma into the U and V planes, reusing the buffers it was given', async () => {
    // 8×2: 16 luma bytes, then 4 chroma pairs (U, V).
    const luma = Array.from({ length: 16 }, (_, i) => i);
    const chroma = [100, 200, 101, 201, 102, 202, 103, 203];
    const first = await frame_to_i420(fakeFrame('NV12', 8, 2, [...luma, ...chroma]));
    expect([...new Uint8Array(first.message, 8)]).toEqual([...luma, 100, 101, 102, 103, 200, 201, 202, 203]);
    const second = await frame_to_i420(fakeFrame('NV12', 8, 2, [...luma, ...chroma]), first.message, first.scratch);
    expect(second.message).toBe(first.message);
    expect(second.scratch).toBe(first.scratch);
  });
});
