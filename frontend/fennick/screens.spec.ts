import { describe, expect, it, vi } from 'vitest';
import { FennickScreens } from './FennickScreens.svelte.ts';
import { KnowledgeEditor } from './KnowledgeEditor.ts';
import type { CanvasHooks } from './canvasHooks.ts';
import { inertWorkspaceGateway } from './gateway/inert.ts';
import type { OpenWorkspace, WorkspaceGateway } from './gateway/types.ts';
import { submittedWorkspaceName, typedWorkspaceName } from './library/createWorkspaceForm.ts';
import { emptyScreenContent } from './library/emptyScreen.ts';
import type { WorkspaceLibrarySnapshot } from './library/WorkspaceLibraryController.ts';
import { WorkspaceLibraryController } from './library/WorkspaceLibraryController.ts';

const open = (id: string): OpenWorkspace => ({ id, name: id, objects: [], path: `/${id}.qkw`, warnings: [] });

describe('create-workspace field', () => {
  it.each([
    ['Notes.QKW', 'Notes'],
    ['Notes.qkw.Qkw', 'Notes'],
    ['Notes.qk', 'Notes.qk'],
    ['.qkw', ''],
  ])('typing %j leaves %j', (typed, kept) => {
    expect(typedWorkspaceName(typed)).toBe(kept);
  });

  it.each([
    ['   ', { name: null, error: 'Enter a workspace name.' }],
    ['', { name: null, error: 'Enter a workspace name.' }],
    ['  Notes ', { name: 'Notes', error: null }],
  ])('submitting %j', (value, expected) => {
    expect(submittedWorkspaceName(value)).toEqual(expected);
  });
});

describe('empty and opening screen', () => {
  const base = new WorkspaceLibraryController(inertWorkspaceGateway('web')).snapshot;
  const at = (patch: Partial<WorkspaceLibrarySnapshot>) => ({ ...base, ...patch });
  const entry = { id: 'a', name: 'Atlas', path: '/a' };

  it.each([
    { name: 'opening wins over everything', s: at({ openPhase: 'opening', opening: entry, openError: 'x', libraryPhase: 'loading' }), heading: 'Opening workspace', text: 'Reading objects from Atlas.qkw.', create: false, busy: true },
    { name: 'an open error', s: at({ openPhase: 'error', openError: 'The manifest is invalid.', opening: entry }), heading: 'Workspace could not be opened', text: '', create: false, busy: false },
    { name: 'a listing', s: at({ libraryPhase: 'loading' }), heading: 'Loading workspaces', text: 'Reading your files from Browser storage.', create: false, busy: true },
    { name: 'files to choose from', s: at({ files: [entry] }), heading: 'Select a workspace', text: 'Choose a file from Files to continue, or create another workspace.', create: true, busy: false },
    { name: 'an empty library', s: at({ isCreatingWorkspace: true }), heading: 'Create a browser workspace', text: 'Keep a local workspace in this browser.', create: true, busy: true },
  ])('$name', ({ s, heading, text, create, busy }) => {
    const content = emptyScreenContent(s as WorkspaceLibrarySnapshot, 'web');
    expect(content.heading).toBe(heading);
    expect(content.text.map((p) => p.text).join('')).toBe(text);
    expect(content.showCreate).toBe(create);
    expect(content.busy).toBe(busy);
  });

  it('the desktop empty library names the portable file with the extension in bold', () => {
    const content = emptyScreenContent(base, 'desktop');
    expect(content.heading).toBe('Create a workspace');
    expect(content.text).toEqual([{ text: 'Create a portable ' }, { text: '.qkw', strong: true }, { text: ' workspace for your knowledge.' }]);
    expect(emptyScreenContent(at({ libraryPhase: 'loading' }), 'desktop').text[0].text).toBe('Reading your files from Documents/Quorlen.');
  });
});

function recordingCanvas() {
  const log: string[] = [];
  const hooks: CanvasHooks = {
    enterWorkspace: (w) => log.push(`enter ${w.id}`),
    leaveWorkspace: (id) => log.push(`leave ${id}`),
    forgetWorkspace: (id) => log.push(`forget ${id}`),
    clearInteractions: () => log.push('clear'),
    placeObjectAtVisibleCenter: (o) => log.push(`place ${o.id}`),
  };
  return { log, hooks };
}

