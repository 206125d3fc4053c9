// Where the shell runs the calls, remote audio is played by the bridge straight into its audio
// context's output: this web view plays nothing of a stream made by a stream destination node
// through an <audio> element. The room view still decides how loud that is and when it is
// deafened; this holds its choice and applies it to every remote track the bridge plays.

export interface RemoteAudioChoice {
  deafened: boolean;
  /** 0 to 1, the speaker volume already scaled. */
  volume: number;
}

/** The part of a gain node the output sets. */
export interface OutputGain {
  gain: { value: number };
}

let choice: RemoteAudioChoice = { deafened: false, volume: 1 };
const gains = new Set<OutputGain>();
const playedHere = new WeakSet<MediaStreamTrack>();

export function output_level(next: RemoteAudioChoice): number {
  if (next.deafened || !Number.isFinite(next.volume)) return 0;
  return Math.min(1, Math.max(0, next.volume));
}

/** The room view's current deafen and volume, applied at once to every remote track playing. */
export function choose_remote_audio_output(next: RemoteAudioChoice): void {
  choice = { ...next };
  const level = output_level(choice);
  for (const gain of gains) gain.gain.value = level;
}

/** Keeps a player's gain at the room view's choice until the returned call. */
export function follow_remote_audio_output(gain: OutputGain): () => void {
  gain.gain.value = output_level(choice);
  gains.add(gain);
  return () => {
    gains.delete(gain);
  };
}

/** Marks a remote track the bridge plays itself, so the room view does not play it again. */
export function mark_played_by_bridge(track: MediaStreamTrack): void {
  playedHere.add(track);
}

export function played_by_bridge(track: MediaStreamTrack): boolean {
  return playedHere.has(track);
}
