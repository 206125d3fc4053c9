import { clamp } from '../document/normalize.ts';
import { WORLD_HEIGHT, WORLD_WIDTH } from '../document/types.ts';
import type { ViewportPort } from './canvasHost.ts';
import type { CanvasState } from './CanvasState.ts';
import { clientToWorld, interfaceScale, type Point } from './geometry.ts';
import type { ViewMetrics } from './visibleWorld.ts';
import {
  anchoredZoom,
  captureCamera,
  clampZoom,
  committedScroll,
  restoreCorner,
  wheelOutcome,
  WheelJudge,
  ZOOM_STEP,
  WORLD_CENTRE,
  type Camera,
  type LiveZoom,
} from './viewport.ts';

export const RECT_CACHE_MS = 500;
export const ZOOM_COMMIT_MS = 160;
export const CAMERA_CAPTURE_MS = 140;

/** The elements the viewport drives: the scroller, the space it scrolls over, the scaled surface. */
export interface ViewportElements {
  viewport: HTMLElement;
  space: HTMLElement;
  surface: HTMLElement;
}

/**
 * Zoom, pan, scroll and camera of the canvas over its DOM elements. Zoom frames are shown as
 * one transform of the surface and committed after a quiet time; a pan writes the scroll once
 * per animation frame.
 */
export class CanvasViewport implements ViewportPort {
  readonly #els: ViewportElements;
  readonly #state: CanvasState;
  readonly #workspace: () => string | null;
  readonly #judge = new WheelJudge();
  #rect: DOMRect | null = null;
  #rectAt = Number.NEGATIVE_INFINITY;
  #live: LiveZoom | null = null;
  #request: { zoom: number; anchor: Point } | null = null;
  #frame = 0;
  #commitTimer: ReturnType<typeof setTimeout> | undefined;
  #captureTimer: ReturnType<typeof setTimeout> | undefined;
  #restoring = false;
  #restoreToken = 0;
  #pan: { pointerId: number; start: Point; scroll: Point; latest: Point; frame: number } | null = null;
  readonly #onWheel = (event: WheelEvent) => this.handleCanvasWheel(event);
  /** The world point the view is centred on, kept while the viewport changes size. */
  #centre: Camera | null = null;
  #size = { width: 0, height: 0 };
  /** Where the view itself last scrolled to: that scroll moves no camera. */
  #placed: { left: number; top: number } | null = null;
  readonly #resizes: ResizeObserver | null;
  readonly #viewListeners = new Set<() => void>();
  #reveal: ((id: string) => void) | null = null;

  constructor(elements: ViewportElements, state: CanvasState, workspace: () => string | null) {
    this.#els = elements;
    this.#state = state;
    this.#workspace = workspace;
    // Zooming must be able to stop the browser's own wheel scrolling.
    elements.viewport.addEventListener('wheel', this.#onWheel, { passive: false });
    this.#resizes = typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.#resized()) : null;
    this.#resizes?.observe(elements.viewport);
  }

  /** A side panel opening or the window changing size keeps the same point in the middle. */
  #resized(): void {
    const v = this.#els.viewport;
    const size = { width: v.clientWidth, height: v.clientHeight };
    const changed = size.width !== this.#size.width || size.height !== this.#size.height;
    this.#size = size;
    this.#rect = null;
    // Centred first, then announced once: nothing is drawn for the place the view had before
    // its new size.
    if (changed && this.#centre && !this.#live && !this.#restoring) return this.#scrollToCentre(this.#centre, this.zoom());
    this.#viewChanged();
  }

  #scrollToCentre(camera: Camera | null, zoom: number): void {
    const v = this.#els.viewport;
    const corner = restoreCorner(camera, { width: v.clientWidth / zoom, height: v.clientHeight / zoom });
    v.scrollTo({ left: corner.x * zoom, top: corner.y * zoom, behavior: 'instant' });
    this.#placed = { left: v.scrollLeft, top: v.scrollTop };
    this.#viewChanged();
  }

  /** What the view shows now, a live zoom included. */
  viewMetrics(): ViewMetrics {
    const v = this.#els.viewport;
    const live = this.#live;
    return {
      scrollLeft: v.scrollLeft,
      scrollTop: v.scrollTop,
      width: v.clientWidth,
      height: v.clientHeight,
      zoom: live?.zoom ?? this.zoom(),
      offsetX: live?.offsetX ?? 0,
      offsetY: live?.offsetY ?? 0,
    };
  }