describe('application operations of the knowledge editor', () => {
  function editorWith(gateway: Partial<WorkspaceGateway>, workspace: OpenWorkspace | null = null) {
    const full = { ...inertWorkspaceGateway('desktop'), ...gateway } as WorkspaceGateway;
    const editor = new KnowledgeEditor(full, { workspace, autoload: false });
    const canvas = recordingCanvas();
    editor.attachCanvas(canvas.hooks);
    return { editor, log: canvas.log };
  }

  it('opening leaves the open workspace first, else clears interactions, then enters the opened one', async () => {
    const { editor, log } = editorWith({ openWorkspace: async (id) => open(id) });
    await editor.openWorkspace({ id: 'a', name: 'a', path: '/a' });
    await editor.openWorkspace({ id: 'b', name: 'b', path: '/b' });
    editor.closeWorkspace();
    expect(log).toEqual(['clear', 'enter a', 'leave a', 'enter b', 'leave b']);
  });

  it('deleting the open workspace waits for its writes, then leaves and forgets it, refusing what was still queued', async () => {
    let finishWrite: () => void = () => {};
    const saveCanvasDocument = vi.fn(() => new Promise<void>((resolve) => (finishWrite = resolve)));
    const deleteWorkspace = vi.fn(async () => undefined);
    const { editor, log } = editorWith({ saveCanvasDocument, deleteWorkspace }, open('a'));
    editor.persistence.beginEnter('a');
    editor.persistence.adoptLoadedDocument('a', { elements: [], placements: [], version: 1 }, [], []);
    const running = editor.persistence.saveWorkspaceCanvasDocument('a', { elements: [], placements: [{ height: 1, objectId: 'p', width: 1, x: 0, y: 0 }], version: 1 });
    const deleting = editor.deleteWorkspace('a');
    await Promise.resolve();
    expect(deleteWorkspace).not.toHaveBeenCalled();
    finishWrite();
    await running;
    await expect(deleting).resolves.toBe(true);
    expect(log).toEqual(['leave a', 'forget a']);
    expect(editor.library.snapshot.active).toBeNull();
  });

  it('a failed deletion keeps the workspace open and forgets nothing', async () => {
    const { editor, log } = editorWith({ deleteWorkspace: async () => Promise.reject(new Error('busy')) }, open('a'));
    await expect(editor.deleteWorkspace('a')).resolves.toBe(false);
    expect(log).toEqual([]);
    expect(editor.library.snapshot).toMatchObject({ libraryError: 'busy', active: open('a') });
  });
});

describe('creating a panel', () => {
  it('places the new panel at the visible centre and closes the dialog; a failure keeps it open', async () => {
    let fail = true;
    const gateway = {
      ...inertWorkspaceGateway('desktop'),
      createObject: async (_w: string, title: string) => {
        if (fail) throw new Error('Object titles cannot contain control characters.');
        return { document: { elements: [], version: 1 as const }, id: 'o1', title, type: 'Knowledge object' };
      },
    };
    const editor = new KnowledgeEditor(gateway, { workspace: open('w'), autoload: false });
    const canvas = recordingCanvas();
    editor.attachCanvas(canvas.hooks);
    const screens = new FennickScreens(editor);
    screens.showCreatePanel();
    expect(screens.createPanelShown(editor.library.snapshot, true)).toBe(true);
    await expect(screens.submitCreatePanel('Bad')).resolves.toBe(false);
    expect(editor.library.snapshot.createObjectError).toBe('Object titles cannot contain control characters.');
    expect(screens.createPanelShown(editor.library.snapshot, true)).toBe(true);
    fail = false;
    await expect(screens.submitCreatePanel('Atlas')).resolves.toBe(true);
    expect(canvas.log).toEqual(['place o1']);
    expect(screens.createPanelShown(editor.library.snapshot, true)).toBe(false);
    editor.closeWorkspace();
    screens.showCreatePanel();
    expect(screens.createPanelShown(editor.library.snapshot, true)).toBe(false);
  });
});

describe('screen handlers', () => {
  it('the create dialog shows only while the area is current and no workspace is open; cancel waits for a running creation', async () => {
    let finish: (w: OpenWorkspace) => void = () => {};
    const gateway = { ...inertWorkspaceGateway('web'), createWorkspace: () => new Promise<OpenWorkspace>((r) => (finish = r)) };
    const editor = new KnowledgeEditor(gateway, { autoload: false });
    const screens = new FennickScreens(editor);
    screens.showCreateDialog();
    expect(screens.createDialogShown(editor.library.snapshot, false)).toBe(false);
    expect(screens.createDialogShown(editor.library.snapshot, true)).toBe(true);
    const submitting = screens.submitCreateDialog('Notes');
    expect(screens.cancelCreateDialog()).toBe(false);
    finish(open('n'));
    await expect(submitting).resolves.toBe(true);
    expect(screens.createRequested).toBe(false);
    screens.showCreateDialog();
    expect(screens.createDialogShown(editor.library.snapshot, true)).toBe(false);
  });
});
