// A local camera or screen encoded to VP8 in the page (the web view's WebCodecs encoder) and
// handed to the shell as encoded frames: a few kilobytes a frame through the loopback socket
// instead of a raw picture, with no colour conversion in the page and no encoder in the shell.
// Each message is the tag "VP8 " and one frame; the shell asks for a key frame (any message
// on the socket) when the peer lost a picture or a new peer needs one.

/** What the sender needs of a WebCodecs `VideoEncoder`. */
export interface FrameEncoder {
  readonly encodeQueueSize: number;
  configure(config: VideoEncoderConfig): void;
  encode(frame: VideoFrame, options?: VideoEncoderEncodeOptions): void;
  close(): void;
}

export interface EncodedSenderDeps {
  encoder(output: (chunk: EncodedVideoChunk) => void, failed: () => void): FrameEncoder;
  send(message: ArrayBuffer): void;
}

/** The first bytes of an encoded frame's message; no raw frame's width reads so large. */
export const ENCODED_TAG = Uint8Array.from([0x56, 0x50, 0x38, 0x20]);
/** The shell's own encoder's target where the session sets no cap. */
export const DEFAULT_BITRATE = 1_500_000;
/** Frames the encoder may hold before newer ones are skipped rather than queued. */
const MOST_QUEUED_FRAMES = 2;

export function encoded_message(chunk: { byteLength: number; copyTo(destination: Uint8Array): void }): ArrayBuffer {
  const message = new ArrayBuffer(ENCODED_TAG.byteLength + chunk.byteLength);
  new Uint8Array(message).set(ENCODED_TAG);
  chunk.copyTo(new Uint8Array(message, ENCODED_TAG.byteLength));
  return message;
}

export class EncodedVideoSender {
  readonly #deps: EncodedSenderDeps;
  #encoder: FrameEncoder | null = null;
  /** The configuration in use: width, height, bitrate and rate. */
  #config = '';
  #bitrate = DEFAULT_BITRATE;
  #wantKey = true;
  #failed = false;
  #closed = false;

  constructor(deps: EncodedSenderDeps) {
    this.#deps = deps;
  }

  /** True once the encoder failed: the caller sends raw frames from then on. */
  get failed(): boolean {
    return this.#failed;
  }

  setBitrate(bitrate: number | undefined): void {
    this.#bitrate = bitrate && bitrate > 0 ? bitrate : DEFAULT_BITRATE;
  }

  askKeyFrame(): void {
    this.#wantKey = true;
  }

  /**
   * Encodes the frame unless the encoder is behind (false: not taken). The frame stays the
   * caller's to close.
   */
  encode(frame: VideoFrame, width: number, height: number, framerate: number): boolean {
    if (this.#closed || this.#failed) return false;
    const config = `${width}x${height}@${framerate}:${this.#bitrate}`;
    try {
      if (!this.#encoder) this.#encoder = this.#deps.encoder((chunk) => this.#output(chunk), () => this.#fail());
      if (config !== this.#config) {
        this.#encoder.configure({ codec: 'vp8', width, height, bitrate: this.#bitrate, framerate, latencyMode: 'realtime' });
        this.#config = config;
        this.#wantKey = true;
      }
      if (this.#encoder.encodeQueueSize >= MOST_QUEUED_FRAMES) return false;
      this.#encoder.encode(frame, { keyFrame: this.#wantKey });
      this.#wantKey = false;
      return true;
    } catch {
      this.#fail();
      return false;
    }
  }

  close(): void {
    this.#closed = true;
    this.#closeEncoder();
  }

  #output(chunk: EncodedVideoChunk): void {
    if (this.#closed || this.#failed) return;
    this.#deps.send(encoded_message(chunk));
  }

  #fail(): void {
    this.#failed = true;
    this.#closeEncoder();
  }

  #closeEncoder(): void {
    const encoder = this.#encoder;
    this.#encoder = null;
    try {
      encoder?.close();
    } catch {
      // already closed by its failure
    }
  }
}
