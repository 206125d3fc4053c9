// Media on the stage: files from the toolbar or pasted onto the canvas become media elements,
// and a media element opens in the viewer.
import type { CanvasElement } from '../../document/types.ts';
import { canvasMediaApi } from '../media/canvasMediaApi.ts';
import type { MediaViewApi } from '../media/mediaViewApi.ts';
import { clipboardMediaFiles, mediaKind, MEDIA_TEXTS, type Size } from '../media/mediaRules.ts';
import { MediaViewerState } from '../media/mediaViewer.svelte.ts';
import { probeNaturalSize } from '../media/naturalSize.ts';
import type { StageContext } from './stageContext.ts';

export type SizeProbe = (file: File) => Promise<Size | null>;

function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

export class StageMedia {
  readonly viewer = new MediaViewerState();
  readonly api: MediaViewApi;
  readonly #ctx: StageContext;
  readonly #probe: SizeProbe;

  constructor(ctx: StageContext, probe: SizeProbe = (file) => probeNaturalSize(file, mediaKind(file) ?? 'audio')) {
    this.#ctx = ctx;
    this.#probe = probe;
    this.api = canvasMediaApi(() => ctx.controller, {
      workspaceId: () => ctx.ws(),
      root: () => ctx.viewportEl(),
      pixelsPerUnit: () => ctx.viewport()?.pixelsPerUnit() ?? 1,
      viewer: this.viewer,
    });
  }

  add(files: readonly File[]): void {
    void this.#ctx.controller.media.addFiles(this.#ctx.ws(), files, this.#probe);
  }

  /**
   * Files pasted while the canvas is shown and ready and nothing is being typed become media.
   * A paste in another area is not the canvas's: a hidden canvas would also place it by a
   * view of no size, far out of sight.
   */
  paste(event: ClipboardEvent, shown: boolean): void {
    const viewportEl = this.#ctx.viewportEl();
    if (!shown || !viewportEl || viewportEl.clientWidth === 0) return;
    if (!this.#ctx.snapshot().isCanvasDocumentReady || typingTarget(event.target) || typingTarget(window.document.activeElement)) return;
    const data = event.clipboardData;
    if (!data) return;
    const items = Array.from(data.items ?? []).filter((i) => i.kind === 'file');
    const given = items.length > 0 ? items.flatMap((i) => i.getAsFile() ?? []) : Array.from(data.files ?? []);
    if (given.length === 0) return;
    event.preventDefault();
    const files = clipboardMediaFiles(given, Date.now());
    if (files.length === 0) this.#ctx.controller.state.announce(MEDIA_TEXTS.unsupported);
    else this.add(files);
  }

  async view(element: CanvasElement): Promise<void> {
    if (element.type !== 'media') return;
    const blob = await this.#ctx.controller.loadCanvasMedia(this.#ctx.ws(), element);
    if (blob) this.viewer.open(element, blob);
  }
}
