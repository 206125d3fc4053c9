import { describe, expect, it } from 'vitest';
import { LinearResampler, decode_frame, encode_frame, float_to_s16le, s16le_to_float } from './rawMedia.ts';

describe('raw audio on the sockets', () => {
  it.each([
    { name: 'full scale both ways', input: [1, -1, 0], bytes: [0xff, 0x7f, 0x01, 0x80, 0, 0] },
    { name: 'clipped beyond full scale', input: [3, -7], bytes: [0xff, 0x7f, 0x01, 0x80] },
    { name: 'not-a-number as silence', input: [Number.NaN], bytes: [0, 0] },
  ])('writes little-endian 16-bit samples: $name', ({ input, bytes }) => {
    expect([...new Uint8Array(float_to_s16le(Float32Array.from(input)))]).toEqual(bytes);
  });

  it('reads samples back, leaving out an odd last byte', () => {
    const bytes = new Uint8Array([0x00, 0x40, 0x00, 0xc0, 0x7f]).buffer;
    expect([...s16le_to_float(bytes)]).toEqual([0.5, -0.5]);
  });

  it('resamples 44.1 kHz to 48 kHz across chunk edges without a seam', () => {
    const tone = (n: number, from: number) => Float32Array.from({ length: n }, (_, i) => Math.sin((2 * Math.PI * 440 * (from + i)) / 44_100));
    const resampler = new LinearResampler(44_100, 48_000);
    const out: number[] = [];
    for (let chunk = 0; chunk < 10; chunk += 1) out.push(...resampler.push(tone(441, chunk * 441)));
    // 100 ms in, 100 ms out (one sample is held back for the next chunk).
    expect(Math.abs(out.length - 4_800)).toBeLessThanOrEqual(1);
    const expected = out.map((_, i) => Math.sin((2 * Math.PI * 440 * i) / 48_000));
    const worst = Math.max(...out.map((v, i) => Math.abs(v - expected[i]!)));
    expect(worst).toBeLessThan(0.01);
  });
});

describe('raw video frames on the sockets', () => {
  it('round-trips a frame behind its little-endian size', () => {
    const pixels = Uint8Array.from({ length: 3 * 2 * 4 }, (_, i) => i);
    const message = encode_frame(3, 2, pixels);
    expect([...new Uint8Array(message, 0, 8)]).toEqual([3, 0, 0, 0, 2, 0, 0, 0]);
    const frame = decode_frame(message)!;
    expect([frame.width, frame.height, [...frame.pixels]]).toEqual([3, 2, [...pixels]]);
  });

  it.each([
    { name: 'shorter than its header', bytes: new ArrayBuffer(5) },
    { name: 'a size that does not match its pixels', bytes: encode_frame(4, 4, new Uint8Array(4 * 3 * 4)) },
    { name: 'a zero width', bytes: encode_frame(0, 4, new Uint8Array(0)) },
    { name: 'a side beyond any screen', bytes: (() => { const b = encode_frame(1, 1, new Uint8Array(4)); new DataView(b).setUint32(0, 100_000, true); return b; })() },
  ])('refuses a frame with $name', ({ bytes }) => {
    expect(decode_frame(bytes)).toBeNull();
  });
});
