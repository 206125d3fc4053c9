import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { writeCanvasDocument } from '../document/documentText.ts';
import type { CanvasDocument, CanvasPlacement, ObjectDocument } from '../document/types.ts';
import type { KnowledgeObject, OpenWorkspace } from '../gateway/types.ts';
import { CanvasPersistence, PERSISTENCE_TEXTS, type PersistenceHost } from './CanvasPersistence.ts';
import { CanvasSaveQueue } from './CanvasSaveQueue.ts';
import { historyAction } from './historyKeys.ts';

interface Deferred {
  value: string;
  resolve: () => void;
  reject: (error: unknown) => void;
}

/** A writer whose writes finish only when the test says so. */
function scriptedWriter() {
  const writes: Deferred[] = [];
  const write = (value: string) =>
    new Promise<void>((resolve, reject) => {
      writes.push({ value, resolve, reject });
    });
  return { writes, write };
}

const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('CanvasSaveQueue', () => {
  function queue() {
    const { writes, write } = scriptedWriter();
    const idle = vi.fn();
    const q = new CanvasSaveQueue<string>(write, (a, b) => a === b, idle);
    return { q, writes, idle };
  }

  it('three values while a write runs: only the third is written next, and all three callers resolve', async () => {
    const { q, writes, idle } = queue();
    const first = q.enqueue('a');
    const settled: string[] = [];
    const later = ['b', 'c', 'd'].map((v) => q.enqueue(v).then(() => settled.push(v)));
    expect(writes.map((w) => w.value)).toEqual(['a']);
    writes[0].resolve();
    await first;
    await flush();
    expect(writes.map((w) => w.value)).toEqual(['a', 'd']);
    expect(settled).toEqual([]);
    writes[1].resolve();
    await Promise.all(later);
    expect(settled).toEqual(['b', 'c', 'd']);
    await flush();
    expect(idle).toHaveBeenCalledTimes(1);
    expect(q.hasWork).toBe(false);
  });

  it.each([
    { name: 'equal to the active value', values: ['a', 'a'], written: ['a'] },
    { name: 'equal to the pending value', values: ['a', 'b', 'b'], written: ['a', 'b'] },
  ])('a value $name joins it', async ({ values, written }) => {
    const { q, writes } = queue();
    const all = Promise.all(values.map((v) => q.enqueue(v)));
    for (let i = 0; i < written.length; i += 1) {
      await flush();
      writes[i].resolve();
    }
    await all;
    expect(writes.map((w) => w.value)).toEqual(written);
  });

  it('on failure calls the handlers in order, the replaced ones first, then rejects every waiter', async () => {
    const { q, writes } = queue();
    const log: string[] = [];
    const first = q.enqueue('a');
    const b = q.enqueue('b', () => log.push('handler b')).catch((e: Error) => log.push(`waiter b ${e.message}`));
    const c = q.enqueue('c', () => {
      log.push('handler c');
      throw new Error('ignored');
    }).catch((e: Error) => log.push(`waiter c ${e.message}`));
    writes[0].resolve();
    await first;
    await flush();
    writes[1].reject(new Error('disk full'));
    await Promise.all([b, c]);
    expect(log).toEqual(['handler b', 'handler c', 'waiter b disk full', 'waiter c disk full']);
  });

  it('cancelPending rejects the waiting value only', async () => {
    const { q, writes } = queue();
    const running = q.enqueue('a');
    const waiting = q.enqueue('b');
    q.cancelPending(new Error('closed'));
    await expect(waiting).rejects.toThrow('closed');
    writes[0].resolve();
    await expect(running).resolves.toBeUndefined();
    expect(writes.map((w) => w.value)).toEqual(['a']);
  });
});

// ---- the persistence half with a scripted gateway

const placement = (objectId: string, x: number): CanvasPlacement => ({ height: 286, objectId, width: 360, x, y: 0 });
const docWith = (...placements: CanvasPlacement[]): CanvasDocument => ({ elements: [], placements, version: 1 });

