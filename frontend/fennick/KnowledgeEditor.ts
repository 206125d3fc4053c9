import { inertCanvasHooks, type CanvasHooks } from './canvasHooks.ts';
import type { KnowledgeObject, OpenWorkspace, WorkspaceEntry, WorkspaceGateway } from './gateway/types.ts';
import { WorkspaceLibraryController, type WorkspaceLibraryOptions } from './library/WorkspaceLibraryController.ts';
import type { CanvasDocument } from './document/types.ts';
import { CanvasPersistence } from './saving/CanvasPersistence.ts';

export const PANEL_TEXTS = {
  deleted: 'Panel deleted.',
  notDeleted: 'Panel could not be deleted.',
  notCleaned: 'Panel deleted. Its old canvas placement could not be cleaned up.',
} as const;

export interface KnowledgeEditorOptions extends WorkspaceLibraryOptions {
  announce?: (text: string) => void;
}

/**
 * The application's side of the knowledge editor: the library state, the canvas's saving
 * half, and the operations that keep the two in step when workspaces open, close or go.
 */
export class KnowledgeEditor {
  readonly gateway: WorkspaceGateway;
  readonly library: WorkspaceLibraryController;
  readonly persistence: CanvasPersistence;
  #canvas: CanvasHooks = inertCanvasHooks;
  #announce: (text: string) => void;
  #documentChanged: (workspaceId: string, document: CanvasDocument) => void = () => {};

  constructor(gateway: WorkspaceGateway, options: KnowledgeEditorOptions = {}) {
    this.gateway = gateway;
    this.#announce = options.announce ?? (() => {});
    this.library = new WorkspaceLibraryController(gateway, options);
    this.persistence = new CanvasPersistence({
      loadCanvasDocument: (ws) => gateway.loadCanvasDocument(ws),
      saveCanvasDocument: (ws, document) => gateway.saveCanvasDocument(ws, document),
      updateObjectDocument: (ws, objectId, document) => this.library.updateObjectDocument(ws, objectId, document),
      deleteObject: (ws, objectId) => this.library.deleteObject(ws, objectId),
      openWorkspace: () => this.openWorkspaceNow(),
      announce: (text) => this.#announce(text),
      documentChanged: (ws, document) => this.#documentChanged(ws, document),
    });
  }

  /** The canvas editor plugs in here when it is built. */
  attachCanvas(hooks: CanvasHooks): void {
    this.#canvas = hooks;
  }

  /** The canvas follows every change of a workspace's in-memory document. */
  onDocumentChanged(listener: (workspaceId: string, document: CanvasDocument) => void): void {
    this.#documentChanged = listener;
  }

  setAnnouncer(announce: (text: string) => void): void {
    this.#announce = announce;
  }

  /** The open workspace: set, and not being opened. */
  openWorkspaceNow(): OpenWorkspace | null {
    const s = this.library.snapshot;
    return s.active && s.openPhase === 'idle' ? s.active : null;
  }

  start(): void {
    const workspace = this.library.snapshot.active;
    if (workspace) this.#canvas.enterWorkspace(workspace);
  }

  stop(): void {
    const workspace = this.library.snapshot.active;
    if (workspace) this.#canvas.leaveWorkspace(workspace.id);
    this.library.closeWorkspace();
  }

  async createWorkspace(name: string): Promise<OpenWorkspace | null> {
    const previous = this.library.snapshot.active;
    if (previous) this.#canvas.leaveWorkspace(previous.id);
    const created = await this.library.createWorkspace(name);
    if (created) this.#canvas.enterWorkspace(created);
    return created;
  }

  async openWorkspace(entry: WorkspaceEntry): Promise<OpenWorkspace | null> {
    const previous = this.library.snapshot.active;
    if (previous) this.#canvas.leaveWorkspace(previous.id);
    else this.#canvas.clearInteractions();
    const opened = await this.library.openWorkspace(entry);
    if (opened) this.#canvas.enterWorkspace(opened);
    return opened;
  }

  async retryOpenWorkspace(): Promise<OpenWorkspace | null> {
    const opened = await this.library.retryOpenWorkspace();
    if (opened) this.#canvas.enterWorkspace(opened);
    return opened;
  }

  closeWorkspace(): void {
    const workspace = this.library.snapshot.active;
    if (workspace) this.#canvas.leaveWorkspace(workspace.id);
    this.library.closeWorkspace();
  }

  async deleteWorkspace(workspaceId: string): Promise<boolean> {
    const wasOpen = this.library.snapshot.active?.id === workspaceId;
    await this.persistence.settleWorkspaceWrites(workspaceId);
    const deleted = await this.library.deleteWorkspace(workspaceId);
    if (!deleted) return false;
    if (wasOpen) this.#canvas.leaveWorkspace(workspaceId);
    this.persistence.forgetWorkspace(workspaceId);
    this.#canvas.forgetWorkspace(workspaceId);
    return true;
  }

  /** "New Panel": the object is created in the open workspace and placed at the visible centre. */
  async createPanel(title: string): Promise<KnowledgeObject | null> {
    const object = await this.library.createObject(title);
    if (object) this.#canvas.placeObjectAtVisibleCenter(object);
    return object;
  }

  /**
   * Deletes a panel's knowledge object once its document writes are done, then takes it off
   * the canvas and deletes the stored media of what went with it.
   */
  async deletePanel(workspaceId: string, objectId: string): Promise<boolean> {
    const deleted = await this.persistence.deleteWorkspaceObject(workspaceId, objectId);
    if (!deleted) {
      this.#announce(PANEL_TEXTS.notDeleted);
      return false;
    }
    const { saved, removal } = await this.persistence.removeObjectReferences(workspaceId, objectId);
    if (removal) {
      await Promise.allSettled(removal.removedMedia.map((m) => this.gateway.deleteCanvasMedia(workspaceId, m.mediaId)));
    }
    this.#announce(saved ? PANEL_TEXTS.deleted : PANEL_TEXTS.notCleaned);
    return true;
  }

  /** Resolves when no write of the open workspace (or the given one) is queued or running. */
  settleWorkspaceWrites(workspaceId: string | null = this.library.snapshot.active?.id ?? null): Promise<void> {
    return workspaceId === null ? Promise.resolve() : this.persistence.settleWorkspaceWrites(workspaceId);
  }
}
