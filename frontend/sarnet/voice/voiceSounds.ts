// Short tones for call events, on one sound context shared by all of them and closed two
// seconds after the last one began, so an idle call holds no audio output open.

export type VoiceSoundName =
  | 'join'
  | 'leave'
  | 'mute'
  | 'unmute'
  | 'deafen'
  | 'undeafen'
  | 'camera-on'
  | 'camera-off'
  | 'screen-on'
  | 'screen-off';

interface ToneStep {
  duration: number;
  start: number;
  end: number;
  wave: OscillatorType;
}

const step = (duration: number, start: number, end: number, wave: OscillatorType): ToneStep => ({ duration, start, end, wave });

export const VOICE_SOUNDS: Readonly<Record<VoiceSoundName, readonly ToneStep[]>> = {
  join: [step(0.16, 440, 660, 'sine'), step(0.18, 660, 880, 'sine')],
  leave: [step(0.18, 660, 440, 'sine'), step(0.2, 440, 330, 'sine')],
  mute: [step(0.1, 390, 310, 'triangle')],
  unmute: [step(0.1, 390, 520, 'triangle')],
  deafen: [step(0.1, 340, 260, 'square')],
  undeafen: [step(0.1, 340, 500, 'square')],
  'camera-on': [step(0.12, 520, 720, 'sine')],
  'camera-off': [step(0.12, 520, 360, 'sine')],
  'screen-on': [step(0.12, 560, 780, 'sine')],
  'screen-off': [step(0.12, 560, 390, 'sine')],
};

export const SOUND_CLOSE_DELAY_MS = 2_000;
const QUIET = 0.0001;
const PEAK = 0.045;

let soundContext: AudioContext | null = null;
let closeTimer: ReturnType<typeof setTimeout> | undefined;

/** The page's audio context constructor, when it has one. */
export type AudioContextSource = () => (new () => AudioContext) | undefined;

const pageAudioContext: AudioContextSource = () =>
  typeof window === 'undefined' ? undefined : (window.AudioContext ?? undefined);

/**
 * An audio context already playing the call's remote audio, which the tones then share: where
 * the shell carries the call, the page's own output is the one its web view is known to play.
 */
let borrowedContext: (() => AudioContext | null) | null = null;

export function share_voice_sound_context(context: (() => AudioContext | null) | null): void {
  borrowedContext = context;
}

export function play_voice_sound(name: VoiceSoundName, source: AudioContextSource = pageAudioContext): void {
  try {
    const borrowed = borrowedContext?.();
    if (borrowed && borrowed.state !== 'closed') {
      schedule(borrowed, name);
      return;
    }
    const Context = source();
    if (!Context) return;
    clearTimeout(closeTimer);
    soundContext ??= new Context();
    const context = soundContext;
    schedule(context, name);
    closeTimer = setTimeout(() => {
      if (soundContext === context) soundContext = null;
      context.close().catch(() => undefined);
    }, SOUND_CLOSE_DELAY_MS);
  } catch {
    // A missing tone never matters to the call.
  }
}

/** One sample of a wave at `phase` (0 to 1) of its period, between -1 and 1. */
function wave_sample(wave: OscillatorType, phase: number): number {
  if (wave === 'square') return phase < 0.5 ? 1 : -1;
  if (wave === 'triangle') return 1 - 4 * Math.abs(phase - 0.5);
  return Math.sin(2 * Math.PI * phase);
}

/** How long a sound lasts, in seconds: its steps overlap, each starting at 72% of the one before. */
export function voice_sound_seconds(name: VoiceSoundName): number {
  let start = 0;
  let end = 0;
  for (const tone of VOICE_SOUNDS[name]) {
    end = Math.max(end, start + tone.duration + 0.01);
    start += tone.duration * 0.72;
  }
  return end;
}

/**
 * The sound's samples at `rate`: each step sweeps its pitch exponentially from `start` to `end`
 * while its level rises to the peak in its first 20 ms (a quarter of a shorter step) and falls
 * back over the rest.
 */
export function voice_sound_samples(name: VoiceSoundName, rate: number): Float32Array {
  const samples = new Float32Array(Math.ceil(voice_sound_seconds(name) * rate));
  let start = 0;
  for (const tone of VOICE_SOUNDS[name]) {
    const first = Math.round(start * rate);
    const count = Math.min(Math.round(tone.duration * rate), samples.length - first);
    const attack = Math.min(0.02, tone.duration / 4);
    let phase = 0;
    for (let i = 0; i < count; i += 1) {
      const at = i / rate;
      const level = at < attack ? QUIET * (PEAK / QUIET) ** (at / attack) : PEAK * (QUIET / PEAK) ** ((at - attack) / (tone.duration - attack));
      samples[first + i]! += level * wave_sample(tone.wave, phase);
      phase += (tone.start * (tone.end / tone.start) ** (at / tone.duration)) / rate;
      phase -= Math.floor(phase);
    }
    start += tone.duration * 0.72;
  }
  return samples;
}

const rendered = new Map<string, Float32Array>();

/**
 * The sound is rendered into a buffer and started "now", not scheduled on the context's clock:
 * a loaded web view may already be rendering well past the `currentTime` its page reads, and
 * an envelope timed from that clock was then over before a sample of it was played. A buffer
 * started at a time already gone plays from its beginning at once.
 */
function schedule(context: AudioContext, name: VoiceSoundName): void {
  context.resume().catch(() => undefined);
  const key = `${name}@${context.sampleRate}`;
  let samples = rendered.get(key);
  if (!samples) rendered.set(key, (samples = voice_sound_samples(name, context.sampleRate)));
  const buffer = context.createBuffer(1, samples.length, context.sampleRate);
  buffer.getChannelData(0).set(samples);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start();
}
