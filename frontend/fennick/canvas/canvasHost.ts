// What the canvas's parts (panel placement, pointer routing, centring) share of the controller
// that wires them: its state, the open workspace's document and the viewport element.
import type { CanvasDocument, CanvasElement } from '../document/types.ts';
import type { KnowledgeObject, OpenWorkspace } from '../gateway/types.ts';
import type { KnowledgeEditor } from '../KnowledgeEditor.ts';
import type { CanvasState, PlacedPanel } from './CanvasState.ts';
import type { Point, Size } from './geometry.ts';
import type { Camera } from './viewport.ts';

/** What the controller needs of the viewport element: where the view is and how to show things. */
export interface ViewportPort {
  /** The world point at the centre of the visible area. */
  visibleCentre(): Point;
  /** The visible part of the world, in world units. */
  visibleArea?(): { left: number; top: number; width: number; height: number };
  /** The world point under a client point. */
  clientToWorld(client: Point): Point;
  /** Whether a client point lies inside the viewport. */
  containsClient(client: Point): boolean;
  /** Client pixels per world unit: interface scale × zoom. */
  pixelsPerUnit(): number;
  /** Brings a panel into view; its drag handle takes the focus unless told otherwise. */
  focusPanel(objectId: string, block: 'center' | 'nearest', takeFocus?: boolean): void;
  focusElement(elementId: string): void;
  restoreCamera(camera: Camera | null, zoom: number): void;
  captureCamera(): Camera | null;
  cancelRestore(): void;
  endInteractions(): void;
}

export interface PanelDrag {
  objectId: string;
  pointerId: number;
  startClient: Point;
  grab: Point;
  started: boolean;
  additive: boolean;
  wasSelected: boolean;
  members: PlacedPanel[];
  delta: Point;
}

export interface ElementDrag {
  pressedId: string;
  ids: string[];
  startWorld: Point;
  delta: Point;
  additive: boolean;
  wasSelected: boolean;
  moved: boolean;
}

export interface CardDraw {
  start: Point;
  current: Point;
  dragged: boolean;
}

export interface ResizeDrag {
  kind: 'panel' | 'card' | 'text';
  id: string;
  startClient: Point;
  startSize: Size;
  size: Size;
}

/** Live interactions: shown as transforms while they run, written to the document on release. */
export interface CanvasInteraction {
  panelDrag: PanelDrag | null;
  elementDrag: ElementDrag | null;
  cardDraw: CardDraw | null;
  resize: ResizeDrag | null;
}

export interface CanvasHost {
  readonly state: CanvasState;
  readonly editor: KnowledgeEditor;
  /** The open workspace: set and not being opened. */
  workspace(): OpenWorkspace | null;
  /** The workspace is the open one and its canvas document has loaded. */
  ready(ws: string): boolean;
  document(ws: string): CanvasDocument;
  viewport(): ViewportPort | null;
  visibleCentre(): Point;
  objectsById(): Map<string, KnowledgeObject>;
  /** Saves a document; a failure is announced with the given sentence and gives false. */
  save(ws: string, document: CanvasDocument, failure: string): Promise<boolean>;
  schedule(callback: () => void, ms: number): unknown;
  newId(kind: 'text' | 'rectangle'): string;
  /** The sentence announcing an element created or moved. */
  moveSentence(before: CanvasElement, after: CanvasElement, created: boolean): string;
}
