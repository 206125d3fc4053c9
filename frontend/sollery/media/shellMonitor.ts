// The microphone test's monitor where the desktop shell routes the page's sound. This web
// view plays nothing of a stream destination's stream through an <audio> element, so the
// monitor plays the stream in an audio context of its own, and the shell moves that sound
// to the chosen speakers while the test runs.
import type { AudioOutputHold, ShellAudioOutputs } from '../../lib/media/shellAudioOutputs.ts';
import type { MonitorElement } from './MediaCardState.svelte.ts';
import { NO_OUTPUT_ROUTING } from './mediaDevices.ts';

interface Playing {
  context: AudioContext;
  source: MediaStreamAudioSourceNode;
  gain: GainNode;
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
    const context = this.#audio();
    const source = context.createMediaStreamSource(this.#stream);
    const gain = context.createGain();
    gain.gain.value = this.#volume;
    source.connect(gain);
    gain.connect(context.destination);
    this.#playing = { context, source, gain };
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
    void this.#playing?.context.resume().catch(() => undefined);
  }

  pause(): void {
    void this.#playing?.context.suspend().catch(() => undefined);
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
    playing.source.disconnect();
    playing.gain.disconnect();
    void playing.context.close().catch(() => undefined);
  }
}
