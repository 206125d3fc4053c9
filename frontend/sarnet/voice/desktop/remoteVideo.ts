// A remote camera or screen arrives from the shell as the peer's own VP8 frames, decoded here
// by the web view's WebCodecs decoder: a few kilobytes a frame through the loopback socket
// instead of a raw picture, and no decoding or colour conversion in the shell.
//
// A decoder can only start at a key frame. The shell drops frames while the page's socket is
// not yet open, and a peer sends key frames only when asked, so the feed asks the shell for
// one (a one-byte message on the socket: the shell asks the peer) whenever it has to wait for
// one: at the start, after a decoder failure, and after frames were dropped behind a decoder
// that fell behind.

/** What the feed needs of a WebCodecs `VideoDecoder`. */
export interface FrameDecoder {
  readonly decodeQueueSize: number;
  decode(chunk: EncodedVideoChunk): void;
  close(): void;
}

export interface RemoteVideoDeps {
  /** A configured decoder for VP8; its failures go to `failed`. */
  decoder(failed: () => void): FrameDecoder;
  chunk(init: EncodedVideoChunkInit): EncodedVideoChunk;
  askKeyFrame(): void;
  now(): number;
}

/** Frames waiting in the decoder past which it is behind: newer ones wait for a key frame. */
export const MOST_QUEUED_FRAMES = 8;
/** While waiting for a key frame, asked again at most this often. */
export const KEY_FRAME_ASK_MS = 1000;
/** Timestamps only keep the decoder's frames in order; the page paints each as it comes. */
const FRAME_STEP_US = 33_333;

/** A VP8 frame's tag and start code (RFC 6386 §9.1): bit 0 of the tag is clear on a key frame. */
export function vp8_key_frame(frame: Uint8Array): boolean {
  return frame.byteLength >= 10 && (frame[0]! & 1) === 0 && frame[3] === 0x9d && frame[4] === 0x01 && frame[5] === 0x2a;
}

export class RemoteVideoFeed {
  readonly #deps: RemoteVideoDeps;
  #decoder: FrameDecoder | null = null;
  #waitingKey = true;
  #askedAt = -Infinity;
  #timestamp = 0;
  #closed = false;

  constructor(deps: RemoteVideoDeps) {
    this.#deps = deps;
  }

  /** The socket is open: frames sent before it were dropped, so a key frame is asked for. */
  opened(): void {
    this.#askKeyFrame(true);
  }

  push(frame: Uint8Array): void {
    if (this.#closed || frame.byteLength === 0) return;
    const key = vp8_key_frame(frame);
    if (this.#waitingKey && !key) {
      this.#askKeyFrame(false);
      return;
    }
    if (!this.#decoder) this.#decoder = this.#deps.decoder(() => this.#failed());
    if (!key && this.#decoder.decodeQueueSize >= MOST_QUEUED_FRAMES) {
      this.#waitingKey = true;
      this.#askKeyFrame(true);
      return;
    }
    this.#waitingKey = false;
    this.#timestamp += FRAME_STEP_US;
    try {
      this.#decoder.decode(this.#deps.chunk({ type: key ? 'key' : 'delta', timestamp: this.#timestamp, data: frame }));
    } catch {
      this.#failed();
    }
  }

  close(): void {
    this.#closed = true;
    this.#closeDecoder();
  }

  #failed(): void {
    // A closed decoder takes no more frames: the next key frame starts a new one.
    this.#closeDecoder();
    if (this.#closed) return;
    this.#waitingKey = true;
    this.#askKeyFrame(true);
  }

  #closeDecoder(): void {
    const decoder = this.#decoder;
    this.#decoder = null;
    try {
      decoder?.close();
    } catch {
      // already closed by its failure
    }
  }

  #askKeyFrame(now: boolean): void {
    const at = this.#deps.now();
    if (!now && at - this.#askedAt < KEY_FRAME_ASK_MS) return;
    this.#askedAt = at;
    this.#deps.askKeyFrame();
  }
}
