// The microphone test's monitor where the desktop shell routes the page's sound. This web
// view plays nothing of a stream destination's stream through an <audio> element, so the
// monitor plays in an audio context, and the shell moves that sound to the chosen speakers
// while the test runs. A stream the page made in an audio context is played from its node in
// that same context: read back through a stream source in a second context, this web view
// has been seen to play nothing of it at all.
import type { AudioOutputHold, ShellAudioOutputs } from '../../lib/media/shellAudioOutputs.ts';
import { track_origin } from '../../lib/media/trackOrigins.ts';
import type { MonitorElement } from './MediaCardState.svelte.ts';
import { NO_OUTPUT_ROUTING } from './mediaDevices.ts';

interface Playing {
  context: AudioContext;
  source: AudioNode;
  gain: GainNode;
  /** Whether the context is the monitor's own, to start, stop and close. */
  owned: boolean;
}

export class ShellMonitor implements MonitorElement {
  readonly #outputs: ShellAudioOutputs;
  readonly #audio: () => AudioContext;
  #stream: MediaStream | null = null;
  #playing: Playing | null = null;
  #hold: AudioOutputHold | null = null;
  #volume = 1;
  #sinkId = '';

  constructor(outputs: ShellAudioOutputs, audio: () => AudioContext = () => new AudioContext()) {
    this.#outputs = outputs;
    this.#audio = audio;
  }

  get sinkId(): string {
    return this.#sinkId;
  }

  get srcObject(): MediaProvider | null {
    return this.#stream;
  }

  set srcObject(stream: MediaProvider | null) {
    this.#end();
    if (!stream) return;
    // The card hands it only the stream of its own stream destination.
    this.#stream = stream as MediaStream;
    const origin = this.#stream.getAudioTracks().map(track_origin).find((node) => node !== null) ?? null;
    const context = origin ? (origin.context as AudioContext) : this.#audio();
    const source = origin ?? context.createMediaStreamSource(this.#stream);
    const gain = context.createGain();
    gain.gain.value = this.#volume;
    source.connect(gain);
    gain.connect(context.destination);
    this.#playing = { context, source, gain, owned: origin === null };
    this.#hold = this.#outputs.hold();
  }

  get volume(): number {
    return this.#volume;
  }

  set volume(volume: number) {
    this.#volume = volume;
    if (this.#playing) this.#playing.gain.gain.value = volume;
  }

  /**
   * Starts the monitor's context without waiting for it: a context that has no audio server
   * to play on never finishes resuming, and the test's level does not depend on the monitor.
   */
  async play(): Promise<void> {
    if (this.#playing?.owned) void this.#playing.context.resume().catch(() => undefined);
  }

  pause(): void {
    if (this.#playing?.owned) void this.#playing.context.suspend().catch(() => undefined);
  }

  async setSinkId(id: string): Promise<void> {
    // Without sound of its own the route only proves the output is there, and is let go.
    const hold = this.#hold ?? this.#outputs.hold();
    try {
      this.#sinkId = await hold.route(id);
    } catch (failure) {
      // Without an audio server to route on, nothing of the page was ever moved: it plays on
      // the system's own output, which is what the empty choice asks for.
      if (id !== '' || !(failure instanceof Error) || failure.message !== NO_OUTPUT_ROUTING) throw failure;
      this.#sinkId = '';
    } finally {
      if (hold !== this.#hold) hold.release();
    }
  }

  #end(): void {
    const playing = this.#playing;
    this.#playing = null;
    this.#stream = null;
    this.#hold?.release();
    this.#hold = null;
    if (!playing) return;
    playing.gain.disconnect();
    if (!playing.owned) {
      // The node is the page's own and feeds more than the monitor.
      playing.source.disconnect(playing.gain);
      return;
    }
    playing.source.disconnect();
    void playing.context.close().catch(() => undefined);
  }
}
