// Where the shell runs the calls, remote audio is played by the bridge straight into its audio
// context's output: this web view plays nothing of a stream made by a stream destination node
// through an <audio> element. The room view still decides how loud that is and when it is
// deafened; this holds its choice and applies it to every remote track the bridge plays.
// This web view cannot choose an output either, so while a remote track plays the shell moves
// the page's sound to the chosen speakers (the call sounds of the same context go with it),
// and lets it go back to the system's default once none plays.
import { shell_audio_outputs, type AudioOutputHold, type ShellAudioOutputs } from '../../../lib/media/shellAudioOutputs.ts';

export interface RemoteAudioChoice {
  deafened: boolean;
  /** 0 to 1, the speaker volume already scaled. */
  volume: number;
  /** The chosen speakers; empty (or absent) for the system default. */
  speakerId?: string;
}

/** The part of a gain node the output sets. */
export interface OutputGain {
  gain: { value: number };
}

let choice: RemoteAudioChoice = { deafened: false, volume: 1 };
const gains = new Set<OutputGain>();
const playedHere = new WeakSet<MediaStreamTrack>();
let outputs: () => ShellAudioOutputs | null = shell_audio_outputs;
let hold: AudioOutputHold | null = null;
let routed: string | null = null;

/** Where the page's sound is routed while remote audio plays; the shell's outside tests. */
export function route_remote_audio_through(source: () => ShellAudioOutputs | null): void {
  hold?.release();
  hold = null;
  routed = null;
  outputs = source;
}

// A route that fails leaves the sound where it was, as a browser's refused output choice does.
function follow_speakers(): void {
  if (gains.size === 0) {
    hold?.release();
    hold = null;
    routed = null;
    return;
  }
  const speakerId = choice.speakerId ?? '';
  if (hold && routed === speakerId) return;
  if (!hold) {
    const shell = outputs();
    if (!shell) return;
    hold = shell.hold();
  }
  routed = speakerId;
  void hold.route(speakerId).catch(() => undefined);
}

export function output_level(next: RemoteAudioChoice): number {
  if (next.deafened || !Number.isFinite(next.volume)) return 0;
  return Math.min(1, Math.max(0, next.volume));
}

/** The room view's current deafen and volume, applied at once to every remote track playing. */
export function choose_remote_audio_output(next: RemoteAudioChoice): void {
  choice = { ...next };
  const level = output_level(choice);
  for (const gain of gains) gain.gain.value = level;
  follow_speakers();
}

/** Keeps a player's gain at the room view's choice until the returned call. */
export function follow_remote_audio_output(gain: OutputGain): () => void {
  gain.gain.value = output_level(choice);
  gains.add(gain);
  follow_speakers();
  return () => {
    gains.delete(gain);
    follow_speakers();
  };
}

/** Marks a remote track the bridge plays itself, so the room view does not play it again. */
export function mark_played_by_bridge(track: MediaStreamTrack): void {
  playedHere.add(track);
}

export function played_by_bridge(track: MediaStreamTrack): boolean {
  return playedHere.has(track);
}
