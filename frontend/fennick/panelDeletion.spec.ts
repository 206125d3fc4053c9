import { describe, expect, it, vi } from 'vitest';
import { inertWorkspaceGateway } from './gateway/inert.ts';
import { KnowledgeEditor, PANEL_TEXTS } from './KnowledgeEditor.ts';
import { readCanvasDocument } from './document/documentText.ts';
import type { CanvasDocument } from './document/types.ts';
import type { KnowledgeObject, OpenWorkspace, WorkspaceGateway } from './gateway/types.ts';
import { PERSISTENCE_TEXTS } from './saving/CanvasPersistence.ts';

const object = (id: string): KnowledgeObject => ({
  document: { elements: [{ html: 'old', id: `r-${id}`, type: 'rich-text' }], version: 1 },
  id,
  title: id,
  type: 'Knowledge object',
});
const workspace: OpenWorkspace = { id: 'w', name: 'W', objects: [object('p'), object('q')], path: '/w.qkw', warnings: [] };

const stored: CanvasDocument = readCanvasDocument(
  JSON.stringify({
    version: 1,
    placements: [{ objectId: 'p', x: 100, y: 100, width: 360, height: 286 }],
    elements: [
      { type: 'rectangle', id: 'c', fill: '#fff', stroke: '#000', x: 0, y: 0, width: 100, height: 80, radius: 10, strokeWidth: 2, parentObjectId: 'p' },
      { type: 'media', id: 'm', mediaId: 'bytes', name: 'a.png', mimeType: 'image/png', kind: 'image', size: 1, width: 1, height: 1, x: 0, y: 0, parentElementId: 'c', parentObjectId: 'p' },
      { type: 'rectangle', id: 'r-p', fill: '#fff', stroke: '#000', x: 0, y: 0, width: 1, height: 1, radius: 1, strokeWidth: 1 },
      { type: 'rectangle', id: 'r-q', fill: '#fff', stroke: '#000', x: 0, y: 0, width: 1, height: 1, radius: 1, strokeWidth: 1 },
    ],
  }),
);

function setup(load: () => Promise<CanvasDocument>, overrides: Partial<WorkspaceGateway> = {}) {
  const saves: CanvasDocument[] = [];
  const gateway: WorkspaceGateway = {
    ...inertWorkspaceGateway('desktop'),
    loadCanvasDocument: vi.fn(load),
    saveCanvasDocument: vi.fn(async (_w: string, d: CanvasDocument) => void saves.push(d)),
    deleteObject: vi.fn(async () => undefined),
    deleteCanvasMedia: vi.fn(async () => undefined),
    ...overrides,
  };
  const announced: string[] = [];
  const editor = new KnowledgeEditor(gateway, { workspace, autoload: false, announce: (t) => announced.push(t) });
  const enter = () => editor.persistence.enterDocument('w', editor.library.snapshot.active!.objects, []);
  return { editor, gateway, saves, announced, enter };
}

describe('a canvas whose load failed stays read-only', () => {
  it('nothing it does reaches the gateway; entering again loads and migrates', async () => {
    let fail = true;
    const { editor, gateway, saves, announced, enter } = setup(async () => {
      if (fail) throw new Error('The workspace canvas document must be UTF-8 JSON.');
      return stored;
    });
    await expect(enter()).resolves.toBe(false);
    expect(announced).toEqual([PERSISTENCE_TEXTS.loadFailed]);
    expect(editor.persistence.isLoaded('w')).toBe(false);

    await editor.persistence.persistPlacement({ height: 286, objectId: 'q', width: 360, x: 5, y: 5 });
    await expect(editor.persistence.saveWorkspaceCanvasDocument('w', stored)).rejects.toThrow(PERSISTENCE_TEXTS.loadFailed);
    await expect(editor.deletePanel('w', 'p')).resolves.toBe(true);
    expect(announced.at(-1)).toBe(PANEL_TEXTS.notCleaned);
    expect(gateway.deleteObject).toHaveBeenCalledWith('w', 'p');
    expect(gateway.deleteCanvasMedia).not.toHaveBeenCalled();
    expect(saves).toEqual([]);

    fail = false;
    await expect(enter()).resolves.toBe(true);
    await vi.waitFor(() => expect(saves).toHaveLength(1));
    // The migration runs now, with the position recorded while the canvas was read-only.
    expect(saves[0].placements.map((p) => p.objectId)).toEqual(['p', 'q']);
  });

  it('a load that finishes after another enter is ignored', async () => {
    const answers: ((d: CanvasDocument) => void)[] = [];
    const { editor, enter } = setup(() => new Promise((resolve) => answers.push(resolve)));
    const first = enter();
    const second = enter();
    answers[1](stored);
    await expect(second).resolves.toBe(true);
    const kept = editor.persistence.document('w');
    answers[0](readCanvasDocument(''));
    await expect(first).resolves.toBe(false);
    expect(editor.persistence.document('w')).toBe(kept);
  });
});

describe('deleting a panel', () => {
  it('removes its placement and elements, saves without an undo step, deletes its media and says so', async () => {
    const { editor, gateway, saves, announced, enter } = setup(async () => stored);
    await enter();
    await vi.waitFor(() => expect(editor.persistence.history('w').past).toBe(0));
    saves.length = 0;
    await expect(editor.deletePanel('w', 'p')).resolves.toBe(true);
    expect(saves).toHaveLength(1);
    expect(saves[0].placements).toEqual([]);
    expect(saves[0].elements.map((e) => e.id)).toEqual(['r-p', 'r-q']);
    expect(gateway.deleteCanvasMedia).toHaveBeenCalledWith('w', 'bytes');
    expect(announced.at(-1)).toBe(PANEL_TEXTS.deleted);
    expect(editor.persistence.history('w')).toEqual({ past: 0, future: 0 });
  });

  it('a deletion the gateway refuses keeps the panel on the canvas', async () => {
    const { editor, saves, announced, enter } = setup(async () => stored, {
      deleteObject: async () => Promise.reject(new Error('The object could not be found.')),
    });
    await enter();
    saves.length = 0;
    await expect(editor.deletePanel('w', 'p')).resolves.toBe(false);
    expect(announced.at(-1)).toBe(PANEL_TEXTS.notDeleted);
    expect(editor.persistence.document('w').placements.map((p) => p.objectId)).toEqual(['p']);
    expect(saves).toEqual([]);
  });

  it('a failed cleanup save is announced after the deletion', async () => {
    let failSaves = false;
    const { editor, announced, enter } = setup(async () => stored, {
      saveCanvasDocument: async () => {
        if (failSaves) throw new Error('disk full');
      },
    });
    await enter();
    failSaves = true;
    await expect(editor.deletePanel('w', 'p')).resolves.toBe(true);
    expect(announced.at(-1)).toBe(PANEL_TEXTS.notCleaned);
  });
});
