// Audio between the page's tracks and the shell's sockets, through one audio context that
// lives while any call track uses it. A local track is read by a capture processor and sent
// as 10 ms messages; a remote track is a player processor feeding a stream destination, so
// the page analyses it as any other track, and the context's output through a gain that
// follows the room view's volume and deafen (an <audio> element playing the destination's
// stream is silent in this web view). Where the audio worklet cannot
// load, a script processor does the same work on the page's thread.
import type { MediaSocket } from './callTransport.ts';
import type { TrackInlet, TrackOutlet } from './mediaBridge.ts';
import workletAddress from './pcmWorklet.js?url&no-inline';
import { share_voice_sound_context } from '../voiceSounds.ts';
import { follow_remote_audio_output, mark_played_by_bridge } from './remoteAudioOutput.ts';
import { LinearResampler, SOCKET_SAMPLE_RATE, float_to_s16le, s16le_to_float } from './rawMedia.ts';

const MESSAGE_SAMPLES = SOCKET_SAMPLE_RATE / 100;
/** More than this waiting on a socket means the shell is not reading: audio is dropped, not queued. */
const MOST_BUFFERED_BYTES = SOCKET_SAMPLE_RATE * 2;
const SCRIPT_BUFFER = 512;
const SOCKET_OPEN = 1;

interface SharedContext {
  context: AudioContext;
  /** True once the worklet's processors are there; false where the script processor serves. */
  worklet: Promise<boolean>;
  users: number;
}

let shared: SharedContext | null = null;

function acquire(): SharedContext {
  if (shared) {
    shared.users += 1;
    return shared;
  }
  let context: AudioContext;
  try {
    context = new AudioContext({ sampleRate: SOCKET_SAMPLE_RATE, latencyHint: 'interactive' });
  } catch {
    context = new AudioContext();
  }
  context.resume().catch(() => undefined);
  const worklet =
    typeof AudioWorkletNode === 'function' && context.audioWorklet
      ? context.audioWorklet.addModule(workletAddress).then(
          () => true,
          () => false,
        )
      : Promise.resolve(false);
  shared = { context, worklet, users: 1 };
  // The call sounds play where the remote audio does, on the one output known to be heard.
  share_voice_sound_context(() => shared?.context ?? null);
  return shared;
}

function release(entry: SharedContext): void {
  entry.users -= 1;
  if (entry.users > 0 || shared !== entry) return;
  shared = null;
  share_voice_sound_context(null);
  entry.context.close().catch(() => undefined);
}

function quietly(step: () => void): void {
  try {
    step();
  } catch {
    // already gone with its context
  }
}

export class AudioOutlet implements TrackOutlet {
  readonly #socket: MediaSocket;
  readonly #shared = acquire();
  readonly #resampler: LinearResampler;
  #pending = new Float32Array(MESSAGE_SAMPLES);
  #filled = 0;
  #source: MediaStreamAudioSourceNode | null = null;
  #reader: AudioNode | null = null;
  #sink: GainNode | null = null;
  #closed = false;

  constructor(socket: MediaSocket, track: MediaStreamTrack | null) {
    this.#socket = socket;
    socket.binaryType = 'arraybuffer';
    this.#resampler = new LinearResampler(this.#shared.context.sampleRate, SOCKET_SAMPLE_RATE);
    void this.#start(track);
  }

  async #start(track: MediaStreamTrack | null): Promise<void> {
    const context = this.#shared.context;
    const worklet = await this.#shared.worklet;
    if (this.#closed) return;
    if (worklet) {
      const node = new AudioWorkletNode(context, 'quorlen-pcm-capture', { outputChannelCount: [1] });
      node.port.onmessage = (event: MessageEvent) => {
        if (event.data instanceof Float32Array) this.#push(event.data);
      };
      this.#reader = node;
    } else {
      const node = context.createScriptProcessor(SCRIPT_BUFFER, 1, 1);
      node.onaudioprocess = (event) => this.#push(new Float32Array(event.inputBuffer.getChannelData(0)));
      this.#reader = node;
    }
    // A reader is run only while its output leads to the context's output; the zero gain
    // keeps the speakers out of it.
    this.#sink = context.createGain();
    this.#sink.gain.value = 0;
    this.#reader.connect(this.#sink);
    this.#sink.connect(context.destination);
    this.use(track);
  }

