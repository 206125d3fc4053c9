// A camera frame read through WebCodecs into the I420 message the shell takes: the frame's
// own pixels copied out, with no canvas to draw into and read back (a 1280×720 camera frame:
// 1.7 ms copied out of a frame, 29 ms through a canvas, on the page's thread; see the README).
// Planar frames need no colour conversion; this web view's camera frames are BGRA.
import { FRAME_HEADER_BYTES, encode_i420_frame, i420_fits, i420_frame_bytes } from './rawMedia.ts';

const PACKED: Record<string, 'rgba' | 'bgra'> = { RGBA: 'rgba', RGBX: 'rgba', BGRA: 'bgra', BGRX: 'bgra' };

/** What the page needs of a frame: the WebCodecs `VideoFrame` surface it reads. */
export interface FrameSource {
  readonly format: string | null;
  readonly visibleRect: { width: number; height: number } | null;
  copyTo(destination: Uint8Array, options?: { rect?: { x: number; y: number; width: number; height: number } }): Promise<unknown>;
}

/** The pixel formats read here; any other is left to the canvas. */
export function frame_readable(frame: FrameSource): boolean {
  const rect = frame.visibleRect;
  const known = frame.format === 'I420' || frame.format === 'NV12' || (frame.format !== null && frame.format in PACKED);
  return known && !!rect && i420_fits(rect.width, rect.height);
}

/**
 * The frame as an I420 message (`out` and `scratch` reused when they have the size). NV12's
 * interleaved chroma is split into the two planes I420 packs back to back; packed RGB is
 * converted. Only for `frame_readable` frames.
 */
export async function frame_to_i420(frame: FrameSource, out?: ArrayBuffer, scratch?: Uint8Array): Promise<{ message: ArrayBuffer; scratch?: Uint8Array }> {
  const { width, height } = frame.visibleRect!;
  const packed = frame.format ? PACKED[frame.format] : undefined;
  if (packed) {
    const pixels = scratch && scratch.byteLength === width * height * 4 ? scratch : new Uint8Array(width * height * 4);
    await frame.copyTo(pixels);
    return { message: encode_i420_frame(width, height, pixels, out, packed), scratch: pixels };
  }
  const bytes = i420_frame_bytes(width, height);
  const message = out && out.byteLength === bytes ? out : new ArrayBuffer(bytes);
  const view = new DataView(message);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  const planes = new Uint8Array(message, FRAME_HEADER_BYTES);
  // Without a layout the planes come tightly packed, in the frame's own plane order.
  if (frame.format === 'I420') {
    await frame.copyTo(planes);
    return { message, scratch };
  }
  const buffer = scratch && scratch.byteLength === planes.byteLength ? scratch : new Uint8Array(planes.byteLength);
  await frame.copyTo(buffer);
  const luma = width * height;
  planes.set(buffer.subarray(0, luma));
  const quarter = luma / 4;
  for (let i = 0, at = luma; i < quarter; i += 1, at += 2) {
    planes[luma + i] = buffer[at]!;
    planes[luma + quarter + i] = buffer[at + 1]!;
  }
  return { message, scratch: buffer };
}
