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

function schedule(context: AudioContext, name: VoiceSoundName): void {
  context.resume().catch(() => undefined);
  let t = context.currentTime;
  for (const tone of VOICE_SOUNDS[name]) {
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.type = tone.wave;
    oscillator.frequency.setValueAtTime(tone.start, t);
    oscillator.frequency.exponentialRampToValueAtTime(tone.end, t + tone.duration);
    gain.gain.setValueAtTime(QUIET, t);
    gain.gain.exponentialRampToValueAtTime(PEAK, t + Math.min(0.02, tone.duration / 4));
    gain.gain.exponentialRampToValueAtTime(QUIET, t + tone.duration);
    oscillator.connect(gain);
    gain.connect(context.destination);
    oscillator.start(t);
    oscillator.stop(t + tone.duration + 0.01);
    t += tone.duration * 0.72;
  }
}
