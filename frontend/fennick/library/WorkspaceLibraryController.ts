import { SectionState } from '../../lib/state/index.ts';
import type { ObjectDocument } from '../document/types.ts';
import { entryOf } from '../gateway/records.ts';
import type { KnowledgeObject, OpenWorkspace, WorkspaceEntry, WorkspaceGateway } from '../gateway/types.ts';
import { failureText } from '../../lib/failureText.ts';

export type LibraryPhase = 'idle' | 'loading' | 'ready' | 'error';
export type OpenPhase = 'idle' | 'opening' | 'error';

export interface WorkspaceLibrarySnapshot {
  readonly files: readonly WorkspaceEntry[];
  readonly libraryPhase: LibraryPhase;
  readonly libraryWarnings: readonly string[];
  readonly libraryError: string | null;
  readonly active: OpenWorkspace | null;
  readonly opening: WorkspaceEntry | null;
  readonly openPhase: OpenPhase;
  readonly openError: string | null;
  readonly isCreatingWorkspace: boolean;
  readonly isCreatingObject: boolean;
  readonly isRenamingObject: boolean;
  readonly createWorkspaceError: string | null;
  readonly createObjectError: string | null;
  readonly renameObjectError: string | null;
}

export interface WorkspaceLibraryOptions {
  workspace?: OpenWorkspace | null;
  files?: readonly WorkspaceEntry[];
  autoload?: boolean;
}

export const LIBRARY_FALLBACKS = {
  list: 'The workspace library could not be loaded.',
  create: 'The workspace could not be created.',
  open: 'The workspace could not be opened.',
  delete: 'The workspace could not be deleted.',
  createObject: 'The panel could not be created.',
  deleteObject: 'The panel could not be deleted.',
  renameObject: 'The panel could not be renamed.',
  notOpen: 'The workspace is no longer open.',
} as const;

const copyWorkspace = (w: OpenWorkspace): OpenWorkspace => ({ ...w, objects: [...w.objects], warnings: [...w.warnings] });

/**
 * The knowledge editor's library and open workspace. Every operation that can be overtaken
 * remembers a generation and publishes nothing when a newer command has moved it on.
 */
export class WorkspaceLibraryController extends SectionState<WorkspaceLibrarySnapshot> {
  readonly gateway: WorkspaceGateway;
  readonly #autoload: boolean;
  #loadGeneration = 0;
  #libraryVersion = 0;
  #createGeneration = 0;
  #openGeneration = 0;
  #objectGeneration = 0;
  #listing: Promise<boolean> | null = null;

  constructor(gateway: WorkspaceGateway, options: WorkspaceLibraryOptions = {}) {
    const active = options.workspace ? copyWorkspace(options.workspace) : null;
    super({
      files: options.files ? options.files.map((f) => ({ ...f })) : [],
      libraryPhase: 'idle',
      libraryWarnings: [],
      libraryError: null,
      active,
      opening: active ? entryOf(active) : null,
      openPhase: 'idle',
      openError: null,
      isCreatingWorkspace: false,
      isCreatingObject: false,
      isRenamingObject: false,
      createWorkspaceError: null,
      createObjectError: null,
      renameObjectError: null,
    });
    this.gateway = gateway;
    this.#autoload = options.autoload ?? true;
  }

