// Video between the page's tracks and the shell's sockets. A local track plays in a hidden
// video element whose frames are sent as I420 (RGBA where the size does not fit I420's
// packing): less than half the bytes for the socket and the shell. Each frame is copied out
// as a WebCodecs frame where the web view makes one in a planar format, else read through a
// canvas and converted. A remote track is a canvas the socket's frames are painted on,
// captured as a track for the room view.
import type { MediaSocket } from './callTransport.ts';
import type { TrackInlet, TrackOutlet } from './mediaBridge.ts';
import { decode_frame, encode_frame, encode_i420_frame, i420_fits } from './rawMedia.ts';
import { type FrameSource, frame_readable, frame_to_i420 } from './videoFrames.ts';

/** Raw RGBA is heavy on the loopback socket: frames go at the track's rate, at most this. */
export const MOST_SENT_FPS = 30;
const SOCKET_OPEN = 1;

function frame_rate(track: MediaStreamTrack): number {
  const rate = track.getSettings?.().frameRate;
  return typeof rate === 'number' && rate > 0 ? Math.min(rate, MOST_SENT_FPS) : MOST_SENT_FPS;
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

  constructor(socket: MediaSocket, track: MediaStreamTrack | null) {
    this.#socket = socket;
    socket.binaryType = 'arraybuffer';
    this.#video.muted = true;
    this.#video.playsInline = true;
    this.#context = this.#canvas.getContext('2d', { willReadFrequently: true });
    this.use(track);
  }

  use(track: MediaStreamTrack | null): void {
    if (this.#closed) return;
    clearInterval(this.#timer);
    this.#timer = undefined;
    if (!track) {
      this.#video.srcObject = null;
      return;
    }
    this.#video.srcObject = new MediaStream([track]);
    this.#video.play().catch(() => undefined);
    this.#timer = setInterval(() => this.#send(), 1000 / frame_rate(track));
  }

  #send(): void {
    const video = this.#video;
    const context = this.#context;
    const socket = this.#socket;
    const width = video.videoWidth;
    const height = video.videoHeight;
    if (!context || width === 0 || height === 0 || socket.readyState !== SOCKET_OPEN) return;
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

  constructor(socket: MediaSocket) {
    this.#socket = socket;
    this.#canvas.width = 2;
    this.#canvas.height = 2;
    this.#context = this.#canvas.getContext('2d');
    const track = this.#canvas.captureStream().getVideoTracks()[0];
    if (!track) throw new Error('This device cannot show remote video.');
    this.track = track;
    socket.binaryType = 'arraybuffer';
    socket.onmessage = (event) => {
      if (!(event.data instanceof ArrayBuffer) || !this.#context) return;
      const frame = decode_frame(event.data);
      if (!frame) return;
      if (this.#canvas.width !== frame.width || this.#canvas.height !== frame.height) {
        this.#canvas.width = frame.width;
        this.#canvas.height = frame.height;
      }
      this.#context.putImageData(new ImageData(frame.pixels, frame.width, frame.height), 0, 0);
    };
  }

  close(): void {
    this.#socket.onmessage = null;
    try {
      this.#socket.close();
    } catch {
      // already closed
    }
    this.track.stop();
  }
}
