import { SectionState } from '../../lib/state/index.ts';
import { EMPTY_CANVAS_DOCUMENT, type CanvasDocument, type CanvasPlacement } from '../document/types.ts';
import type { KnowledgeObject } from '../gateway/types.ts';
import type { Camera } from './viewport.ts';

export type CanvasTool = 'select' | 'rectangle' | 'arrow' | 'text';

export interface SelectedItem {
  readonly id: string;
  readonly kind: 'panel' | 'element';
}

/** A placed panel: its knowledge object and where it lies on the canvas. */
export interface PlacedPanel extends CanvasPlacement {
  readonly object: KnowledgeObject;
}

export interface SearchHighlight {
  readonly id: string;
  readonly kind: 'panel' | 'element';
  readonly query: string;
  readonly token: number;
}

export interface TextArrowSource {
  readonly anchor: unknown;
  readonly elementId: string;
  readonly parentObjectId?: string;
}

export interface CanvasSnapshot {
  readonly activeTool: CanvasTool;
  readonly announcement: string;
  readonly cameras: Readonly<Record<string, Camera>>;
  readonly canvasDocuments: Readonly<Record<string, CanvasDocument>>;
  readonly editingTextId: string | null;
  readonly enteringObjects: Readonly<Record<string, true>>;
  readonly isCameraReady: boolean;
  readonly isCanvasDocumentReady: boolean;
  readonly isDropTarget: boolean;
  readonly isPanning: boolean;
  readonly placements: Readonly<Record<string, readonly PlacedPanel[]>>;
  readonly resizingObjectId: string | null;
  readonly searchHighlight: SearchHighlight | null;
  readonly selectedItems: readonly SelectedItem[];
  readonly selectedCardId: string | null;
  readonly selectedElementId: string | null;
  readonly selectedGlobalElementId: string | null;
  readonly shapeFill: string;
  readonly shapeStroke: string;
  readonly textArrowSource: TextArrowSource | null;
  readonly textArrowCursor: { x: number; y: number } | null;
  readonly zooms: Readonly<Record<string, number>>;
}

export const DEFAULT_SHAPE_FILL = '#dcece5';
export const DEFAULT_SHAPE_STROKE = '#397565';

export const INITIAL_CANVAS: CanvasSnapshot = Object.freeze({
  activeTool: 'select',
  announcement: '',
  cameras: {},
  canvasDocuments: {},
  editingTextId: null,
  enteringObjects: {},
  isCameraReady: false,
  isCanvasDocumentReady: false,
  isDropTarget: false,
  isPanning: false,
  placements: {},
  resizingObjectId: null,
  searchHighlight: null,
  selectedItems: [],
  selectedCardId: null,
  selectedElementId: null,
  selectedGlobalElementId: null,
  shapeFill: DEFAULT_SHAPE_FILL,
  shapeStroke: DEFAULT_SHAPE_STROKE,
  textArrowSource: null,
  textArrowCursor: null,
  zooms: {},
});

const enteringKey = (workspaceId: string, objectId: string) => `${workspaceId}:${objectId}`;

function without<T>(record: Readonly<Record<string, T>>, key: string): Record<string, T> {
  const out = { ...record };
  delete out[key];
  return out;
}

/** The selection fields that follow from a list of selected items: the last one decides. */
function selectionFields(items: readonly SelectedItem[], editingTextId: string | null) {
  const last = items.at(-1) ?? null;
  const elementId = last?.kind === 'element' ? last.id : null;
  const keepsEditing = editingTextId !== null && items.length === 1 && items[0].kind === 'element' && items[0].id === editingTextId;
  return {
    selectedItems: items,
    selectedCardId: last?.kind === 'panel' ? last.id : null,
    selectedElementId: elementId,
    selectedGlobalElementId: elementId,
    editingTextId: keepsEditing ? editingTextId : null,
  };
}

