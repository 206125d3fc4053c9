// Frame rate and resolution of a screen share, kept on this machine by the voice session,
// and what they ask of the capture and of the encoder.
import { pageStorage, reachStorage, readJson, writeJson } from '../../lib/localStore.ts';

export interface PresentationSettings {
  fps: number;
  /** Lines: 720, 1080 or 1440. */
  resolution: number;
}

export const PRESENTATION_KEY = 'quorlen.sarnet.presentation.v1';
export const FPS_CHOICES = [15, 24, 30, 60, 120] as const;
export const RESOLUTION_CHOICES = [720, 1080, 1440] as const;
export const DEFAULT_PRESENTATION: Readonly<PresentationSettings> = Object.freeze({ fps: 30, resolution: 1080 });

/** The nearest choice; on a tie the earlier one, and the choices ascend, so the smaller. */
export function nearest_choice(value: unknown, choices: readonly number[], fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  let best = choices[0]!;
  for (const choice of choices) if (Math.abs(choice - value) < Math.abs(best - value)) best = choice;
  return best;
}

export function normalize_presentation_settings(value: unknown): PresentationSettings {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { ...DEFAULT_PRESENTATION };
  const record = value as Record<string, unknown>;
  return {
    fps: nearest_choice(record.fps, FPS_CHOICES, DEFAULT_PRESENTATION.fps),
    resolution: nearest_choice(record.resolution, RESOLUTION_CHOICES, DEFAULT_PRESENTATION.resolution),
  };
}


export function load_presentation_settings(storage: () => Storage | undefined = pageStorage): PresentationSettings {
  return normalize_presentation_settings(readJson(reachStorage(storage), PRESENTATION_KEY));
}

export function save_presentation_settings(settings: PresentationSettings, storage: () => Storage | undefined = pageStorage): void {
  // Refused, the share still uses the settings; only the next start forgets them.
  writeJson(reachStorage(storage), PRESENTATION_KEY, { fps: settings.fps, resolution: settings.resolution });
}

export function presentation_size(resolution: number): { width: number; height: number } {
  if (resolution >= 1440) return { width: 2560, height: 1440 };
  if (resolution >= 1080) return { width: 1920, height: 1080 };
  return { width: 1280, height: 720 };
}

export interface PresentationConstraints {
  frameRate: ConstrainDoubleRange;
  height: ConstrainULongRange;
  width: ConstrainULongRange;
}

export function presentation_constraints(settings: PresentationSettings, exact = false): PresentationConstraints {
  const { width, height } = presentation_size(settings.resolution);
  const range = (value: number) => (exact ? { min: value, ideal: value, max: value } : { ideal: value, max: value });
  return { frameRate: range(settings.fps), height: range(height), width: range(width) };
}

/** Bits per second: a base by resolution, scaled by frame rate. */
export function presentation_bitrate(settings: PresentationSettings): number {
  const base = settings.resolution >= 1440 ? 18_000_000 : settings.resolution >= 1080 ? 12_000_000 : 6_000_000;
  const factor = settings.fps >= 120 ? 2 : settings.fps >= 60 ? 1.35 : settings.fps < 30 ? 0.8 : 1;
  return Math.round(base * factor);
}
