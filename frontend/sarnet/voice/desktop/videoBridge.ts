// Video between the page's tracks and the shell's sockets. A local track plays in a hidden
// video element whose frames the web view's own encoder turns into VP8 for the shell to send
// (`sentVideo.ts`). Where it has no encoder, or its encoder fails, frames go raw, as I420
// (RGBA where the size does not fit I420's packing), each copied out as a WebCodecs frame
// where the web view makes one in a format read here, else read through a canvas and
// converted. A remote track is the peer's VP8 frames decoded here and painted on a canvas,
// captured as a track for the room view.
import type { MediaSocket } from './callTransport.ts';
import type { SentEncoding, TrackInlet, TrackOutlet } from './mediaBridge.ts';
import { encode_frame, encode_i420_frame, i420_fits } from './rawMedia.ts';
import { RemoteVideoFeed } from './remoteVideo.ts';
import { EncodedVideoSender } from './sentVideo.ts';
import { type FrameSource, frame_readable, frame_to_i420 } from './videoFrames.ts';

/** Frames go at the track's rate, at most this (and at most the session's cap). */
export const MOST_SENT_FPS = 30;
const SOCKET_OPEN = 1;
/** Any message on a remote track's socket asks the shell for a key frame. */
const KEY_FRAME_ASK = new Uint8Array([1]);

/** Encoded frames waiting on the socket past which the shell is behind: frames are skipped. */
const MOST_BUFFERED_ENCODED = 1 << 20;

function frame_rate(track: MediaStreamTrack, cap?: number): number {
  const rate = track.getSettings?.().frameRate;
  const most = cap && cap > 0 ? Math.min(cap, MOST_SENT_FPS) : MOST_SENT_FPS;
  return typeof rate === 'number' && rate > 0 ? Math.min(rate, most) : most;
}

export class VideoOutlet implements TrackOutlet {
  readonly #socket: MediaSocket;
  readonly #video = document.createElement('video');
  readonly #canvas = document.createElement('canvas');
  readonly #context: CanvasRenderingContext2D | null;
  #timer: ReturnType<typeof setInterval> | undefined;
  /** The last I420 message, written over by the next frame: the socket copies what it sends. */
  #message: ArrayBuffer | undefined;
  #scratch: Uint8Array | undefined;
  /** Frames are copied out as WebCodecs frames until one cannot be; then the canvas reads them. */
  #frames = typeof VideoFrame === 'function';
  /** A copy still running: the next tick is skipped rather than queued behind it. */
  #copying = false;
  #closed = false;
  readonly #encoded: EncodedVideoSender | null;
  #track: MediaStreamTrack | null = null;
  #rate = MOST_SENT_FPS;
  #maxFramerate: number | undefined;

