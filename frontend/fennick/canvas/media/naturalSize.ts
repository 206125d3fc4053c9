// A picture's natural size, read from a temporary address that is always given back.
import { releaseProbeVideo } from '../../../lib/media/releaseProbeVideo.ts';
import type { MediaKind } from '../../document/types.ts';
import type { Size } from './mediaRules.ts';

export const PROBE_LIMIT_MS = 1_200;

export interface ProbePage {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  /** Starts loading; calls back once with the size or null. Returns a way to stop it. */
  load(kind: 'image' | 'video', url: string, done: (size: Size | null) => void): () => void;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserPage: ProbePage = {
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  load(kind, url, done) {
    if (kind === 'image') {
      const image = new Image();
      image.onload = () => done({ width: image.naturalWidth, height: image.naturalHeight });
      image.onerror = () => done(null);
      image.src = url;
      return () => {
        image.onload = image.onerror = null;
        image.removeAttribute('src');
      };
    }
    const video = document.createElement('video');
    video.preload = 'metadata';
    video.muted = true;
    video.onloadedmetadata = () => done({ width: video.videoWidth, height: video.videoHeight });
    video.onerror = () => done(null);
    video.src = url;
    return () => {
      video.onloadedmetadata = video.onerror = null;
      releaseProbeVideo(video);
    };
  },
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export function probeNaturalSize(file: Blob, kind: MediaKind, page: ProbePage = browserPage): Promise<Size | null> {
  if (kind === 'audio') return Promise.resolve(null);
  return new Promise((resolve) => {
    const url = page.createObjectURL(file);
    let stop: (() => void) | null = null;
    let settled = false;
    const finish = (size: Size | null) => {
      if (settled) return;
      settled = true;
      page.clearTimeout(timer);
      stop?.();
      page.revokeObjectURL(url);
      resolve(size && size.width > 0 && size.height > 0 ? { width: size.width, height: size.height } : null);
    };
    const timer = page.setTimeout(() => finish(null), PROBE_LIMIT_MS);
    try {
      stop = page.load(kind === 'video' ? 'video' : 'image', url, finish);
      if (settled) stop();
    } catch {
      finish(null);
    }
  });
}
