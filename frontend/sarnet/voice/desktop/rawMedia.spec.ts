import { describe, expect, it } from 'vitest';
import { LinearResampler, decode_frame, encode_frame, encode_i420_frame, float_to_s16le, i420_fits, s16le_to_float } from './rawMedia.ts';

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

  // Colours as the shell's encoder reads them (BT.601, studio range).
  it.each([
    { name: 'black', rgb: [0, 0, 0], yuv: [16, 128, 128] },
    { name: 'white', rgb: [255, 255, 255], yuv: [235, 128, 128] },
    { name: 'red', rgb: [230, 20, 20], yuv: [87, 97, 220] },
    { name: 'blue', rgb: [0, 0, 255], yuv: [41, 240, 110] },
  ])('writes $name as I420 planes behind the size', ({ rgb, yuv }) => {
    const rgba = Uint8Array.from({ length: 16 * 2 * 4 }, (_, i) => (i % 4 === 3 ? 255 : rgb[i % 4]!));
    const message = encode_i420_frame(16, 2, rgba);
    expect(message.byteLength).toBe(8 + 16 * 2 * 1.5);
    expect([...new Uint8Array(message, 0, 8)]).toEqual([16, 0, 0, 0, 2, 0, 0, 0]);
    const planes = new Uint8Array(message, 8);
    for (const [at, length, value] of [[0, 32, yuv[0]], [32, 8, yuv[1]], [40, 8, yuv[2]]] as const)
      for (const sample of planes.subarray(at, at + length)) expect(Math.abs(sample - value!)).toBeLessThanOrEqual(1);
  });

  it('takes chroma from each 2×2 block and luma from each pixel, reusing the buffer it is given', () => {
    // Left block white, right block black, across an 8×2 frame: the planes keep the halves apart.
    const rgba = new Uint8Array(8 * 2 * 4);
    for (let row = 0; row < 2; row += 1) for (let col = 0; col < 4; col += 1) rgba.fill(255, (row * 8 + col) * 4, (row * 8 + col) * 4 + 4);
    const buffer = new ArrayBuffer(8 + 8 * 2 * 1.5);
    const message = encode_i420_frame(8, 2, rgba, buffer);
    expect(message).toBe(buffer);
    const y = new Uint8Array(message, 8, 16);
    expect([...y]).toEqual([235, 235, 235, 235, 16, 16, 16, 16, 235, 235, 235, 235, 16, 16, 16, 16]);
    expect([...new Uint8Array(message, 24, 4)]).toEqual([128, 128, 128, 128]);
  });

  it.each([
    { width: 1280, height: 720, fits: true },
    { width: 1366, height: 768, fits: false },
    { width: 640, height: 481, fits: false },
    { width: 0, height: 480, fits: false },
  ])('sends $width×$height as I420: $fits', ({ width, height, fits }) => {
    expect(i420_fits(width, height)).toBe(fits);
  });
});
