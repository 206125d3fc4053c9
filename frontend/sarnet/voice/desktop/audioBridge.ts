// Audio between the page's tracks and the shell's sockets. A local track is read by a capture
// processor and sent as messages of at least 10 ms, in the context of the audio node the page
// made it from where there is one, else in the bridge's own context (which lives while any
// call track uses it). A remote track is a player processor feeding a stream destination, so
// the page analyses it as any other track, and the context's output through a gain that
// follows the room view's volume and deafen (an <audio> element playing the destination's
// stream is silent in this web view).
// The capture is a script processor: in this web view a worklet's blocks reached the page's
// thread later (a tone's onset to its socket message, under heavy load: 162–483 ms through a
// worklet, 96–120 ms through a script processor), and the capture's delay is the call's. The
// player stays a worklet, whose cushion lives on the audio thread and rides out a busy page
// thread; where the worklet cannot load, a script processor plays, and where there is no
// script processor, the worklet captures.
import type { MediaSocket } from './callTransport.ts';
import type { TrackInlet, TrackOutlet } from './mediaBridge.ts';
import workletAddress from './pcmWorklet.js?url&no-inline';
import { track_origin } from '../../../lib/media/trackOrigins.ts';
import { share_voice_sound_context } from '../voiceSounds.ts';
import { follow_remote_audio_output, mark_played_by_bridge } from './remoteAudioOutput.ts';
import { LinearResampler, SOCKET_SAMPLE_RATE, float_to_s16le, s16le_to_float } from './rawMedia.ts';

/** Fewer samples wait for more before they are sent: 10 ms, not a message per render quantum. */
const MESSAGE_SAMPLES = SOCKET_SAMPLE_RATE / 100;
/** More than this waiting on a socket means the shell is not reading: audio is dropped, not queued. */
const MOST_BUFFERED_BYTES = SOCKET_SAMPLE_RATE * 2;
const SCRIPT_BUFFER = 512;
const SOCKET_OPEN = 1;

interface SharedContext {
  context: AudioContext;
  users: number;
}

let shared: SharedContext | null = null;

/** Per context: true once the worklet's processors are there; false where the script processor serves. */
const worklets = new WeakMap<BaseAudioContext, Promise<boolean>>();

function worklet_in(context: BaseAudioContext): Promise<boolean> {
  let loaded = worklets.get(context);
  if (!loaded) {
    loaded =
      typeof AudioWorkletNode === 'function' && context.audioWorklet
        ? context.audioWorklet.addModule(workletAddress).then(
            () => true,
            () => false,
          )
        : Promise.resolve(false);
    worklets.set(context, loaded);
  }
  return loaded;
}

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
  void worklet_in(context);
  shared = { context, users: 1 };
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

/** The capture processor of one audio context, and what keeps it running. */
interface Reader {
  context: BaseAudioContext;
  node: AudioNode;
  sink: GainNode;
  resampler: LinearResampler;
  /** Held while the reader lives in the bridge's own context. */
  shared: SharedContext | null;
}

/**
 * Reads a local track into 10 ms socket messages. A track the page made from one of its own
 * audio nodes (the microphone's gain stage) is read in that node's context, straight from the
 * node; any other track through a stream source in the bridge's context.
 */
export class AudioOutlet implements TrackOutlet {
  readonly #socket: MediaSocket;
  #pending: Float32Array[] = [];
  #filled = 0;
  #track: MediaStreamTrack | null = null;
  #reader: Reader | null = null;
  #input: { node: AudioNode; own: boolean } | null = null;
  /** Moved by every `use`: a reader that comes ready for an older track is not connected. */
  #turn = 0;
  #closed = false;

  constructor(socket: MediaSocket, track: MediaStreamTrack | null) {
    this.#socket = socket;
    socket.binaryType = 'arraybuffer';
    this.use(track);
  }

