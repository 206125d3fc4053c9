// Who is speaking: each peer's audio (the user's microphone included) read by an analyser, and
// its level checked every tick; the participants are drawn again only when a flag changes.
import type { Timer, VoiceCall } from './voiceCall.ts';

export const SPEAKING_TICK_MS = 140;
export const SPEAKING_FFT = 256;
export const SPEAKING_THRESHOLD = 0.035;

interface Analyser {
  analyser: AnalyserNode;
  buffer: Uint8Array<ArrayBuffer>;
  source: MediaStreamAudioSourceNode;
}

export function rms_level(samples: Uint8Array): number {
  let sum = 0;
  for (const byte of samples) {
    const v = (byte - 128) / 128;
    sum += v * v;
  }
  return Math.sqrt(sum / samples.length);
}

export class SpeakingDetector {
  readonly #call: VoiceCall;
  readonly #speaking = new Map<string, boolean>();
  readonly #analysers = new Map<string, Analyser>();
  #timer: Timer | undefined;

  constructor(call: VoiceCall) {
    this.#call = call;
  }

  speaking(peerId: string): boolean {
    return this.#speaking.get(peerId) ?? false;
  }

  /** Listens to a peer's first stream with audio; later streams of that peer are not read. */
  listen(peerId: string, stream: MediaStream): void {
    if (this.#analysers.has(peerId) || stream.getAudioTracks().length === 0) return;
    try {
      const context = this.#call.audioContext();
      if (!context) return;
      const source = context.createMediaStreamSource(stream);
      const analyser = context.createAnalyser();
      analyser.fftSize = SPEAKING_FFT;
      source.connect(analyser);
      this.#analysers.set(peerId, { analyser, buffer: new Uint8Array(SPEAKING_FFT), source });
    } catch {
      // this peer's speaking flag stays off
    }
  }

  /** Stops listening to a peer; its flag stays until `forget`. */
  unlisten(peerId: string): void {
    const entry = this.#analysers.get(peerId);
    if (!entry) return;
    this.#analysers.delete(peerId);
    try {
      entry.source.disconnect();
    } catch {
      // already gone with its context
    }
  }

  /** A peer that left the call. */
  forget(peerId: string): void {
    this.unlisten(peerId);
    this.#speaking.delete(peerId);
  }

  start(generation: number): void {
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => this.#tick(generation), SPEAKING_TICK_MS);
  }

  stop(): void {
    clearTimeout(this.#timer);
    for (const peer of [...this.#analysers.keys()]) this.unlisten(peer);
    this.#speaking.clear();
  }

  #tick(generation: number): void {
    const call = this.#call;
    if (!call.current(generation) || call.state.phase !== 'connected') return;
    let changed = false;
    for (const [peer, entry] of this.#analysers) {
      entry.analyser.getByteTimeDomainData(entry.buffer);
      const speaking = rms_level(entry.buffer) > SPEAKING_THRESHOLD;
      if ((this.#speaking.get(peer) ?? false) !== speaking) {
        this.#speaking.set(peer, speaking);
        changed = true;
      }
    }
    if (changed) call.showParticipants();
    this.start(generation);
  }
}
