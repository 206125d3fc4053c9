// How large a medium's box is drawn before and after the medium arrives, so that the list
// around it does not jump when it loads.

export const MAX_BOX_WIDTH = 620;
export const MAX_BOX_HEIGHT = 430;
export const AUDIO_BOX_HEIGHT = 76;
const MIN_RATIO = 0.35;
const MAX_RATIO = 4;
const DEFAULT_RATIO = 16 / 9;

export interface MediaBox {
  width: number;
  height: number;
  ratio: number;
  /** Stretched to the taller height a carousel shares. */
  equalised: boolean;
}

const positive = (n: number | undefined | null): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

export function media_ratio(width?: number | null, height?: number | null): number {
  if (!positive(width) || !positive(height)) return DEFAULT_RATIO;
  return Math.min(MAX_RATIO, Math.max(MIN_RATIO, width / height));
}

/** The box of a picture, GIF or video; never wider than 620 nor taller than 430. */
export function visual_box(width: number | undefined | null, height: number | undefined | null, maxWidth = MAX_BOX_WIDTH, sharedHeight?: number | null): MediaBox {
  const ratio = media_ratio(width, height);
  const widest = Math.max(1, Math.min(MAX_BOX_WIDTH, maxWidth, MAX_BOX_HEIGHT * ratio));
  const natural = positive(width) ? width : widest;
  const boxWidth = Math.min(widest, Math.max(1, natural));
  const ownHeight = Math.max(1, Math.round(boxWidth / ratio));
  const box: MediaBox = { width: Math.max(1, Math.round(boxWidth)), height: ownHeight, ratio, equalised: false };
  if (!positive(sharedHeight)) return box;
  const shared = Math.max(ownHeight, Math.round(sharedHeight));
  return { width: Math.max(1, Math.round(shared * ratio)), height: shared, ratio, equalised: shared > ownHeight };
}

export function audio_box(maxWidth = MAX_BOX_WIDTH): MediaBox {
  return { width: Math.min(MAX_BOX_WIDTH, Math.max(1, maxWidth)), height: AUDIO_BOX_HEIGHT, ratio: 0, equalised: false };
}

export interface SizedMedia {
  kind: string;
  width?: number;
  height?: number;
}

/** The height a carousel gives every visual medium, or null when fewer than two share it. */
export function shared_height(media: readonly SizedMedia[], maxWidth: number): number | null {
  const visual = media.filter((m) => m.kind !== 'audio');
  if (visual.length < 2) return null;
  return Math.max(...visual.map((m) => visual_box(m.width, m.height, maxWidth).height));
}