  constructor(socket: MediaSocket, track: MediaStreamTrack | null) {
    this.#socket = socket;
    socket.binaryType = 'arraybuffer';
    this.#video.muted = true;
    this.#video.playsInline = true;
    this.#context = this.#canvas.getContext('2d', { willReadFrequently: true });
    this.#encoded =
      typeof VideoEncoder === 'function' && typeof VideoFrame === 'function'
        ? new EncodedVideoSender({
            encoder: (output, failed) => new VideoEncoder({ output, error: failed }),
            send: (message) => {
              if (!this.#closed && socket.readyState === SOCKET_OPEN) socket.send(message);
            },
          })
        : null;
    // The shell writes to the socket only to ask for a key frame.
    socket.onmessage = () => this.#encoded?.askKeyFrame();
    this.use(track);
  }

  use(track: MediaStreamTrack | null): void {
    if (this.#closed) return;
    clearInterval(this.#timer);
    this.#timer = undefined;
    this.#track = track;
    if (!track) {
      this.#video.srcObject = null;
      return;
    }
    this.#video.srcObject = new MediaStream([track]);
    this.#video.play().catch(() => undefined);
    this.#pace(track);
  }

  /** Encoded frames are each needed by the next, so the page keeps to the rate cap itself. */
  configure(encoding: SentEncoding): void {
    this.#encoded?.setBitrate(encoding.maxBitrate);
    if (encoding.maxFramerate === this.#maxFramerate) return;
    this.#maxFramerate = encoding.maxFramerate;
    if (this.#track && this.#timer !== undefined) {
      clearInterval(this.#timer);
      this.#pace(this.#track);
    }
  }

  #pace(track: MediaStreamTrack): void {
    this.#rate = frame_rate(track, this.#maxFramerate);
    this.#timer = setInterval(() => this.#send(), 1000 / this.#rate);
  }

  #send(): void {
    const video = this.#video;
    const context = this.#context;
    const socket = this.#socket;
    const width = video.videoWidth;
    const height = video.videoHeight;
    if (!context || width === 0 || height === 0 || socket.readyState !== SOCKET_OPEN) return;
    if (this.#encoded && !this.#encoded.failed && this.#frames) {
      if (socket.bufferedAmount > MOST_BUFFERED_ENCODED) return;
      if (this.#encodeFrame(width, height)) return;
    }
    const i420 = i420_fits(width, height);
    // A frame still waiting on the socket means the shell is behind: skip rather than queue.
    if (socket.bufferedAmount > width * height * (i420 ? 1.5 : 4)) return;
    if (this.#copying) return;
    if (this.#frames && i420 && this.#sendFrame()) return;
    if (this.#canvas.width !== width || this.#canvas.height !== height) {
      this.#canvas.width = width;
      this.#canvas.height = height;
    }
    context.drawImage(video, 0, 0, width, height);
    const pixels = context.getImageData(0, 0, width, height).data;
    if (!i420) {
      socket.send(encode_frame(width, height, pixels));
      return;
    }
    this.#message = encode_i420_frame(width, height, pixels, this.#message);
    socket.send(this.#message);
  }

  /** False when the frame is to go raw: the encoder failed or the web view makes no frame. */
  #encodeFrame(width: number, height: number): boolean {
    let frame: VideoFrame;
    try {
      frame = new VideoFrame(this.#video, { timestamp: Math.round(performance.now() * 1000) });
    } catch {
      this.#frames = false;
      return false;
    }
    try {
      this.#encoded!.encode(frame, width, height, this.#rate);
    } finally {
      frame.close();
    }
    return !this.#encoded!.failed;
  }

  /** True when the frame is on its way as a WebCodecs copy. */
  #sendFrame(): boolean {
    let frame: VideoFrame;
    try {
      frame = new VideoFrame(this.#video);
    } catch {
      // The element has a size, so it has a frame: this web view cannot make one from it.
      this.#frames = false;
      return false;
    }
    if (!frame_readable(frame as FrameSource)) {
      frame.close();
      this.#frames = false;
      return false;
    }
    this.#copying = true;
    frame_to_i420(frame as FrameSource, this.#message, this.#scratch)
      .then(
        ({ message, scratch }) => {
          this.#message = message;
          this.#scratch = scratch;
          if (!this.#closed && this.#socket.readyState === SOCKET_OPEN) this.#socket.send(message);
        },
        () => {
          this.#frames = false;
        },
      )
      .finally(() => {
        frame.close();
        this.#copying = false;
      });
    return true;
  }

  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    clearInterval(this.#timer);
    this.#encoded?.close();
    this.#socket.onmessage = null;
    this.#video.srcObject = null;
    try {
      this.#socket.close();
    } catch {
      // already closed
    }
  }
}

export class VideoInlet implements TrackInlet {
  readonly track: MediaStreamTrack;
  readonly #socket: MediaSocket;
  readonly #canvas = document.createElement('canvas');
  readonly #context: CanvasRenderingContext2D | null;
  readonly #feed: RemoteVideoFeed;

  constructor(socket: MediaSocket) {
    if (typeof VideoDecoder !== 'function' || typeof EncodedVideoChunk !== 'function') throw new Error('This device cannot show remote video.');
    this.#socket = socket;
    this.#canvas.width = 2;
    this.#canvas.height = 2;
    this.#context = this.#canvas.getContext('2d');
    const track = this.#canvas.captureStream().getVideoTracks()[0];
    if (!track || !this.#context) throw new Error('This device cannot show remote video.');
    this.track = track;
    const context = this.#context;
    const paint = (frame: VideoFrame) => {
      const width = frame.displayWidth;
      const height = frame.displayHeight;
      if (this.#canvas.width !== width || this.#canvas.height !== height) {
        this.#canvas.width = width;
        this.#canvas.height = height;
      }
      context.drawImage(frame, 0, 0, width, height);
      frame.close();
    };
    this.#feed = new RemoteVideoFeed({
      decoder: (failed) => {
        const decoder = new VideoDecoder({ output: paint, error: failed });
        decoder.configure({ codec: 'vp8', optimizeForLatency: true });
        return decoder;
      },
      chunk: (init) => new EncodedVideoChunk(init),
      askKeyFrame: () => {
        if (this.#socket.readyState === SOCKET_OPEN) this.#socket.send(KEY_FRAME_ASK);
      },
      now: () => performance.now(),
    });
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => this.#feed.opened();
    socket.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer) this.#feed.push(new Uint8Array(event.data));
    };
  }

  close(): void {
    this.#socket.onmessage = null;
    this.#socket.onopen = null;
    this.#feed.close();
    try {
      this.#socket.close();
    } catch {
      // already closed
    }
    this.track.stop();
  }
}
