import { canvasDocumentsEqual, objectDocumentsEqual } from '../document/documentText.ts';
import { migrateCanvasDocument, type MigratingObject } from '../document/migration.ts';
import { normalize_object_document } from '../document/normalize.ts';
import { removePanel, type Removal } from '../document/containment.ts';
import { EMPTY_CANVAS_DOCUMENT, type CanvasDocument, type CanvasPlacement, type ObjectDocument } from '../document/types.ts';
import type { KnowledgeObject, OpenWorkspace } from '../gateway/types.ts';
import { CanvasSaveQueue } from './CanvasSaveQueue.ts';
import { historyAction, type HistoryKeyEvent } from './historyKeys.ts';

export const HISTORY_LIMIT = 100;

export const PERSISTENCE_TEXTS = {
  closed: 'Workspace was closed before the save completed.',
  notOpen: 'The workspace is no longer open.',
  undid: 'Undid the last canvas change.',
  redid: 'Redid the last canvas change.',
  undoFailed: 'The last canvas change could not be undone.',
  redoFailed: 'The last canvas change could not be redone.',
  placement: 'Panel position could not be saved.',
  migration: 'Canvas migration could not be saved.',
  loadFailed: 'Canvas elements could not be loaded.',
} as const;

/** What the persistence half needs of the gateway, the workspace state and the editor. */
export interface PersistenceHost {
  loadCanvasDocument?(workspaceId: string): Promise<CanvasDocument>;
  saveCanvasDocument(workspaceId: string, document: CanvasDocument): Promise<void>;
  /** The workspace state's object write, which also updates the open workspace's record. */
  updateObjectDocument(workspaceId: string, objectId: string, document: ObjectDocument): Promise<KnowledgeObject>;
  deleteObject(workspaceId: string, objectId: string): Promise<boolean>;
  openWorkspace(): OpenWorkspace | null;
  announce(text: string): void;
  /** The in-memory document of a workspace changed; views and placed panels follow it. */
  documentChanged?(workspaceId: string, document: CanvasDocument): void;
  objectSaved?(workspaceId: string, object: KnowledgeObject): void;
  /** Runs the callback once the current turn of the event loop has done its work. */
  afterTurn?(callback: () => void): void;
}

/**
 * One history step. Documents never change in place, so a snapshot holds references to
 * them: a hundred steps share every document that did not change between them.
 */
export interface HistorySnapshot {
  canvas: CanvasDocument;
  objects: ReadonlyMap<string, ObjectDocument>;
}

interface History {
  past: HistorySnapshot[];
  future: HistorySnapshot[];
}

const objectKey = (workspaceId: string, objectId: string) => `${workspaceId}:${objectId}`;

/** The saving and undo half of the canvas controller. */
export class CanvasPersistence {
  readonly #host: PersistenceHost;
  readonly #afterTurn: (callback: () => void) => void;
  readonly #documents = new Map<string, CanvasDocument>();
  readonly #loaded = new Set<string>();
  readonly #loadFailed = new Set<string>();
  readonly #canvasQueues = new Map<string, CanvasSaveQueue<CanvasDocument>>();
  readonly #objectQueues = new Map<string, CanvasSaveQueue<ObjectDocument>>();
  readonly #written = new Map<string, CanvasDocument>();
  readonly #pendingPlacements = new Map<string, CanvasPlacement>();
  readonly #histories = new Map<string, History>();
  readonly #recorded = new Set<string>();
  readonly #chains = new Map<string, Promise<void>>();
  readonly #enterings = new Map<string, object>();
  #applyingSnapshot = false;

  constructor(host: PersistenceHost) {
    this.#host = host;
    this.#afterTurn = host.afterTurn ?? ((callback) => void setTimeout(callback, 0));
  }

  document(workspaceId: string): CanvasDocument {
    return this.#documents.get(workspaceId) ?? EMPTY_CANVAS_DOCUMENT;
  }

  isLoaded(workspaceId: string): boolean {
    return this.#loaded.has(workspaceId);
  }

  /** The last load of the workspace's document failed: its canvas stays read-only until it is entered again. */
  hasLoadFailed(workspaceId: string): boolean {
    return this.#loadFailed.has(workspaceId);
  }

  writtenCopy(workspaceId: string): CanvasDocument | undefined {
    return this.#written.get(workspaceId);
  }

  history(workspaceId: string): { past: number; future: number } {
    const h = this.#histories.get(workspaceId);
    return { past: h?.past.length ?? 0, future: h?.future.length ?? 0 };
  }

