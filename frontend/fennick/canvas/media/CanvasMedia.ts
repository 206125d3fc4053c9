// The canvas's media: adding files (uploads, then one document save), reading bytes for the
// views through the cache, resizing, and forgetting bytes whose elements are gone.
import type { CanvasDocument, CanvasElement, MediaElement } from '../../document/types.ts';
import type { WorkspaceGateway } from '../../gateway/types.ts';
import { mediaKey } from '../../document/identifiers.ts';
import { MediaCache } from './mediaCache.ts';
import { mediaPosition, type MediaPlace, type PositionContext } from './mediaPosition.ts';
import { displaySize, mediaKind, mediaMimeType, mediaName, MEDIA_TEXTS, type Size } from './mediaRules.ts';
import { keyFactor, resizedMedia, type ResizeRoom } from './mediaResize.ts';

export interface CanvasMediaPort {
  gateway: Pick<WorkspaceGateway, 'saveCanvasMedia' | 'loadCanvasMedia' | 'deleteCanvasMedia' | 'canvasMediaAddress'>;
  document(ws: string): CanvasDocument;
  isReady(ws: string): boolean;
  /** Saves the whole document; rejects when it could not be saved. */
  save(ws: string, document: CanvasDocument): Promise<void>;
  /** Saves one changed element, announcing the failure sentence; false when it failed. */
  saveElement(ws: string, element: CanvasElement, failure: string): Promise<boolean>;
  selection(): { elementId: string | null; panelId: string | null };
  visibleArea(): PositionContext['view'];
  selectOnly(elementId: string): void;
  useSelectTool(): void;
  announce(text: string): void;
  newId(): string;
}

export class MediaAddError extends Error {}

export class CanvasMedia {
  readonly cache: MediaCache;
  readonly #port: CanvasMediaPort;
  readonly #reads = new Map<string, Promise<Blob | null>>();
  /** Bumped whenever a key is dropped, so a read that was overtaken is not cached. */
  readonly #generation = new Map<string, number>();
  /** Keys being uploaded: their elements are not in the document yet. */
  readonly #uploading = new Set<string>();

  constructor(port: CanvasMediaPort, cache = new MediaCache()) {
    this.#port = port;
    this.cache = cache;
  }