function setup(objects: KnowledgeObject[] = []) {
  const canvasWrites = scriptedWriter();
  const objectWrites: { objectId: string; document: ObjectDocument; resolve: () => void; reject: (e: unknown) => void }[] = [];
  const announced: string[] = [];
  let workspace: OpenWorkspace | null = { id: 'w', name: 'W', objects, path: '/w', warnings: [] };
  const host: PersistenceHost = {
    saveCanvasDocument: (_ws, document) => canvasWrites.write(writeCanvasDocument(document)),
    updateObjectDocument: (ws, objectId, document) =>
      new Promise<KnowledgeObject>((resolve, reject) => {
        objectWrites.push({
          objectId,
          document,
          resolve: () => {
            const record = { ...workspace!.objects.find((o) => o.id === objectId)!, document };
            workspace = { ...workspace!, objects: workspace!.objects.map((o) => (o.id === objectId ? record : o)) };
            resolve(record);
          },
          reject,
        });
      }),
    deleteObject: vi.fn(async () => true),
    openWorkspace: () => workspace,
    announce: (text) => announced.push(text),
  };
  const persistence = new CanvasPersistence(host);
  persistence.beginEnter('w');
  persistence.adoptLoadedDocument('w', docWith(), [], []);
  return {
    persistence,
    host,
    canvasWrites: canvasWrites.writes,
    objectWrites,
    announced,
    close: () => {
      workspace = null;
    },
  };
}

/** Finishes every canvas write as it arrives. */
async function completeAll(writes: Deferred[]): Promise<void> {
  for (let i = 0; i < 1000; i += 1) {
    await flush();
    const open = writes.filter((w) => !(w as Deferred & { done?: boolean }).done);
    if (open.length === 0) return;
    for (const w of open) {
      (w as Deferred & { done?: boolean }).done = true;
      w.resolve();
    }
  }
}

