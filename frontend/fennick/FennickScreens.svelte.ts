import type { KnowledgeEditor } from './KnowledgeEditor.ts';
import type { KnowledgeObject, WorkspaceEntry } from './gateway/types.ts';
import type { WorkspaceLibrarySnapshot } from './library/WorkspaceLibraryController.ts';

/** The Fennick area's screen handlers: which dialog is asked for, and what each button does. */
export class FennickScreens {
  readonly editor: KnowledgeEditor;
  #createRequested = $state(false);
  #createPanelOpen = $state(false);
  #renameTarget = $state<{ id: string; title: string } | null>(null);
  libraryPanelOpen = $state(true);
  contentsPanelOpen = $state(true);

  constructor(editor: KnowledgeEditor) {
    this.editor = editor;
  }

  get createRequested(): boolean {
    return this.#createRequested;
  }

  /** Shown only while the area is current, the dialog was asked for and no workspace is open. */
  createDialogShown(snapshot: WorkspaceLibrarySnapshot, areaShown: boolean): boolean {
    return areaShown && this.#createRequested && !isWorkspaceOpen(snapshot);
  }

  /** Shown while asked for and a workspace is open. */
  createPanelShown(snapshot: WorkspaceLibrarySnapshot, areaShown: boolean): boolean {
    return areaShown && this.#createPanelOpen && isWorkspaceOpen(snapshot);
  }

  showCreatePanel(): void {
    if (!isWorkspaceOpen(this.editor.library.snapshot)) return;
    this.editor.library.clearCreateObjectError();
    this.#createPanelOpen = true;
  }

  /** False while the creation runs: the dialog stays. */
  cancelCreatePanel(): boolean {
    if (this.editor.library.snapshot.isCreatingObject) return false;
    this.#createPanelOpen = false;
    this.editor.library.clearCreateObjectError();
    return true;
  }

  async submitCreatePanel(title: string): Promise<boolean> {
    const object = await this.editor.createPanel(title);
    if (!object) return false;
    this.#createPanelOpen = false;
    return true;
  }

  get renameTarget(): { id: string; title: string } | null {
    return this.#renameTarget;
  }

  /** Shown while the area is current and a panel is being renamed. */
  renameShown(areaShown: boolean): boolean {
    return areaShown && this.#renameTarget !== null;
  }

  showRename(object: KnowledgeObject): void {
    const s = this.editor.library.snapshot;
    if (!isWorkspaceOpen(s) || s.isRenamingObject) return;
    this.editor.library.clearRenameObjectError();
    this.#renameTarget = { id: object.id, title: object.title };
  }

  /** False while the rename runs: the dialog stays. */
  cancelRename(): boolean {
    if (this.editor.library.snapshot.isRenamingObject) return false;
    this.#renameTarget = null;
    this.editor.library.clearRenameObjectError();
    return true;
  }

  async submitRename(title: string): Promise<boolean> {
    const target = this.#renameTarget;
    const workspace = this.editor.openWorkspaceNow();
    if (!target || !workspace) return false;
    const record = await this.editor.library.renameObject(workspace.id, target.id, title);
    if (!record) return false;
    this.#renameTarget = null;
    return true;
  }

  showCreateDialog(): void {
    this.editor.library.clearCreateWorkspaceError();
    this.#createRequested = true;
  }

  /** False while a creation runs: the dialog stays. */
  cancelCreateDialog(): boolean {
    if (this.editor.library.snapshot.isCreatingWorkspace) return false;
    this.#createRequested = false;
    this.editor.library.clearCreateWorkspaceError();
    return true;
  }

  async submitCreateDialog(name: string): Promise<boolean> {
    const created = await this.editor.createWorkspace(name);
    if (!created) return false;
    this.#createRequested = false;
    return true;
  }

  async retryOpening(): Promise<boolean> {
    return (await this.editor.retryOpenWorkspace()) !== null;
  }

  openEntry(entry: WorkspaceEntry): Promise<unknown> {
    return this.editor.openWorkspace(entry);
  }

  deleteEntry(entry: WorkspaceEntry): Promise<boolean> {
    return this.editor.deleteWorkspace(entry.id);
  }

  reload(): Promise<boolean> {
    return this.editor.library.loadLibrary();
  }

  back(): void {
    this.#renameTarget = null;
    this.libraryPanelOpen = true;
    this.editor.closeWorkspace();
  }

  /** Leaving the area closes its dialogs. */
  closeDialogs(): void {
    this.#createRequested = false;
    this.#createPanelOpen = false;
    this.#renameTarget = null;
  }
}

export function isWorkspaceOpen(snapshot: WorkspaceLibrarySnapshot): boolean {
  return snapshot.active !== null && snapshot.openPhase === 'idle';
}