  #setDocument(workspaceId: string, document: CanvasDocument): void {
    this.#documents.set(workspaceId, document);
    this.#host.documentChanged?.(workspaceId, document);
  }

  // ---- entering a workspace

  /** A workspace is being entered: its history starts over and its document is not loaded yet. */
  beginEnter(workspaceId: string): void {
    this.#histories.delete(workspaceId);
    this.#recorded.delete(workspaceId);
    this.#loaded.delete(workspaceId);
    this.#loadFailed.delete(workspaceId);
  }

  /**
   * Loads the workspace's document and takes it. A load that failed leaves the canvas
   * read-only (nothing of it is written, so the stored document cannot be replaced by a
   * near-empty one) until entering the workspace again loads it. A load overtaken by a newer
   * enter is ignored. True when the document is ready.
   */
  async enterDocument(workspaceId: string, objects: readonly MigratingObject[], heldPlacements: readonly CanvasPlacement[]): Promise<boolean> {
    this.beginEnter(workspaceId);
    const token = {};
    this.#enterings.set(workspaceId, token);
    let loaded: CanvasDocument;
    try {
      if (!this.#host.loadCanvasDocument) throw new Error(PERSISTENCE_TEXTS.loadFailed);
      loaded = await this.#host.loadCanvasDocument(workspaceId);
    } catch {
      if (this.#enterings.get(workspaceId) !== token) return false;
      this.#enterings.delete(workspaceId);
      this.#loadFailed.add(workspaceId);
      this.#setDocument(workspaceId, EMPTY_CANVAS_DOCUMENT);
      this.#host.announce(PERSISTENCE_TEXTS.loadFailed);
      return false;
    }
    if (this.#enterings.get(workspaceId) !== token) return false;
    this.#enterings.delete(workspaceId);
    this.adoptLoadedDocument(workspaceId, loaded, objects, heldPlacements);
    return true;
  }

  /**
   * Takes the loaded, repaired document: moves elements of earlier editors onto it, merges
   * panel positions recorded while it loaded, and saves the result when it changed.
   */
  adoptLoadedDocument(workspaceId: string, loaded: CanvasDocument, objects: readonly MigratingObject[], heldPlacements: readonly CanvasPlacement[]): CanvasDocument {
    const prefix = `${workspaceId}:`;
    const recordedPositions: CanvasPlacement[] = [];
    for (const [key, placement] of [...this.#pendingPlacements]) {
      if (!key.startsWith(prefix)) continue;
      recordedPositions.push(placement);
      this.#pendingPlacements.delete(key);
    }
    const { document, changed } = migrateCanvasDocument({ loaded, objects, heldPlacements, recordedPositions });
    this.#written.set(workspaceId, loaded);
    this.#loaded.add(workspaceId);
    this.#setDocument(workspaceId, document);
    if (changed) {
      // The migrated document stays in use even when this save fails.
      this.#canvasQueue(workspaceId)
        .enqueue(document)
        .catch(() => this.#host.announce(PERSISTENCE_TEXTS.migration));
    }
    return document;
  }

  // ---- queues

  #canvasQueue(workspaceId: string): CanvasSaveQueue<CanvasDocument> {
    let queue = this.#canvasQueues.get(workspaceId);
    if (queue) return queue;
    const created: CanvasSaveQueue<CanvasDocument> = new CanvasSaveQueue<CanvasDocument>(
      async (document) => {
        await this.#host.saveCanvasDocument(workspaceId, document);
        if (this.#canvasQueues.get(workspaceId) === created) this.#written.set(workspaceId, document);
      },
      canvasDocumentsEqual,
      () => {
        if (this.#canvasQueues.get(workspaceId) === created) this.#canvasQueues.delete(workspaceId);
      },
    );
    queue = created;
    this.#canvasQueues.set(workspaceId, queue);
    return queue;
  }

  #objectQueue(workspaceId: string, objectId: string): CanvasSaveQueue<ObjectDocument> {
    const key = objectKey(workspaceId, objectId);
    let queue = this.#objectQueues.get(key);
    if (queue) return queue;
    const created: CanvasSaveQueue<ObjectDocument> = new CanvasSaveQueue<ObjectDocument>(
      async (document) => {
        const record = await this.#host.updateObjectDocument(workspaceId, objectId, document);
        this.#host.objectSaved?.(workspaceId, record);
      },
      objectDocumentsEqual,
      () => {
        if (this.#objectQueues.get(key) === created) this.#objectQueues.delete(key);
      },
    );
    queue = created;
    this.#objectQueues.set(key, queue);
    return queue;
  }

  #queuesOf(workspaceId: string): CanvasSaveQueue<unknown>[] {
    const prefix = `${workspaceId}:`;
    const queues: CanvasSaveQueue<unknown>[] = [];
    const canvas = this.#canvasQueues.get(workspaceId);
    if (canvas) queues.push(canvas as CanvasSaveQueue<unknown>);
    for (const [key, queue] of this.#objectQueues) if (key.startsWith(prefix)) queues.push(queue as CanvasSaveQueue<unknown>);
    return queues;
  }

  // ---- saving

  saveWorkspaceCanvasDocument(workspaceId: string, document: CanvasDocument): Promise<void> {
    if (!this.#loaded.has(workspaceId)) return Promise.reject(new Error(PERSISTENCE_TEXTS.loadFailed));
    const queue = this.#canvasQueues.get(workspaceId);
    const written = this.#written.get(workspaceId);
    if (!queue?.hasWork && written && canvasDocumentsEqual(document, written)) return Promise.resolve();
    const current = this.#documents.get(workspaceId);
    if (!current || !canvasDocumentsEqual(current, document)) this.recordHistoryBeforeChange(workspaceId);
    this.#setDocument(workspaceId, document);
    const target = this.#canvasQueue(workspaceId);
    return target.enqueue(document, () => {
      if (target.hasPending || this.#documents.get(workspaceId) !== document) return;
      this.#setDocument(workspaceId, this.#written.get(workspaceId) ?? EMPTY_CANVAS_DOCUMENT);
    });
  }

  saveObjectDocument(workspaceId: string, objectId: string, document: ObjectDocument): Promise<void> {
    const normalized = normalize_object_document(document);
    const workspace = this.#host.openWorkspace();
    const object = workspace?.id === workspaceId ? workspace.objects.find((o) => o.id === objectId) : undefined;
    if (object) {
      if (objectDocumentsEqual(object.document, normalized)) return Promise.resolve();
      this.recordHistoryBeforeChange(workspaceId);
    }
    return this.#objectQueue(workspaceId, objectId).enqueue(normalized);
  }

  /** Upserts a panel's placement in the open workspace's document and saves it. */
  persistPlacement(placement: CanvasPlacement): Promise<void> {
    const workspace = this.#host.openWorkspace();
    if (!workspace) return Promise.resolve();
    const ws = workspace.id;
    const record: CanvasPlacement = {
      ...(placement.fill === undefined ? {} : { fill: placement.fill }),
      height: placement.height,
      objectId: placement.objectId,
      ...(placement.stroke === undefined ? {} : { stroke: placement.stroke }),
      width: placement.width,
      x: placement.x,
      y: placement.y,
    };
    if (!this.#loaded.has(ws)) {
      this.#pendingPlacements.set(objectKey(ws, placement.objectId), record);
      return Promise.resolve();
    }
    const document = this.document(ws);
    const at = document.placements.findIndex((p) => p.objectId === placement.objectId);
    const placements = at >= 0 ? document.placements.map((p, i) => (i === at ? record : p)) : [...document.placements, record];
    return this.saveWorkspaceCanvasDocument(ws, { ...document, placements }).catch((error: unknown) => {
      this.#host.announce(PERSISTENCE_TEXTS.placement);
      throw error;
    });
  }

  async settleWorkspaceWrites(workspaceId: string): Promise<void> {
    for (;;) {
      const busy = this.#queuesOf(workspaceId).filter((q) => q.hasWork);
      if (busy.length === 0) return;
      await Promise.all(busy.map((q) => q.drain()));
    }
  }

  /** Drops everything held for a deleted workspace; its waiting writes are refused. */
  forgetWorkspace(workspaceId: string): void {
    const error = new Error(PERSISTENCE_TEXTS.closed);
    for (const queue of this.#queuesOf(workspaceId)) queue.cancelPending(error);
    // A write already running completes, but writes back nothing for a forgotten workspace.
    this.#canvasQueues.delete(workspaceId);
    const prefix = `${workspaceId}:`;
    for (const key of [...this.#objectQueues.keys()]) if (key.startsWith(prefix)) this.#objectQueues.delete(key);
    for (const key of [...this.#pendingPlacements.keys()]) if (key.startsWith(prefix)) this.#pendingPlacements.delete(key);
    this.#written.delete(workspaceId);
    this.#loadFailed.delete(workspaceId);
    this.#histories.delete(workspaceId);
    this.#recorded.delete(workspaceId);
    this.#chains.delete(workspaceId);
    this.#documents.delete(workspaceId);
    this.#loaded.delete(workspaceId);
    this.#enterings.delete(workspaceId);
  }

  /**
   * A deleted panel leaves the canvas: its placement, its elements and attachments to them.
   * The in-memory document holds the removal before it is saved, so no undo step is recorded.
   * Without a loaded document nothing is written and `saved` is false.
   */
  async removeObjectReferences(workspaceId: string, objectId: string): Promise<{ saved: boolean; removal: Removal | null }> {
    if (!this.#loaded.has(workspaceId)) return { saved: false, removal: null };
    const removal = removePanel(this.document(workspaceId), objectId);
    this.#setDocument(workspaceId, removal.document);
    try {
      await this.saveWorkspaceCanvasDocument(workspaceId, removal.document);
      return { saved: true, removal };
    } catch {
      return { saved: false, removal };
    }
  }

  async deleteWorkspaceObject(workspaceId: string, objectId: string): Promise<boolean> {
    const queue = this.#objectQueues.get(objectKey(workspaceId, objectId));
    if (queue) await queue.drain().catch(() => undefined);
    return this.#host.deleteObject(workspaceId, objectId);
  }

  // ---- history

  #snapshot(workspaceId: string): HistorySnapshot {
    const workspace = this.#host.openWorkspace();
    const objects = new Map<string, ObjectDocument>();
    if (workspace?.id === workspaceId) for (const object of workspace.objects) objects.set(object.id, object.document);
    return { canvas: this.document(workspaceId), objects };
  }

  #historyOf(workspaceId: string): History {
    let history = this.#histories.get(workspaceId);
    if (!history) {
      history = { past: [], future: [] };
      this.#histories.set(workspaceId, history);
    }
    return history;
  }

  /** Records the state before a change, once per turn of the event loop: one action, one step. */
  recordHistoryBeforeChange(workspaceId: string): void {
    if (this.#applyingSnapshot || this.#recorded.has(workspaceId)) return;
    this.#recorded.add(workspaceId);
    this.#afterTurn(() => this.#recorded.delete(workspaceId));
    const history = this.#historyOf(workspaceId);
    history.past.push(this.#snapshot(workspaceId));
    if (history.past.length > HISTORY_LIMIT) history.past.shift();
    history.future = [];
  }

  undo(): Promise<void> {
    return this.#step('undo');
  }

  redo(): Promise<void> {
    return this.#step('redo');
  }

  /** Undo and redo keys; true when the key was taken (and is not to be passed on). */
  handleHistoryKeydown(event: HistoryKeyEvent & { preventDefault(): void }): boolean {
    const action = historyAction(event);
    if (!action || !this.#host.openWorkspace()) return false;
    event.preventDefault();
    void this.#step(action);
    return true;
  }

  #step(action: 'undo' | 'redo'): Promise<void> {
    const workspace = this.#host.openWorkspace();
    if (!workspace) return Promise.resolve();
    const ws = workspace.id;
    const previous = this.#chains.get(ws) ?? Promise.resolve();
    const run = () => this.#applyStep(ws, action);
    const chained = previous.then(run, run);
    this.#chains.set(ws, chained);
    void chained.finally(() => {
      if (this.#chains.get(ws) === chained) this.#chains.delete(ws);
    });
    return chained;
  }

  async #applyStep(workspaceId: string, action: 'undo' | 'redo'): Promise<void> {
    await this.settleWorkspaceWrites(workspaceId);
    const history = this.#historyOf(workspaceId);
    const [from, to] = action === 'undo' ? [history.past, history.future] : [history.future, history.past];
    const taken = from.pop();
    if (!taken) return;
    const current = this.#snapshot(workspaceId);
    to.push(current);
    try {
      await this.#apply(workspaceId, taken);
      this.#host.announce(action === 'undo' ? PERSISTENCE_TEXTS.undid : PERSISTENCE_TEXTS.redid);
    } catch {
      if (to[to.length - 1] === current) to.pop();
      from.push(taken);
      this.#host.announce(action === 'undo' ? PERSISTENCE_TEXTS.undoFailed : PERSISTENCE_TEXTS.redoFailed);
    }
  }

  async #apply(workspaceId: string, snapshot: HistorySnapshot): Promise<void> {
    const workspace = this.#host.openWorkspace();
    if (workspace?.id !== workspaceId) throw new Error(PERSISTENCE_TEXTS.notOpen);
    this.#applyingSnapshot = true;
    try {
      const writes = workspace.objects.flatMap((object) => {
        const wanted = snapshot.objects.get(object.id);
        if (!wanted || objectDocumentsEqual(wanted, object.document)) return [];
        return [
          this.#host.updateObjectDocument(workspaceId, object.id, wanted).then((record) => this.#host.objectSaved?.(workspaceId, record)),
        ];
      });
      await Promise.all(writes);
      await this.#host.saveCanvasDocument(workspaceId, snapshot.canvas);
      this.#setDocument(workspaceId, snapshot.canvas);
      this.#written.set(workspaceId, snapshot.canvas);
    } finally {
      this.#applyingSnapshot = false;
    }
  }
}