describe('saving canvas documents', () => {
  it('saving what was just written sends nothing; the same document twice is written once', async () => {
    const { persistence, canvasWrites } = setup();
    const one = docWith(placement('p', 1));
    const a = persistence.saveWorkspaceCanvasDocument('w', one);
    const b = persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 1)));
    await completeAll(canvasWrites);
    await Promise.all([a, b]);
    expect(canvasWrites).toHaveLength(1);
    await persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 1)));
    expect(canvasWrites).toHaveLength(1);
  });

  it('a failed write puts the written copy back unless a newer document is queued', async () => {
    const { persistence, canvasWrites } = setup();
    const failing = persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 1))).catch(() => 'failed');
    const newer = docWith(placement('p', 2));
    const queued = persistence.saveWorkspaceCanvasDocument('w', newer);
    canvasWrites[0].reject(new Error('too large'));
    await expect(failing).resolves.toBe('failed');
    expect(persistence.document('w')).toBe(newer);
    await flush();
    canvasWrites[1].resolve();
    await queued;
    expect(persistence.writtenCopy('w')).toBe(newer);

    const alone = persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 3)));
    canvasWrites[2].reject(new Error('too large'));
    await expect(alone).rejects.toThrow('too large');
    expect(persistence.document('w')).toBe(newer);
  });

  it('five panels moved together: one undo step, two writes (one panel, then all five)', async () => {
    const { persistence, canvasWrites } = setup();
    const moved = ['a', 'b', 'c', 'd', 'e'].map((id, i) => persistence.persistPlacement(placement(id, 10 * (i + 1))));
    await completeAll(canvasWrites);
    await Promise.all(moved);
    const written = canvasWrites.map((w) => (JSON.parse(w.value) as CanvasDocument).placements.map((p) => p.objectId));
    expect(written).toEqual([['a'], ['a', 'b', 'c', 'd', 'e']]);
    expect(persistence.history('w')).toEqual({ past: 1, future: 0 });
  });

  it('positions recorded while the document loads are merged when it arrives', async () => {
    const { persistence, canvasWrites } = setup();
    persistence.beginEnter('w');
    await persistence.persistPlacement(placement('p', 7));
    expect(canvasWrites).toHaveLength(0);
    persistence.adoptLoadedDocument('w', docWith(placement('q', 1)), [], []);
    expect(persistence.document('w').placements).toEqual([placement('q', 1), placement('p', 7)]);
    await completeAll(canvasWrites);
    expect(canvasWrites).toHaveLength(1);
  });

  it('a failed migration save is announced and the migrated document stays', async () => {
    const { persistence, canvasWrites, announced } = setup();
    persistence.beginEnter('w');
    const objects = [{ id: 'o', document: { elements: [{ html: 'x', id: 'r', type: 'rich-text' as const }], version: 1 as const } }];
    const migrated = persistence.adoptLoadedDocument('w', docWith(), objects, []);
    canvasWrites[0].reject(new Error('no'));
    await flush();
    expect(announced).toEqual([PERSISTENCE_TEXTS.migration]);
    expect(persistence.document('w')).toBe(migrated);
  });

  it('deleting a workspace with a queued write rejects that write; the running one completes', async () => {
    const { persistence, canvasWrites } = setup();
    const running = persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 1)));
    const queued = persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 2)));
    persistence.forgetWorkspace('w');
    await expect(queued).rejects.toThrow('Workspace was closed before the save completed.');
    canvasWrites[0].resolve();
    await expect(running).resolves.toBeUndefined();
    await flush();
    expect(canvasWrites).toHaveLength(1);
    expect(persistence.writtenCopy('w')).toBeUndefined();
  });

  it('settles every queue of the workspace, including writes queued while settling', async () => {
    const object: KnowledgeObject = { document: { elements: [], version: 1 }, id: 'o', title: 'O', type: 'k' };
    const { persistence, canvasWrites, objectWrites } = setup([object]);
    void persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 1)));
    void persistence.saveObjectDocument('w', 'o', { elements: [], version: 1, frame: { height: 1, width: 2 } });
    let settled = false;
    const settling = persistence.settleWorkspaceWrites('w').then(() => (settled = true));
    canvasWrites[0].resolve();
    await flush();
    void persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 2)));
    objectWrites[0].resolve();
    await flush();
    expect(settled).toBe(false);
    canvasWrites[1].resolve();
    await settling;
    expect(settled).toBe(true);
  });

  it('deleting an object waits for its document writes, ignoring their failure', async () => {
    const object: KnowledgeObject = { document: { elements: [], version: 1 }, id: 'o', title: 'O', type: 'k' };
    const { persistence, objectWrites, host } = setup([object]);
    void persistence.saveObjectDocument('w', 'o', { elements: [], version: 1, frame: { height: 1, width: 2 } }).catch(() => undefined);
    const deleting = persistence.deleteWorkspaceObject('w', 'o');
    await flush();
    expect(host.deleteObject).not.toHaveBeenCalled();
    objectWrites[0].reject(new Error('gone'));
    await expect(deleting).resolves.toBe(true);
    expect(host.deleteObject).toHaveBeenCalledWith('w', 'o');
  });
});