  mediaPosition(ws: string, size: Size, document: CanvasDocument = this.#port.document(ws)): MediaPlace {
    const { elementId, panelId } = this.#port.selection();
    return mediaPosition({ document, selectedElementId: elementId, selectedPanelId: panelId, view: this.#port.visibleArea() }, size);
  }

  /** Adds the supported files as media elements; the number added. Rejects when nothing could be added. */
  async addCanvasMediaFiles(ws: string, files: readonly File[], naturalSizes: readonly (Size | null)[]): Promise<number> {
    const base = this.#port.document(ws);
    const prepared: { element: MediaElement; file: File }[] = [];
    files.forEach((file, i) => {
      const kind = mediaKind(file);
      if (kind === null) return;
      const id = this.#port.newId();
      const size = displaySize(kind, naturalSizes[i] ?? null);
      const place = this.mediaPosition(ws, size, { ...base, elements: [...base.elements, ...prepared.map((p) => p.element)] });
      const element: MediaElement = {
        height: size.height,
        id,
        kind,
        mediaId: id,
        mimeType: mediaMimeType(file, kind),
        name: mediaName(file.name),
        size: file.size,
        type: 'media',
        width: size.width,
        ...place,
      };
      prepared.push({ element, file });
    });
    if (prepared.length === 0) {
      if (files.length > 0) this.#port.announce(MEDIA_TEXTS.unsupported);
      return 0;
    }
    this.#port.useSelectTool();

    const keys = prepared.map(({ element }) => mediaKey(ws, element.mediaId));
    for (const key of keys) this.#uploading.add(key);
    try {
      const uploads = await Promise.allSettled(
        prepared.map(async ({ element, file }) => {
          await this.#port.gateway.saveCanvasMedia(ws, element.mediaId, file);
          this.cache.put(mediaKey(ws, element.mediaId), file);
        }),
      );
      // Every upload has settled before anything is deleted: a chunk still on its way would
      // otherwise write the file again after its deletion.
      if (uploads.some((u) => u.status === 'rejected')) {
        await this.#discard(ws, prepared.map((p) => p.element));
        throw new MediaAddError(MEDIA_TEXTS.notAdded);
      }
      const current = this.#port.document(ws);
      const known = new Set(current.elements.map((e) => e.id));
      const added = prepared.map((p) => p.element).filter((e) => !known.has(e.id));
      try {
        await this.#port.save(ws, { ...current, elements: [...current.elements, ...added] });
      } catch {
        await this.#discard(ws, prepared.map((p) => p.element));
        throw new MediaAddError(MEDIA_TEXTS.notAdded);
      }
    } finally {
      for (const key of keys) this.#uploading.delete(key);
    }
    const last = prepared[prepared.length - 1].element;
    this.#port.selectOnly(last.id);
    this.#port.announce(prepared.length === 1 ? `${last.name} added to the canvas.` : `${prepared.length} media items added to the canvas.`);
    return prepared.length;
  }

  async #discard(ws: string, elements: readonly MediaElement[]): Promise<void> {
    await Promise.allSettled(elements.map((e) => this.#port.gateway.deleteCanvasMedia(ws, e.mediaId)));
    for (const e of elements) this.forget(mediaKey(ws, e.mediaId));
  }

  /** Probes the files' sizes, adds them and announces a failure; for the views. */
  async addFiles(ws: string, files: readonly File[], probe: (file: File) => Promise<Size | null>): Promise<number> {
    if (!this.#port.isReady(ws) || files.length === 0) return 0;
    const sizes = await Promise.all(files.map((file) => probe(file).catch(() => null)));
    try {
      return await this.addCanvasMediaFiles(ws, files, sizes);
    } catch {
      this.#port.announce(MEDIA_TEXTS.notAdded);
      return 0;
    }
  }

  /** The media's bytes typed as the element says, or null; one read per key at a time. */
  async loadCanvasMedia(ws: string, media: { mediaId: string; mimeType: string }): Promise<Blob | null> {
    const key = mediaKey(ws, media.mediaId);
    const cached = this.cache.get(key);
    const blob = cached ?? (await this.#read(ws, media.mediaId, key));
    if (!blob) return null;
    return blob.type === media.mimeType ? blob : blob.slice(0, blob.size, media.mimeType);
  }

  /**
   * Where the desktop's player reads a stored video from disk, so that its bytes never sit
   * in the page; null where it cannot (the browser, or a shell that refused), and the
   * bytes are then read as for any media.
   */
  async mediaAddress(ws: string, media: { mediaId: string; mimeType: string }): Promise<string | null> {
    const gateway = this.#port.gateway;
    if (!gateway.canvasMediaAddress) return null;
    try {
      return await gateway.canvasMediaAddress(ws, media.mediaId, media.mimeType);
    } catch {
      return null;
    }
  }

  #read(ws: string, mediaId: string, key: string): Promise<Blob | null> {
    const running = this.#reads.get(key);
    if (running) return running;
    const generation = this.#generation.get(key) ?? 0;
    const read = this.#port.gateway
      .loadCanvasMedia(ws, mediaId)
      .then((blob) => {
        if (blob && blob.size > 0 && (this.#generation.get(key) ?? 0) === generation) this.cache.put(key, blob);
        return blob && blob.size > 0 ? blob : null;
      })
      .finally(() => {
        if (this.#reads.get(key) === read) this.#reads.delete(key);
      });
    this.#reads.set(key, read);
    return read;
  }

  forget(key: string): void {
    this.#generation.set(key, (this.#generation.get(key) ?? 0) + 1);
    this.#reads.delete(key);
    this.cache.drop(key);
  }

  forgetWorkspace(ws: string): void {
    for (const key of this.cache.keys()) if (key.startsWith(`${ws}:`)) this.forget(key);
  }

  /** A new document: the cached bytes of media no element names any more are let go. */
  documentChanged(ws: string, document: CanvasDocument): void {
    if (this.cache.keys().length === 0) return;
    const named = new Set(document.elements.flatMap((e) => (e.type === 'media' ? [mediaKey(ws, e.mediaId)] : [])));
    for (const key of this.cache.keys()) if (key.startsWith(`${ws}:`) && !named.has(key) && !this.#uploading.has(key)) this.forget(key);
  }

  resizeRoom(ws: string, element: MediaElement): ResizeRoom {
    const panel = element.parentObjectId === undefined ? undefined : this.#port.document(ws).placements.find((p) => p.objectId === element.parentObjectId);
    return { x: element.x, y: element.y, panel: panel ? { width: panel.width, height: panel.height } : null };
  }

  /** Saves a new size for the element; false when it was not saved. */
  async resize(ws: string, element: MediaElement, size: Size): Promise<boolean> {
    if (!this.#port.isReady(ws)) return false;
    if (size.width === element.width && size.height === element.height) return true;
    const current = this.#port.document(ws).elements.find((e) => e.id === element.id);
    if (current?.type !== 'media') return false;
    return this.#port.saveElement(ws, { ...current, width: size.width, height: size.height }, MEDIA_TEXTS.sizeNotSaved);
  }

  /** Arrow keys on the resize handle; true when the key was taken. */
  resizeByKey(ws: string, element: MediaElement, key: string, shift: boolean): boolean {
    const factor = keyFactor(element, key, shift);
    if (factor === null) return false;
    void this.resize(ws, element, resizedMedia(element, factor, this.resizeRoom(ws, element)));
    return true;
  }
}