  #set(patch: Partial<WorkspaceLibrarySnapshot>): void {
    this.publish({ ...this.snapshot, ...patch });
  }

  /** Whether the workspace of this id is the open one. */
  #isOpen(workspaceId: string): boolean {
    return this.snapshot.active?.id === workspaceId;
  }

  override enter(): void {
    if (this.#autoload) void this.loadLibrary();
  }

  override exit(): void {
    this.#loadGeneration += 1;
    this.#listing = null;
    this.invalidateWorkspaceCommands();
    const s = this.snapshot;
    this.#set({
      isCreatingWorkspace: false,
      isCreatingObject: false,
      isRenamingObject: false,
      libraryPhase: s.libraryPhase === 'loading' ? 'idle' : s.libraryPhase,
      openPhase: s.openPhase === 'opening' ? 'idle' : s.openPhase,
    });
  }

  invalidateWorkspaceCommands(): void {
    this.#createGeneration += 1;
    this.#openGeneration += 1;
    this.#objectGeneration += 1;
  }

  loadLibrary(): Promise<boolean> {
    if (this.#listing) return this.#listing;
    const listing = this.#list();
    this.#listing = listing;
    const forget = () => {
      if (this.#listing === listing) this.#listing = null;
    };
    listing.then(forget, forget);
    return listing;
  }

  async #list(): Promise<boolean> {
    for (;;) {
      const generation = (this.#loadGeneration += 1);
      const version = this.#libraryVersion;
      this.#set({ libraryError: null, libraryPhase: 'loading', libraryWarnings: [] });
      try {
        const list = await this.gateway.listWorkspaces();
        if (generation !== this.#loadGeneration) return false;
        // A creation or deletion overlapped this listing: its answer may be stale.
        if (version !== this.#libraryVersion) continue;
        this.#set({ files: [...list.files], libraryWarnings: [...list.warnings], libraryPhase: 'ready' });
        return true;
      } catch (failure) {
        if (generation === this.#loadGeneration) {
          this.#set({ libraryError: failureText(failure, LIBRARY_FALLBACKS.list), libraryPhase: 'error' });
        }
        return false;
      }
    }
  }

  async createWorkspace(name: string): Promise<OpenWorkspace | null> {
    if (this.snapshot.isCreatingWorkspace) return null;
    this.invalidateWorkspaceCommands();
    const generation = this.#createGeneration;
    this.#set({ createWorkspaceError: null, isCreatingObject: false, isCreatingWorkspace: true });
    try {
      const workspace = await this.gateway.createWorkspace(name.trim());
      if (generation !== this.#createGeneration) return null;
      this.#libraryVersion += 1;
      const entry = entryOf(workspace);
      this.#set({
        active: workspace,
        files: [entry, ...this.snapshot.files.filter((f) => f.path !== entry.path)],
        libraryError: null,
        opening: entry,
        openError: null,
        openPhase: 'idle',
      });
      return workspace;
    } catch (failure) {
      if (generation === this.#createGeneration) {
        this.#set({ createWorkspaceError: failureText(failure, LIBRARY_FALLBACKS.create) });
      }
      return null;
    } finally {
      if (generation === this.#createGeneration) this.#set({ isCreatingWorkspace: false });
    }
  }

  async openWorkspace(entry: WorkspaceEntry): Promise<OpenWorkspace | null> {
    this.invalidateWorkspaceCommands();
    const generation = this.#openGeneration;
    this.#set({
      active: null,
      opening: entry,
      openPhase: 'opening',
      openError: null,
      createObjectError: null,
      createWorkspaceError: null,
      renameObjectError: null,
      isCreatingWorkspace: false,
      isCreatingObject: false,
      isRenamingObject: false,
    });
    try {
      const workspace = await this.gateway.openWorkspace(entry.id);
      if (generation !== this.#openGeneration) return null;
      const opened = entryOf(workspace);
      this.#set({
        active: workspace,
        files: this.snapshot.files.map((f) => (f.id === opened.id ? opened : f)),
        opening: opened,
        openPhase: 'idle',
      });
      return workspace;
    } catch (failure) {
      if (generation === this.#openGeneration) {
        this.#set({ openError: failureText(failure, LIBRARY_FALLBACKS.open), openPhase: 'error' });
      }
      return null;
    }
  }

  retryOpenWorkspace(): Promise<OpenWorkspace | null> {
    const entry = this.snapshot.opening;
    return entry ? this.openWorkspace(entry) : Promise.resolve(null);
  }

  closeWorkspace(): void {
    this.invalidateWorkspaceCommands();
    this.#set({
      active: null,
      opening: null,
      openPhase: 'idle',
      libraryError: null,
      openError: null,
      createWorkspaceError: null,
      createObjectError: null,
      renameObjectError: null,
      isCreatingWorkspace: false,
      isCreatingObject: false,
      isRenamingObject: false,
    });
  }

  async deleteWorkspace(workspaceId: string): Promise<boolean> {
    try {
      await this.gateway.deleteWorkspace(workspaceId);
    } catch (failure) {
      this.#set({ libraryError: failureText(failure, LIBRARY_FALLBACKS.delete) });
      return false;
    }
    this.#libraryVersion += 1;
    const s = this.snapshot;
    const wasActive = s.active?.id === workspaceId;
    const wasOpening = s.opening?.id === workspaceId;
    if (wasActive || wasOpening) {
      this.#openGeneration += 1;
      this.#objectGeneration += 1;
    }
    this.#set({
      files: s.files.filter((f) => f.id !== workspaceId),
      libraryError: null,
      ...(wasActive ? { active: null, openError: null, openPhase: 'idle' as const } : {}),
      ...(wasOpening ? { opening: null } : {}),
    });
    return true;
  }

  #withObjects(workspace: OpenWorkspace, objects: KnowledgeObject[], warning?: string): void {
    const active: OpenWorkspace = { ...workspace, objects };
    if (warning !== undefined) active.warning = warning;
    this.#set({ active, opening: entryOf(active) });
  }

  async createObject(title: string): Promise<KnowledgeObject | null> {
    const workspace = this.snapshot.active;
    if (!workspace || this.snapshot.isCreatingObject) return null;
    const generation = (this.#objectGeneration += 1);
    this.#set({ createObjectError: null, isCreatingObject: true });
    try {
      const object = await this.gateway.createObject(workspace.id, title.trim());
      const current = this.snapshot.active;
      if (generation !== this.#objectGeneration || !current || current.id !== workspace.id) return null;
      this.#withObjects(current, [object, ...current.objects], object.warning ?? current.warning);
      return object;
    } catch (failure) {
      if (generation === this.#objectGeneration && this.#isOpen(workspace.id)) {
        this.#set({ createObjectError: failureText(failure, LIBRARY_FALLBACKS.createObject) });
      }
      return null;
    } finally {
      if (generation === this.#objectGeneration) this.#set({ isCreatingObject: false });
    }
  }

  async renameObject(workspaceId: string, objectId: string, title: string): Promise<KnowledgeObject | null> {
    if (!this.#isOpen(workspaceId) || this.snapshot.isRenamingObject) return null;
    const generation = (this.#objectGeneration += 1);
    this.#set({ renameObjectError: null, isRenamingObject: true });
    try {
      const object = await this.gateway.renameObject(workspaceId, objectId, title.trim());
      const current = this.snapshot.active;
      if (generation !== this.#objectGeneration || !current || current.id !== workspaceId) return null;
      this.#withObjects(current, current.objects.map((o) => (o.id === objectId ? object : o)));
      return object;
    } catch (failure) {
      if (generation === this.#objectGeneration && this.#isOpen(workspaceId)) {
        this.#set({ renameObjectError: failureText(failure, LIBRARY_FALLBACKS.renameObject) });
      }
      return null;
    } finally {
      if (generation === this.#objectGeneration) this.#set({ isRenamingObject: false });
    }
  }

  async deleteObject(workspaceId: string, objectId: string): Promise<boolean> {
    if (!this.#isOpen(workspaceId)) return false;
    try {
      await this.gateway.deleteObject(workspaceId, objectId);
    } catch (failure) {
      this.#set({ createObjectError: failureText(failure, LIBRARY_FALLBACKS.deleteObject) });
      return false;
    }
    const current = this.snapshot.active;
    if (current && current.id === workspaceId) {
      this.#withObjects(current, current.objects.filter((o) => o.id !== objectId));
    }
    return true;
  }

  /** Failures go to the caller: the object's save queue reports them. */
  async updateObjectDocument(workspaceId: string, objectId: string, document: ObjectDocument): Promise<KnowledgeObject> {
    if (!this.#isOpen(workspaceId)) throw new Error(LIBRARY_FALLBACKS.notOpen);
    const object = await this.gateway.updateObjectDocument(workspaceId, objectId, document);
    const current = this.snapshot.active;
    if (current && current.id === workspaceId) {
      this.#withObjects(current, current.objects.map((o) => (o.id === objectId ? object : o)));
    }
    return object;
  }

  clearCreateWorkspaceError(): void {
    if (this.snapshot.createWorkspaceError !== null) this.#set({ createWorkspaceError: null });
  }

  clearCreateObjectError(): void {
    if (this.snapshot.createObjectError !== null) this.#set({ createObjectError: null });
  }

  clearRenameObjectError(): void {
    if (this.snapshot.renameObjectError !== null) this.#set({ renameObjectError: null });
  }
}