  use(track: MediaStreamTrack | null): void {
    if (this.#closed) return;
    this.#detach();
    this.#track = track;
    this.#pending = [];
    this.#filled = 0;
    const turn = ++this.#turn;
    if (track) void this.#attach(track, turn);
  }

  async #attach(track: MediaStreamTrack, turn: number): Promise<void> {
    const origin = track_origin(track);
    let reader = this.#reader;
    if (!reader || reader.context !== (origin?.context ?? reader.shared?.context)) {
      this.#dropReader();
      const entry = origin ? null : acquire();
      reader = await this.#readerIn(origin?.context ?? entry!.context, entry);
      if (!reader) return;
      if (this.#closed || turn !== this.#turn) {
        this.#endReader(reader);
        return;
      }
      this.#reader = reader;
    }
    const node = origin ?? (reader.context as AudioContext).createMediaStreamSource(new MediaStream([track]));
    node.connect(reader.node);
    this.#input = { node, own: !origin };
  }

  async #readerIn(context: BaseAudioContext, entry: SharedContext | null): Promise<Reader | null> {
    const script = typeof (context as AudioContext).createScriptProcessor === 'function';
    const worklet = !script && (await worklet_in(context));
    if (this.#closed) {
      if (entry) release(entry);
      return null;
    }
    const reader: Reader = {
      context,
      node: null as unknown as AudioNode,
      sink: context.createGain(),
      resampler: new LinearResampler(context.sampleRate, SOCKET_SAMPLE_RATE),
      shared: entry,
    };
    if (worklet) {
      const node = new AudioWorkletNode(context, 'quorlen-pcm-capture', { outputChannelCount: [1] });
      node.port.onmessage = (event: MessageEvent) => {
        if (event.data instanceof Float32Array) this.#push(reader, event.data);
      };
      reader.node = node;
    } else {
      const node = (context as AudioContext).createScriptProcessor(SCRIPT_BUFFER, 1, 1);
      node.onaudioprocess = (event) => this.#push(reader, new Float32Array(event.inputBuffer.getChannelData(0)));
      reader.node = node;
    }
    // A reader is run only while its output leads to the context's output; the zero gain
    // keeps the speakers out of it.
    reader.sink.gain.value = 0;
    reader.node.connect(reader.sink);
    reader.sink.connect(context.destination);
    return reader;
  }

  #detach(): void {
    const input = this.#input;
    this.#input = null;
    if (!input) return;
    const reader = this.#reader;
    if (input.own) quietly(() => input.node.disconnect());
    // A node of the page's own keeps its other outputs (the gain stage feeds its track too).
    else if (reader) quietly(() => input.node.disconnect(reader.node));
  }

  #dropReader(): void {
    const reader = this.#reader;
    this.#reader = null;
    if (reader) this.#endReader(reader);
  }

  #endReader(reader: Reader): void {
    if ('port' in reader.node) (reader.node as AudioWorkletNode).port.onmessage = null;
    quietly(() => reader.node.disconnect());
    quietly(() => reader.sink.disconnect());
    if (reader.shared) release(reader.shared);
  }

  #push(reader: Reader, samples: Float32Array): void {
    if (this.#closed || reader !== this.#reader || !this.#input) return;
    const track = this.#track;
    // Read from its node, the track's own mute is not in the samples.
    if (track && (!track.enabled || track.readyState === 'ended')) samples.fill(0);
    const input = reader.resampler.push(samples);
    if (input.length === 0) return;
    this.#pending.push(input);
    this.#filled += input.length;
    if (this.#filled < MESSAGE_SAMPLES) return;
    // Whatever has come goes at once: holding a block back to cut messages to an exact
    // length would only add its wait to the call's delay.
    const message = new Float32Array(this.#filled);
    let at = 0;
    for (const chunk of this.#pending) {
      message.set(chunk, at);
      at += chunk.length;
    }
    this.#pending = [];
    this.#filled = 0;
    const socket = this.#socket;
    if (socket.readyState === SOCKET_OPEN && socket.bufferedAmount < MOST_BUFFERED_BYTES) socket.send(float_to_s16le(message));
  }

  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    this.#detach();
    this.#dropReader();
    quietly(() => this.#socket.close());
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
    const worklet = await worklet_in(context);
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