/** The published state of the canvas editor: tools, selection, documents, placements and views. */
export class CanvasState extends SectionState<CanvasSnapshot> {
  constructor(initial: CanvasSnapshot = INITIAL_CANVAS) {
    super(initial);
  }

  #set(patch: Partial<CanvasSnapshot>): void {
    this.update((s) => ({ ...s, ...patch }));
  }

  setTool(tool: CanvasTool): void {
    const s = this.snapshot;
    if (s.activeTool === tool && (tool === 'arrow' || s.textArrowSource === null)) return;
    // Any tool but the arrow disarms an armed phrase.
    this.#set(tool === 'arrow' ? { activeTool: tool } : { activeTool: tool, textArrowSource: null, textArrowCursor: null });
  }

  #select(item: SelectedItem | null, additive: boolean): void {
    const s = this.snapshot;
    if (item === null) {
      this.#set(selectionFields([], null));
      return;
    }
    const has = s.selectedItems.some((i) => i.id === item.id && i.kind === item.kind);
    let items: SelectedItem[];
    if (additive) items = has ? s.selectedItems.filter((i) => !(i.id === item.id && i.kind === item.kind)) : [...s.selectedItems, item];
    else items = [item];
    this.#set(selectionFields(items, s.editingTextId));
  }

  selectCard(id: string | null, options: { additive?: boolean } = {}): void {
    this.#select(id === null ? null : { id, kind: 'panel' }, options.additive ?? false);
  }

  selectGlobalElement(id: string | null, options: { additive?: boolean } = {}): void {
    this.#select(id === null ? null : { id, kind: 'element' }, options.additive ?? false);
  }

  /** Puts a text block in edit mode (it becomes the lone selection), or ends edit mode. */
  editText(id: string | null): void {
    if (id === null) {
      if (this.snapshot.editingTextId !== null) this.#set({ editingTextId: null });
      return;
    }
    // Editing any text block disarms an armed phrase.
    this.#set({ ...selectionFields([{ id, kind: 'element' }], null), editingTextId: id, activeTool: 'select', textArrowSource: null, textArrowCursor: null });
  }

  isSelected(kind: SelectedItem['kind'], id: string): boolean {
    return this.snapshot.selectedItems.some((i) => i.kind === kind && i.id === id);
  }

  announce(text: string): void {
    // The same sentence twice must still be heard: the live region gets it anew.
    this.#set({ announcement: this.snapshot.announcement === text ? `${text}\u200b` : text });
  }

  setSearchHighlight(highlight: SearchHighlight | null): void {
    this.#set({ searchHighlight: highlight });
  }

  setShapeFill(colour: string): void {
    this.#set({ shapeFill: colour });
  }

  setShapeStroke(colour: string): void {
    this.#set({ shapeStroke: colour });
  }

  setTextArrowSource(source: TextArrowSource | null): void {
    this.#set({ textArrowSource: source, ...(source === null ? { textArrowCursor: null } : {}) });
  }

  setTextArrowCursor(cursor: { x: number; y: number } | null): void {
    this.#set({ textArrowCursor: cursor });
  }

  placementsFor(workspaceId: string): readonly PlacedPanel[] {
    return this.snapshot.placements[workspaceId] ?? [];
  }

  canvasDocumentFor(workspaceId: string): CanvasDocument {
    return this.snapshot.canvasDocuments[workspaceId] ?? EMPTY_CANVAS_DOCUMENT;
  }

  zoomFor(workspaceId: string): number {
    return this.snapshot.zooms[workspaceId] ?? 1;
  }

  setDocument(workspaceId: string, document: CanvasDocument): void {
    if (this.snapshot.canvasDocuments[workspaceId] === document) return;
    this.#set({ canvasDocuments: { ...this.snapshot.canvasDocuments, [workspaceId]: document } });
  }

  setPlacements(workspaceId: string, placements: readonly PlacedPanel[]): void {
    this.#set({ placements: { ...this.snapshot.placements, [workspaceId]: placements } });
  }

  /** Adds a placement or moves an existing one; true when it is new. */
  place(workspaceId: string, placement: PlacedPanel): boolean {
    const list = this.placementsFor(workspaceId);
    const at = list.findIndex((p) => p.objectId === placement.objectId);
    this.setPlacements(workspaceId, at >= 0 ? list.map((p, i) => (i === at ? placement : p)) : [...list, placement]);
    return at < 0;
  }

  movePlacements(workspaceId: string, moves: ReadonlyMap<string, { x: number; y: number }>): void {
    this.setPlacements(
      workspaceId,
      this.placementsFor(workspaceId).map((p) => {
        const to = moves.get(p.objectId);
        return to ? { ...p, x: to.x, y: to.y } : p;
      }),
    );
  }

  resizeObject(workspaceId: string, objectId: string, size: { width: number; height: number }): void {
    this.setPlacements(
      workspaceId,
      this.placementsFor(workspaceId).map((p) => (p.objectId === objectId ? { ...p, width: size.width, height: size.height } : p)),
    );
  }

  setResizing(objectId: string | null): void {
    this.#set({ resizingObjectId: objectId });
  }

  markEntering(workspaceId: string, objectId: string): void {
    this.#set({ enteringObjects: { ...this.snapshot.enteringObjects, [enteringKey(workspaceId, objectId)]: true } });
  }

  clearEntering(workspaceId: string, objectId: string): void {
    const key = enteringKey(workspaceId, objectId);
    if (this.snapshot.enteringObjects[key]) this.#set({ enteringObjects: without(this.snapshot.enteringObjects, key) });
  }

  isEntering(workspaceId: string, objectId: string): boolean {
    return this.snapshot.enteringObjects[enteringKey(workspaceId, objectId)] === true;
  }

  setZoom(workspaceId: string, zoom: number): void {
    if (this.snapshot.zooms[workspaceId] === zoom) return;
    this.#set({ zooms: { ...this.snapshot.zooms, [workspaceId]: zoom } });
  }

  setCamera(workspaceId: string, camera: Camera): void {
    this.#set({ cameras: { ...this.snapshot.cameras, [workspaceId]: camera } });
  }

  setFlags(flags: Partial<Pick<CanvasSnapshot, 'isCameraReady' | 'isCanvasDocumentReady' | 'isDropTarget' | 'isPanning'>>): void {
    const s = this.snapshot;
    if (Object.entries(flags).every(([k, v]) => s[k as keyof CanvasSnapshot] === v)) return;
    this.#set(flags);
  }

  /** A workspace is being entered: nothing selected or flashed, document and camera not ready. */
  beginEnter(workspaceId: string, existingObjectIds: ReadonlySet<string>): void {
    const kept = this.placementsFor(workspaceId).filter((p) => existingObjectIds.has(p.objectId));
    this.#set({
      ...selectionFields([], null),
      searchHighlight: null,
      textArrowSource: null,
      textArrowCursor: null,
      isCanvasDocumentReady: false,
      isCameraReady: false,
      placements: { ...this.snapshot.placements, [workspaceId]: kept },
    });
  }

  /** Leaving a workspace: back to Select with nothing selected, edited, flashed or armed. */
  leave(): void {
    this.#set({
      ...selectionFields([], null),
      activeTool: 'select',
      searchHighlight: null,
      textArrowSource: null,
      textArrowCursor: null,
      isPanning: false,
      isDropTarget: false,
      resizingObjectId: null,
    });
  }

  /** A deleted workspace leaves nothing behind: documents, placements, zoom and camera go. */
  forget(workspaceId: string): void {
    const s = this.snapshot;
    const prefix = `${workspaceId}:`;
    this.#set({
      canvasDocuments: without(s.canvasDocuments, workspaceId),
      placements: without(s.placements, workspaceId),
      zooms: without(s.zooms, workspaceId),
      cameras: without(s.cameras, workspaceId),
      enteringObjects: Object.fromEntries(Object.entries(s.enteringObjects).filter(([k]) => !k.startsWith(prefix))),
    });
  }
}
