// The photo viewer's zoom, pan and download note, outside the component.

export const DEFAULT_WIDTH = 1_800;
export const DEFAULT_HEIGHT = 1_200;
export const NOTE_MS = 2_200;
export const MAX_ZOOM = 8;

export function imageSize(width: number | undefined, height: number | undefined): { width: number; height: number } {
  const ok = (n: number | undefined): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;
  return { width: ok(width) ? width : DEFAULT_WIDTH, height: ok(height) ? height : DEFAULT_HEIGHT };
}

/** The scale at which the whole image fits the view. */
export function fitScale(image: { width: number; height: number }, view: { width: number; height: number }): number {
  if (!(view.width > 0) || !(view.height > 0)) return 1;
  return Math.min(view.width / image.width, view.height / image.height);
}

/** The scale at which the image covers the view. */
export function fillScale(image: { width: number; height: number }, view: { width: number; height: number }): number {
  if (!(view.width > 0) || !(view.height > 0)) return 1;
  return Math.max(view.width / image.width, view.height / image.height);
}

export type DownloadNote = 'Preparing download…' | 'Added to Downloads' | 'Download failed · Try again' | null;

export class PhotoViewState {
  zoom = $state(1);
  x = $state(0);
  y = $state(0);
  note = $state<DownloadNote>(null);
  #noteTimer: ReturnType<typeof setTimeout> | null = null;

  /** Zoom relative to the fitted size, from 1 up to MAX_ZOOM; back at 1 the image recentres. */
  zoomBy(factor: number): void {
    this.zoom = Math.min(MAX_ZOOM, Math.max(1, this.zoom * factor));
    if (this.zoom === 1) this.x = this.y = 0;
  }

  zoomTo(zoom: number): void {
    this.zoom = Math.min(MAX_ZOOM, Math.max(1, zoom));
    if (this.zoom === 1) this.x = this.y = 0;
  }

  pan(dx: number, dy: number): void {
    if (this.zoom === 1) return;
    this.x += dx;
    this.y += dy;
  }

  #downloading = false;

  /** A press while a download runs does nothing. */
  async download(run: () => void | Promise<void>): Promise<void> {
    if (this.#downloading) return;
    this.#downloading = true;
    this.#show('Preparing download…', false);
    try {
      await run();
      this.#show('Added to Downloads', true);
    } catch {
      this.#show('Download failed · Try again', true);
    } finally {
      this.#downloading = false;
    }
  }

  #show(note: DownloadNote, expires: boolean): void {
    if (this.#noteTimer) clearTimeout(this.#noteTimer);
    this.#noteTimer = null;
    this.note = note;
    if (expires) this.#noteTimer = setTimeout(() => (this.note = null), NOTE_MS);
  }

  dispose(): void {
    if (this.#noteTimer) clearTimeout(this.#noteTimer);
    this.#noteTimer = null;
  }
}