  /** Calls the listener whenever the part of the world in view may have changed. */
  onViewChange(listener: () => void): () => void {
    this.#viewListeners.add(listener);
    return () => this.#viewListeners.delete(listener);
  }

  #viewChanged(): void {
    for (const listener of this.#viewListeners) listener();
  }

  /** Told the id of an item about to be brought into view, so it is drawn wherever it is. */
  setRevealer(reveal: ((id: string) => void) | null): void {
    this.#reveal = reveal;
  }

  destroy(): void {
    this.#els.viewport.removeEventListener('wheel', this.#onWheel);
    this.#resizes?.disconnect();
    cancelAnimationFrame(this.#frame);
    clearTimeout(this.#commitTimer);
    clearTimeout(this.#captureTimer);
  }

  scale(): number {
    const root = document.documentElement;
    return interfaceScale(
      root.style.getPropertyValue('--app-scale'),
      getComputedStyle(root).getPropertyValue('--app-scale'),
      root.getAttribute('data-scale-mode'),
    );
  }

  zoom(): number {
    const ws = this.#workspace();
    return ws ? this.#state.zoomFor(ws) : 1;
  }

  #viewRect(): DOMRect {
    const now = performance.now();
    if (!this.#rect || now - this.#rectAt > RECT_CACHE_MS) {
      this.#rect = this.#els.viewport.getBoundingClientRect();
      this.#rectAt = now;
    }
    return this.#rect;
  }

  /** View size in interface units (the scroll positions' units). */
  #viewSize() {
    return { width: this.#els.viewport.clientWidth, height: this.#els.viewport.clientHeight };
  }

  visibleCentre(): Point {
    const z = this.zoom();
    const v = this.#els.viewport;
    return { x: (v.scrollLeft + v.clientWidth / 2) / z, y: (v.scrollTop + v.clientHeight / 2) / z };
  }

  visibleArea(): { left: number; top: number; width: number; height: number } {
    const z = this.zoom();
    const v = this.#els.viewport;
    return { left: v.scrollLeft / z, top: v.scrollTop / z, width: v.clientWidth / z, height: v.clientHeight / z };
  }

  clientToWorld(client: Point): Point {
    const rect = this.#els.viewport.getBoundingClientRect();
    const v = this.#els.viewport;
    return clientToWorld(client, { left: rect.left, top: rect.top, scrollLeft: v.scrollLeft, scrollTop: v.scrollTop }, this.scale(), this.zoom());
  }

  containsClient(client: Point): boolean {
    const r = this.#els.viewport.getBoundingClientRect();
    return client.x >= r.left && client.x <= r.right && client.y >= r.top && client.y <= r.bottom;
  }

  pixelsPerUnit(): number {
    return this.scale() * this.zoom();
  }

  #reducedMotion(): boolean {
    return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  }

  /**
   * Scrolls only the viewport (never the page around it) so the node is centred, or just
   * inside the view for "nearest".
   */
  #bringIntoView(node: HTMLElement, block: 'center' | 'nearest'): void {
    const v = this.#els.viewport;
    const view = v.getBoundingClientRect();
    const box = node.getBoundingClientRect();
    const along = (start: number, size: number, viewStart: number, viewSize: number) => {
      if (block === 'center') return start + size / 2 - (viewStart + viewSize / 2);
      if (start < viewStart) return start - viewStart;
      if (start + size > viewStart + viewSize) return Math.min(start + size - (viewStart + viewSize), start - viewStart);
      return 0;
    };
    const s = this.scale();
    const dx = along(box.left, box.width, view.left, view.width) / s;
    const dy = along(box.top, box.height, view.top, view.height) / s;
    if (dx !== 0 || dy !== 0) v.scrollBy({ left: dx, top: dy, behavior: this.#reducedMotion() ? 'instant' : 'smooth' });
  }

  /**
   * Runs a frame after the next one. A new selection can change the toolbar's height in the
   * next frame, and the scroll that keeps the canvas still then would cut short a smooth
   * scroll started before it.
   */
  #afterNextLayout(run: () => void): void {
    requestAnimationFrame(() => requestAnimationFrame(run));
  }

  focusPanel(objectId: string, block: 'center' | 'nearest', takeFocus = true): void {
    this.#reveal?.(objectId);
    this.#afterNextLayout(() => {
      const panel = this.#els.surface.querySelector<HTMLElement>(`section[data-panel-id="${CSS.escape(objectId)}"]`);
      if (!panel) return;
      this.#bringIntoView(panel, block);
      if (takeFocus) panel.querySelector<HTMLElement>('[data-drag-handle]')?.focus({ preventScroll: true });
    });
  }

  focusElement(elementId: string): void {
    this.#reveal?.(elementId);
    this.#afterNextLayout(() => {
      const node = this.#els.surface.querySelector<HTMLElement>(`[data-element-id="${CSS.escape(elementId)}"]`);
      if (!node) return;
      this.#bringIntoView(node, 'center');
      node.focus({ preventScroll: true });
    });
  }

  // ---- zoom

  #applySpace(zoom: number): void {
    this.#els.space.style.width = `${WORLD_WIDTH * zoom}px`;
    this.#els.space.style.height = `${WORLD_HEIGHT * zoom}px`;
    this.#els.surface.style.transform = `scale(${zoom})`;
  }

  handleCanvasWheel(event: WheelEvent): void {
    if (event.deltaY === 0 || this.#workspace() === null) return;
    const device = this.#judge.judge({
      deltaX: event.deltaX,
      deltaY: event.deltaY,
      deltaMode: event.deltaMode,
      ctrlKey: event.ctrlKey,
      wheelDeltaY: (event as WheelEvent & { wheelDeltaY?: number }).wheelDeltaY,
      timeStamp: event.timeStamp,
    });
    const current = this.#request?.zoom ?? this.#live?.zoom ?? this.zoom();
    const outcome = wheelOutcome(event, device, current, this.#els.viewport.clientHeight);
    if (outcome.kind === 'ignore') return;
    if (outcome.kind === 'scroll') {
      this.#cancelZoom();
      return;
    }
    event.preventDefault();
    const rect = this.#viewRect();
    const s = this.scale();
    const anchor = {
      x: clamp(event.clientX - rect.left, 0, rect.width) / s,
      y: clamp(event.clientY - rect.top, 0, rect.height) / s,
    };
    this.#requestZoom(outcome.zoom, anchor);
  }

  #centreAnchor(): Point {
    const v = this.#viewSize();
    return { x: v.width / 2, y: v.height / 2 };
  }

  zoomIn(): void {
    this.#requestZoom(clampZoom((this.#request?.zoom ?? this.#live?.zoom ?? this.zoom()) * ZOOM_STEP), this.#centreAnchor());
  }

  zoomOut(): void {
    this.#requestZoom(clampZoom((this.#request?.zoom ?? this.#live?.zoom ?? this.zoom()) / ZOOM_STEP), this.#centreAnchor());
  }

  resetZoom(): void {
    this.#requestZoom(1, this.#centreAnchor());
  }

  /** A newer request replaces an older one within a frame. */
  #requestZoom(zoom: number, anchor: Point): void {
    this.#request = { zoom, anchor };
    if (this.#frame === 0) this.#frame = requestAnimationFrame(() => this.#applyZoomFrame());
  }

  #applyZoomFrame(): void {
    this.#frame = 0;
    const request = this.#request;
    this.#request = null;
    if (!request) return;
    const v = this.#els.viewport;
    const live = this.#live ?? { zoom: this.zoom(), offsetX: 0, offsetY: 0 };
    this.#live = anchoredZoom(live, { scrollLeft: v.scrollLeft, scrollTop: v.scrollTop }, request.anchor, request.zoom);
    this.#els.surface.style.transform = `translate(${this.#live.offsetX}px, ${this.#live.offsetY}px) scale(${this.#live.zoom})`;
    v.dataset.zooming = 'true';
    this.#viewChanged();
    clearTimeout(this.#commitTimer);
    this.#commitTimer = setTimeout(() => this.#commitZoom(), ZOOM_COMMIT_MS);
  }

  #commitZoom(): void {
    const live = this.#live;
    this.#live = null;
    const ws = this.#workspace();
    if (!live || !ws) return;
    const v = this.#els.viewport;
    // Read before the space shrinks: the browser clamps the scroll as soon as it does.
    const scroll = committedScroll(live, { scrollLeft: v.scrollLeft, scrollTop: v.scrollTop }, this.#viewSize());
    this.#applySpace(live.zoom);
    v.scrollLeft = scroll.scrollLeft;
    v.scrollTop = scroll.scrollTop;
    this.#state.setZoom(ws, live.zoom);
    delete v.dataset.zooming;
    this.#viewChanged();
    this.#capture();
  }

  #cancelZoom(): void {
    if (!this.#live && !this.#request) return;
    cancelAnimationFrame(this.#frame);
    this.#frame = 0;
    this.#request = null;
    clearTimeout(this.#commitTimer);
    // The zoom reached so far is kept, as if its quiet time had passed.
    this.#commitZoom();
  }

  // ---- pan and scroll

  startCanvasPan(event: PointerEvent): void {
    if (event.button !== 0 || this.#pan) return;
    const v = this.#els.viewport;
    v.setPointerCapture?.(event.pointerId);
    this.#pan = { pointerId: event.pointerId, start: { x: event.clientX, y: event.clientY }, scroll: { x: v.scrollLeft, y: v.scrollTop }, latest: { x: event.clientX, y: event.clientY }, frame: 0 };
    this.#state.setFlags({ isPanning: true });
  }

  continueCanvasPan(event: PointerEvent): void {
    const pan = this.#pan;
    if (!pan || pan.pointerId !== event.pointerId) return;
    pan.latest = { x: event.clientX, y: event.clientY };
    if (pan.frame !== 0) return;
    pan.frame = requestAnimationFrame(() => {
      pan.frame = 0;
      const s = this.scale();
      this.#els.viewport.scrollLeft = pan.scroll.x - (pan.latest.x - pan.start.x) / s;
      this.#els.viewport.scrollTop = pan.scroll.y - (pan.latest.y - pan.start.y) / s;
    });
  }

  finishCanvasPan(event?: PointerEvent): void {
    const pan = this.#pan;
    if (!pan || (event && pan.pointerId !== event.pointerId)) return;
    cancelAnimationFrame(pan.frame);
    this.#pan = null;
    this.#state.setFlags({ isPanning: false });
    this.#capture();
  }

  handleCanvasPanCaptureLost(event: PointerEvent): void {
    this.finishCanvasPan(event);
  }

  handleCanvasScroll(): void {
    const v = this.#els.viewport;
    this.#viewChanged();
    if (this.#placed && v.scrollLeft === this.#placed.left && v.scrollTop === this.#placed.top) return;
    this.#placed = null;
    this.#els.viewport.dataset.scrolling = 'true';
    clearTimeout(this.#captureTimer);
    this.#captureTimer = setTimeout(() => this.#capture(), CAMERA_CAPTURE_MS);
  }

  #capture(): void {
    if (this.#live || this.#restoring) return;
    const ws = this.#workspace();
    delete this.#els.viewport.dataset.scrolling;
    const camera = this.captureCamera();
    if (camera) this.#centre = camera;
    if (ws && camera && this.#state.snapshot.isCameraReady) this.#state.setCamera(ws, camera);
  }

  captureCamera(): Camera | null {
    const v = this.#els.viewport;
    if (v.clientWidth === 0) return null;
    return captureCamera({ scrollLeft: v.scrollLeft, scrollTop: v.scrollTop }, this.zoom(), { width: v.clientWidth / this.zoom(), height: v.clientHeight / this.zoom() });
  }

  restoreCamera(camera: Camera | null, zoom: number): void {
    const token = ++this.#restoreToken;
    this.#restoring = true;
    this.#live = null;
    this.#applySpace(zoom);
    this.#viewChanged();
    requestAnimationFrame(() => {
      if (token !== this.#restoreToken) return;
      this.#restoring = false;
      // Ready before the view announces its place: what follows the view (the drawn window)
      // waits for the camera, not for the scroll position the view was laid out at.
      this.#state.setFlags({ isCameraReady: true });
      this.#scrollToCentre(camera, zoom);
      this.#centre = camera ?? WORLD_CENTRE;
    });
  }

  cancelRestore(): void {
    this.#restoreToken += 1;
    this.#restoring = false;
  }

  endInteractions(): void {
    if (this.#pan) this.finishCanvasPan();
  }
}