describe('undo history', () => {
  it('101 recorded changes give 100 undos, announced, and redo walks back', async () => {
    const { persistence, canvasWrites, announced } = setup();
    for (let i = 1; i <= 101; i += 1) {
      void persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', i)));
      await completeAll(canvasWrites);
    }
    expect(persistence.history('w')).toEqual({ past: 100, future: 0 });
    for (let i = 0; i < 101; i += 1) {
      const step = persistence.undo();
      await completeAll(canvasWrites);
      await step;
    }
    expect(announced.filter((a) => a === PERSISTENCE_TEXTS.undid)).toHaveLength(100);
    expect(persistence.document('w').placements).toEqual([placement('p', 1)]);
    const redo = persistence.redo();
    await completeAll(canvasWrites);
    await redo;
    expect(persistence.document('w').placements).toEqual([placement('p', 2)]);
    expect(persistence.history('w')).toEqual({ past: 1, future: 99 });
  });

  it('undo writes changed object documents back and then the canvas', async () => {
    const object: KnowledgeObject = { document: { elements: [], version: 1 }, id: 'o', title: 'O', type: 'k' };
    const { persistence, canvasWrites, objectWrites } = setup([object]);
    void persistence.saveObjectDocument('w', 'o', { elements: [], version: 1, frame: { height: 1, width: 2 } });
    objectWrites[0].resolve();
    await flush();
    await flush();
    const undo = persistence.undo();
    await flush();
    expect(objectWrites.map((w) => w.document)).toEqual([{ elements: [], version: 1, frame: { height: 1, width: 2 } }, { elements: [], version: 1 }]);
    objectWrites[1].resolve();
    await flush();
    canvasWrites[0].resolve();
    await undo;
    expect(persistence.history('w')).toEqual({ past: 0, future: 1 });
  });

  it('a failed undo restores both lists and says so', async () => {
    const { persistence, canvasWrites, announced } = setup();
    void persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 1)));
    await completeAll(canvasWrites);
    const undo = persistence.undo();
    await flush();
    canvasWrites[1].reject(new Error('no'));
    await undo;
    expect(announced).toEqual([PERSISTENCE_TEXTS.undoFailed]);
    expect(persistence.history('w')).toEqual({ past: 1, future: 0 });
  });

  it('snapshots share unchanged documents instead of copying them', async () => {
    const object: KnowledgeObject = { document: { elements: [], version: 1 }, id: 'o', title: 'O', type: 'k' };
    const { persistence, canvasWrites } = setup([object]);
    const first = docWith(placement('p', 1));
    void persistence.saveWorkspaceCanvasDocument('w', first);
    await completeAll(canvasWrites);
    void persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 2)));
    await completeAll(canvasWrites);
    const undo = persistence.undo();
    await completeAll(canvasWrites);
    await undo;
    expect(persistence.document('w')).toBe(first);
  });

  const key = (init: Partial<KeyboardEventInit & { target: unknown; isComposing: boolean; defaultPrevented: boolean }>) => ({
    key: 'z',
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    altKey: false,
    defaultPrevented: false,
    target: null,
    ...init,
  }) as Parameters<typeof historyAction>[0];

  it.each([
    { name: 'Ctrl+Z', event: key({ ctrlKey: true }), action: 'undo' },
    { name: 'Cmd+Z', event: key({ metaKey: true }), action: 'undo' },
    { name: 'Ctrl+Shift+Z', event: key({ ctrlKey: true, shiftKey: true, key: 'Z' }), action: 'redo' },
    { name: 'Ctrl+Y', event: key({ ctrlKey: true, key: 'y' }), action: 'redo' },
    { name: 'Z alone', event: key({}), action: null },
    { name: 'Ctrl+Alt+Z', event: key({ ctrlKey: true, altKey: true }), action: null },
    { name: 'Ctrl+Z while composing', event: key({ ctrlKey: true, isComposing: true }), action: null },
    { name: 'Ctrl+Z already handled', event: key({ ctrlKey: true, defaultPrevented: true }), action: null },
    { name: 'Ctrl+Z in an input', event: key({ ctrlKey: true, target: { tagName: 'INPUT' } }), action: null },
    { name: 'Ctrl+Z in editable text', event: key({ ctrlKey: true, target: { tagName: 'DIV', isContentEditable: true } }), action: null },
  ])('$name → $action', ({ event, action }) => {
    expect(historyAction(event)).toBe(action);
  });

  it('Ctrl+Z in editable text does not undo a canvas change', async () => {
    const { persistence, canvasWrites } = setup();
    void persistence.saveWorkspaceCanvasDocument('w', docWith(placement('p', 1)));
    await completeAll(canvasWrites);
    const preventDefault = vi.fn();
    const taken = persistence.handleHistoryKeydown({ ...key({ ctrlKey: true, target: { isContentEditable: true } as never }), preventDefault });
    await completeAll(canvasWrites);
    expect(taken).toBe(false);
    expect(preventDefault).not.toHaveBeenCalled();
    expect(persistence.history('w')).toEqual({ past: 1, future: 0 });
    expect(persistence.handleHistoryKeydown({ ...key({ ctrlKey: true }), preventDefault })).toBe(true);
    await completeAll(canvasWrites);
    expect(persistence.history('w')).toEqual({ past: 0, future: 1 });
  });
});
