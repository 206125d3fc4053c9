import type { KnowledgeEditor } from './KnowledgeEditor.ts';
import type { WorkspaceEntry } from './gateway/types.ts';
import type { WorkspaceLibrarySnapshot } from './library/WorkspaceLibraryController.ts';

/** The Fennick area's screen handlers: which dialog is asked for, and what each button does. */
export class FennickScreens {
  readonly editor: KnowledgeEditor;
  #createRequested = $state(false);
  #createPanelOpen = $state(false);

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
    this.editor.closeWorkspace();
  }

  /** Leaving the area closes its dialogs. */
  closeDialogs(): void {
    this.#createRequested = false;
    this.#createPanelOpen = false;
  }
}

export function isWorkspaceOpen(snapshot: WorkspaceLibrarySnapshot): boolean {
  return snapshot.active !== null && snapshot.openPhase === 'idle';
}