  use(track: MediaStreamTrack | null): void {
    if (this.#closed) return;
    if (this.#source) quietly(() => this.#source!.disconnect());
    this.#source = null;
    this.#filled = 0;
    if (!track || !this.#reader) return;
    this.#source = this.#shared.context.createMediaStreamSource(new MediaStream([track]));
    this.#source.connect(this.#reader);
  }

  #push(samples: Float32Array): void {
    if (this.#closed || !this.#source) return;
    let input = this.#resampler.push(samples);
    while (input.length > 0) {
      const take = Math.min(MESSAGE_SAMPLES - this.#filled, input.length);
      this.#pending.set(input.subarray(0, take), this.#filled);
      this.#filled += take;
      input = input.subarray(take);
      if (this.#filled === MESSAGE_SAMPLES) {
        this.#filled = 0;
        const socket = this.#socket;
        if (socket.readyState === SOCKET_OPEN && socket.bufferedAmount < MOST_BUFFERED_BYTES) socket.send(float_to_s16le(this.#pending));
      }
    }
  }

  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    if (this.#source) quietly(() => this.#source!.disconnect());
    if (this.#reader) quietly(() => this.#reader!.disconnect());
    if (this.#sink) quietly(() => this.#sink!.disconnect());
    quietly(() => this.#socket.close());
    release(this.#shared);
  }
}

export class AudioInlet implements TrackInlet {
  readonly track: MediaStreamTrack;
  readonly #socket: MediaSocket;
  readonly #shared = acquire();
  readonly #destination: MediaStreamAudioDestinationNode;
  readonly #resampler: LinearResampler;
  #player: AudioNode | null = null;
  #speaker: GainNode | null = null;
  #unfollow: (() => void) | null = null;
  #post: ((samples: Float32Array) => void) | null = null;
  #closed = false;

  constructor(socket: MediaSocket) {
    this.#socket = socket;
    const context = this.#shared.context;
    this.#destination = context.createMediaStreamDestination();
    this.track = this.#destination.stream.getAudioTracks()[0]!;
    mark_played_by_bridge(this.track);
    this.#resampler = new LinearResampler(SOCKET_SAMPLE_RATE, context.sampleRate);
    socket.binaryType = 'arraybuffer';
    socket.onmessage = (event) => {
      if (this.#post && event.data instanceof ArrayBuffer) this.#post(this.#resampler.push(s16le_to_float(event.data)));
    };
    void this.#start();
  }

  async #start(): Promise<void> {
    const context = this.#shared.context;
    const worklet = await this.#shared.worklet;
    if (this.#closed) return;
    if (worklet) {
      const node = new AudioWorkletNode(context, 'quorlen-pcm-player', { numberOfInputs: 0, outputChannelCount: [1] });
      this.#post = (samples) => node.port.postMessage(samples, [samples.buffer]);
      this.#player = node;
    } else {
      const queue = new ScriptQueue(context.sampleRate);
      const node = context.createScriptProcessor(SCRIPT_BUFFER, 1, 1);
      node.onaudioprocess = (event) => queue.fill(event.outputBuffer.getChannelData(0));
      this.#post = (samples) => queue.push(samples);
      this.#player = node;
    }
    this.#player.connect(this.#destination);
    this.#speaker = context.createGain();
    this.#unfollow = follow_remote_audio_output(this.#speaker);
    this.#player.connect(this.#speaker);
    this.#speaker.connect(context.destination);
  }

  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    this.#post = null;
    this.#socket.onmessage = null;
    quietly(() => this.#socket.close());
    if (this.#player) quietly(() => this.#player!.disconnect());
    this.#unfollow?.();
    if (this.#speaker) quietly(() => this.#speaker!.disconnect());
    this.track.stop();
    release(this.#shared);
  }
}

/** The player's queue where no worklet runs: the same cushion and the same drop rule. */
class ScriptQueue {
  readonly #start: number;
  readonly #most: number;
  readonly #afterDrop: number;
  #chunks: Float32Array[] = [];
  #buffered = 0;
  #playing = false;

  constructor(rate: number) {
    this.#start = 0.02 * rate;
    this.#most = 0.2 * rate;
    this.#afterDrop = 0.06 * rate;
  }

  push(samples: Float32Array): void {
    this.#chunks.push(samples);
    this.#buffered += samples.length;
    while (this.#buffered > this.#most && this.#chunks.length > 1) {
      this.#buffered -= this.#chunks.shift()!.length;
      if (this.#buffered <= this.#afterDrop) break;
    }
  }

  fill(out: Float32Array): void {
    if (!this.#playing && this.#buffered >= this.#start) this.#playing = true;
    let written = 0;
    while (this.#playing && written < out.length && this.#chunks.length > 0) {
      const head = this.#chunks[0]!;
      const take = Math.min(out.length - written, head.length);
      out.set(head.subarray(0, take), written);
      written += take;
      this.#buffered -= take;
      if (take === head.length) this.#chunks.shift();
      else this.#chunks[0] = head.subarray(take);
    }
    if (written < out.length) this.#playing = false;
    out.fill(0, written);
  }
}
