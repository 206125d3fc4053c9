// A stream read into an audio context through a source node that is swapped for a fresh one
// once the stream has been quiet for a while. In the desktop's web view a stream source keeps
// whatever its context could not take while the context's rendering stalled (a busy machine),
// and hands it all on later: each stall adds its length to the delay for good. Measured in the
// client's page: a tone through a fresh source was read 30–40 ms after its onset; through one
// source kept for 20–40 s on a loaded machine the delay rose in steps to 100–490 ms, and a fresh
// source brought it back to 30–40 ms. A quiet stretch means what the old source still held is
// (almost always) silence; only speech begun within that held time is cut short.

/** How often the level is read. */
export const CATCH_UP_TICK_MS = 250;
/** Quiet ticks in a row before a swap: one second. */
export const CATCH_UP_QUIET_TICKS = 4;
/** Ticks between two swaps at the least: five seconds. */
export const CATCH_UP_EVERY_TICKS = 20;
/** A peak below this is quiet (about −40 dBFS). */
export const CATCH_UP_QUIET_PEAK = 0.01;
const WINDOW = 2048;

export interface CatchUpTimers {
  every(ms: number, tick: () => void): () => void;
}

const pageTimers: CatchUpTimers = {
  every: (ms, tick) => {
    const timer = setInterval(tick, ms);
    return () => clearInterval(timer);
  },
};

export class CatchUpSource {
  readonly #context: AudioContext;
  readonly #stream: MediaStream;
  readonly #target: AudioNode;
  readonly #analyser: AnalyserNode;
  readonly #samples = new Float32Array(WINDOW);
  readonly #stop: () => void;
  #source: MediaStreamAudioSourceNode;
  #quietTicks = 0;
  #ticksSinceSwap = 0;

  constructor(context: AudioContext, stream: MediaStream, target: AudioNode, timers: CatchUpTimers = pageTimers) {
    this.#context = context;
    this.#stream = stream;
    this.#target = target;
    this.#analyser = context.createAnalyser();
    this.#analyser.fftSize = WINDOW;
    this.#source = this.#open();
    this.#stop = timers.every(CATCH_UP_TICK_MS, () => this.#tick());
  }

  #open(): MediaStreamAudioSourceNode {
    const source = this.#context.createMediaStreamSource(this.#stream);
    source.connect(this.#target);
    source.connect(this.#analyser);
    return source;
  }

  #tick(): void {
    this.#ticksSinceSwap += 1;
    this.#analyser.getFloatTimeDomainData(this.#samples);
    let peak = 0;
    for (const sample of this.#samples) peak = Math.max(peak, Math.abs(sample));
    this.#quietTicks = peak < CATCH_UP_QUIET_PEAK ? this.#quietTicks + 1 : 0;
    if (this.#quietTicks < CATCH_UP_QUIET_TICKS || this.#ticksSinceSwap < CATCH_UP_EVERY_TICKS) return;
    if (this.#context.state !== 'running' || this.#stream.getAudioTracks().every((t) => t.readyState === 'ended')) return;
    // The fresh source is in place before the old one goes, so the target is never left unfed.
    const old = this.#source;
    try {
      this.#source = this.#open();
    } catch {
      return;
    }
    old.disconnect();
    this.#quietTicks = 0;
    this.#ticksSinceSwap = 0;
  }

  close(): void {
    this.#stop();
    try {
      this.#source.disconnect();
      this.#analyser.disconnect();
    } catch {
      // already gone with its context
    }
  }
}
