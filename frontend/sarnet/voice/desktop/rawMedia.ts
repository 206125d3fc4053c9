// The raw media that crosses the loopback sockets between page and shell: audio as signed
// 16-bit little-endian mono samples at 48 kHz, video as one frame per message behind its
// width and height (each a little-endian u32). The shell takes RGBA or I420 (planes back to
// back, where the width is a multiple of 8 and the height even, so that the planes need no row
// padding); the length tells the two apart. Remote video comes encoded (`remoteVideo.ts`).

export const SOCKET_SAMPLE_RATE = 48_000;
export const FRAME_HEADER_BYTES = 8;
/** Larger than any camera or screen a call sends; a bigger header is not a frame. */
export const MAX_FRAME_SIDE = 8_192;

export function float_to_s16le(samples: Float32Array): ArrayBuffer {
  const out = new ArrayBuffer(samples.length * 2);
  const view = new DataView(out);
  for (let i = 0; i < samples.length; i += 1) {
    const s = Math.max(-1, Math.min(1, samples[i] || 0));
    view.setInt16(i * 2, Math.round(s * 32_767), true);
  }
  return out;
}

/** The samples of a message; an odd last byte is no sample and is left out. */
export function s16le_to_float(bytes: ArrayBuffer): Float32Array {
  const count = Math.floor(bytes.byteLength / 2);
  const view = new DataView(bytes, 0, count * 2);
  const out = new Float32Array(count);
  for (let i = 0; i < count; i += 1) out[i] = view.getInt16(i * 2, true) / 32_768;
  return out;
}

/**
 * Linear resampling across chunk edges, for an audio context that does not run at the
 * sockets' rate. Position is kept in input samples; -1 stands for the last sample of the
 * previous chunk.
 */
export class LinearResampler {
  readonly #step: number;
  #position = 0;
  #last = 0;

  constructor(from: number, to: number) {
    this.#step = from / to;
  }

  get identity(): boolean {
    return this.#step === 1;
  }

  push(input: Float32Array): Float32Array {
    if (this.#step === 1) return input;
    const n = input.length;
    if (n === 0) return input;
    const out: number[] = [];
    let pos = this.#position;
    while (pos < n - 1) {
      const i = Math.floor(pos);
      const frac = pos - i;
      const a = i < 0 ? this.#last : input[i]!;
      const b = input[i + 1]!;
      out.push(a + (b - a) * frac);
      pos += this.#step;
    }
    this.#position = pos - n;
    this.#last = input[n - 1]!;
    return Float32Array.from(out);
  }
}

export function encode_frame(width: number, height: number, rgba: Uint8ClampedArray | Uint8Array): ArrayBuffer {
  const out = new ArrayBuffer(FRAME_HEADER_BYTES + rgba.byteLength);
  const view = new DataView(out);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  new Uint8Array(out, FRAME_HEADER_BYTES).set(rgba);
  return out;
}

/** A frame message, or null when its header does not match its size. */
export function decode_frame(bytes: ArrayBuffer): { width: number; height: number; pixels: Uint8ClampedArray<ArrayBuffer> } | null {
  if (bytes.byteLength < FRAME_HEADER_BYTES) return null;
  const view = new DataView(bytes);
  const width = view.getUint32(0, true);
  const height = view.getUint32(4, true);
  if (width === 0 || height === 0 || width > MAX_FRAME_SIDE || height > MAX_FRAME_SIDE) return null;
  if (bytes.byteLength !== FRAME_HEADER_BYTES + width * height * 4) return null;
  return { width, height, pixels: new Uint8ClampedArray(bytes, FRAME_HEADER_BYTES) };
}

/** True where a frame of this size can cross as packed I420. */
export function i420_fits(width: number, height: number): boolean {
  return width > 0 && height > 0 && width % 8 === 0 && height % 2 === 0;
}

export function i420_frame_bytes(width: number, height: number): number {
  return FRAME_HEADER_BYTES + width * height * 1.5;
}

/**
 * A frame message in I420 (BT.601, studio range, chroma from each 2×2 block's mean) from
 * RGBA pixels (or BGRA: `order`), written into `out` when it has the size, so that one buffer
 * serves every frame. The size must fit (`i420_fits`).
 */
export function encode_i420_frame(
  width: number,
  height: number,
  rgba: Uint8ClampedArray | Uint8Array,
  out?: ArrayBuffer,
  order: 'rgba' | 'bgra' = 'rgba',
): ArrayBuffer {
  const ro = order === 'rgba' ? 0 : 2;
  const bo = 2 - ro;
  const bytes = i420_frame_bytes(width, height);
  const message = out && out.byteLength === bytes ? out : new ArrayBuffer(bytes);
  const view = new DataView(message);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  const luma = width * height;
  const y = new Uint8Array(message, FRAME_HEADER_BYTES, luma);
  const u = new Uint8Array(message, FRAME_HEADER_BYTES + luma, luma / 4);
  const v = new Uint8Array(message, FRAME_HEADER_BYTES + luma + luma / 4, luma / 4);
  const half = width / 2;
  for (let row = 0; row < height; row += 2) {
    let top = row * width * 4;
    let bottom = top + width * 4;
    let yTop = row * width;
    let yBottom = yTop + width;
    let c = (row / 2) * half;
    for (let col = 0; col < width; col += 2) {
      const r0 = rgba[top + ro]!, g0 = rgba[top + 1]!, b0 = rgba[top + bo]!;
      const r1 = rgba[top + 4 + ro]!, g1 = rgba[top + 5]!, b1 = rgba[top + 4 + bo]!;
      const r2 = rgba[bottom + ro]!, g2 = rgba[bottom + 1]!, b2 = rgba[bottom + bo]!;
      const r3 = rgba[bottom + 4 + ro]!, g3 = rgba[bottom + 5]!, b3 = rgba[bottom + 4 + bo]!;
      y[yTop] = ((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16;
      y[yTop + 1] = ((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16;
      y[yBottom] = ((66 * r2 + 129 * g2 + 25 * b2 + 128) >> 8) + 16;
      y[yBottom + 1] = ((66 * r3 + 129 * g3 + 25 * b3 + 128) >> 8) + 16;
      const r = (r0 + r1 + r2 + r3 + 2) >> 2;
      const g = (g0 + g1 + g2 + g3 + 2) >> 2;
      const b = (b0 + b1 + b2 + b3 + 2) >> 2;
      u[c] = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
      v[c] = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
      top += 8;
      bottom += 8;
      yTop += 2;
      yBottom += 2;
      c += 1;
    }
  }
  return message;
}
