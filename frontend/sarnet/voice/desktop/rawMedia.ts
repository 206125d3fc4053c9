// The raw media that crosses the loopback sockets between page and shell: audio as signed
// 16-bit little-endian mono samples at 48 kHz, video as one RGBA frame per message behind
// its width and height (each a little-endian u32).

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
