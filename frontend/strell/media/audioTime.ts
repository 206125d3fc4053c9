// The audio player's clock: "01:05", and from one hour on "1:02:05".

const two = (n: number) => String(n).padStart(2, '0');

export function audio_time(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '00:00';
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = whole % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(rest)}` : `${two(minutes)}:${two(rest)}`;
}

export const AUDIO_VOLUME_KEY = 'quorlen.strell.audio-volume';

export function read_audio_volume(storage: Storage | null): number {
  try {
    const raw = storage?.getItem(AUDIO_VOLUME_KEY);
    if (raw === null || raw === undefined || raw.trim() === '') return 1;
    const value = Number(raw);
    return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 1;
  } catch {
    return 1;
  }
}

export function store_audio_volume(storage: Storage | null, volume: number): void {
  try {
    storage?.setItem(AUDIO_VOLUME_KEY, String(Math.min(1, Math.max(0, volume))));
  } catch {
    // A full or refused storage keeps the volume for this player only.
  }
}

/** Where a jump or the slider lands: within 0 and the duration, or nowhere when it is unknown. */
export function audio_seek(position: number, duration: number): number | null {
  if (!Number.isFinite(duration) || duration <= 0 || !Number.isFinite(position)) return null;
  return Math.min(duration, Math.max(0, position));
}
