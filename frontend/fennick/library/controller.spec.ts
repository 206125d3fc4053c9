import { describe, expect, it } from 'vitest';
import type { OpenWorkspace, WorkspaceEntry, WorkspaceGateway } from '../gateway/types.ts';
import { WorkspaceLibraryController } from './WorkspaceLibraryController.ts';

interface Call {
  name: string;
  args: unknown[];
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** A gateway whose every answer the test gives by hand, in any order. */
function scriptedGateway() {
  const calls: Call[] = [];
  const gateway = new Proxy({ platform: 'desktop' } as WorkspaceGateway, {
    get(target, name) {
      if (name === 'platform') return target.platform;
      return (...args: unknown[]) =>
        new Promise((resolve, reject) => {
          calls.push({ name: String(name), args, resolve, reject });
        });
    },
  });
  const last = (name: string) => [...calls].reverse().find((c) => c.name === name)!;
  return { gateway, calls, last };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
const entry = (id: string): WorkspaceEntry => ({ id, name: id.toUpperCase(), path: `/lib/${id}.qkw` });
const open = (id: string): OpenWorkspace => ({ ...entry(id), objects: [], warnings: [] });

describe('WorkspaceLibraryController', () => {
  it('opening A and then B before A answers leaves B open', async () => {
    const { gateway, calls } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway, { files: [entry('a'), entry('b')] });
    const a = c.openWorkspace(entry('a'));
    const b = c.openWorkspace(entry('b'));
    calls[1].resolve(open('b'));
    calls[0].resolve(open('a'));
    expect(await a).toBeNull();
    expect(await b).toEqual(open('b'));
    expect(c.snapshot).toMatchObject({ active: open('b'), opening: entry('b'), openPhase: 'idle' });
  });

  it('a listing in flight during a creation runs again and includes the new workspace, which is open and first at once', async () => {
    const { gateway, calls, last } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway, { files: [entry('old')] });
    const listing = c.loadLibrary();
    expect(c.loadLibrary()).toBe(listing);
    const creating = c.createWorkspace('  New  ');
    expect(last('createWorkspace').args).toEqual(['New']);
    expect(c.snapshot.isCreatingWorkspace).toBe(true);
    await expect(c.createWorkspace('Other')).resolves.toBeNull();
    last('createWorkspace').resolve(open('new'));
    await creating;
    expect(c.snapshot.files.map((f) => f.id)).toEqual(['new', 'old']);
    expect(c.snapshot).toMatchObject({ active: open('new'), opening: entry('new'), isCreatingWorkspace: false });
    calls[0].resolve({ files: [entry('old')], warnings: [] });
    await tick();
    expect(calls.filter((call) => call.name === 'listWorkspaces')).toHaveLength(2);
    expect(c.snapshot.libraryPhase).toBe('loading');
    last('listWorkspaces').resolve({ files: [entry('new'), entry('old')], warnings: ['w'] });
    await expect(listing).resolves.toBe(true);
    expect(c.snapshot).toMatchObject({ libraryPhase: 'ready', libraryWarnings: ['w'] });
    expect(c.snapshot.files.map((f) => f.id)).toEqual(['new', 'old']);
  });

  it('a listing in flight at sign-out publishes nothing', async () => {
    const { gateway, calls } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway);
    const listing = c.loadLibrary();
    c.exit();
    expect(c.snapshot.libraryPhase).toBe('idle');
    const before = c.snapshot;
    calls[0].resolve({ files: [entry('a')], warnings: [] });
    await expect(listing).resolves.toBe(false);
    expect(c.snapshot).toBe(before);
  });

  it('a failed listing shows the gateway sentence, or the fallback for anything else', async () => {
    const { gateway, calls } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway);
    const first = c.loadLibrary();
    calls[0].reject('The workspace library folder could not be created.');
    await first;
    expect(c.snapshot).toMatchObject({ libraryPhase: 'error', libraryError: 'The workspace library folder could not be created.' });
    const second = c.loadLibrary();
    calls[1].reject({ odd: true });
    await second;
    expect(c.snapshot.libraryError).toBe('The workspace library could not be loaded.');
  });

  it('a failed open keeps the entry so that Retry opens the same one', async () => {
    const { gateway, calls } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway);
    const first = c.openWorkspace(entry('a'));
    calls[0].reject(new Error('The workspace manifest is invalid.'));
    await expect(first).resolves.toBeNull();
    expect(c.snapshot).toMatchObject({ active: null, opening: entry('a'), openPhase: 'error', openError: 'The workspace manifest is invalid.' });
    const retry = c.retryOpenWorkspace();
    expect(calls[1]).toMatchObject({ name: 'openWorkspace', args: ['a'] });
    expect(c.snapshot).toMatchObject({ openPhase: 'opening', openError: null });
    calls[1].resolve(open('a'));
    await expect(retry).resolves.toEqual(open('a'));
  });

  it.each([
    { name: 'deleting the open workspace closes it', deleted: 'a', active: null, files: ['b'] },
    { name: 'deleting another keeps the open one', deleted: 'b', active: 'a', files: ['a'] },
  ])('$name', async ({ deleted, active, files }) => {
    const { gateway, calls } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway, { workspace: open('a'), files: [entry('a'), entry('b')] });
    const deleting = c.deleteWorkspace(deleted);
    calls[0].resolve(undefined);
    await expect(deleting).resolves.toBe(true);
    expect(c.snapshot.active?.id ?? null).toBe(active);
    expect(c.snapshot.opening?.id ?? null).toBe(active);
    expect(c.snapshot.files.map((f) => f.id)).toEqual(files);
  });

  it('a failed deletion keeps the entry and shows the sentence', async () => {
    const { gateway, calls } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway, { files: [entry('a')] });
    const deleting = c.deleteWorkspace('a');
    calls[0].reject(new Error(''));
    await expect(deleting).resolves.toBe(false);
    expect(c.snapshot).toMatchObject({ libraryError: 'The workspace could not be deleted.', files: [entry('a')] });
  });

  it('an open started after a creation drops the creation\'s late result', async () => {
    const { gateway, calls } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway);
    const creating = c.createWorkspace('New');
    const opening = c.openWorkspace(entry('b'));
    calls[1].resolve(open('b'));
    await opening;
    calls[0].resolve(open('new'));
    await expect(creating).resolves.toBeNull();
    expect(c.snapshot.active?.id).toBe('b');
    expect(c.snapshot.files).toEqual([]);
  });

  it('object operations: create first, rename in place, delete, and errors with their fallbacks', async () => {
    const { gateway, last } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway, { workspace: { ...open('a'), objects: [{ document: { elements: [], version: 1 }, id: 'o1', title: 'One', type: 'k' }] } });
    const creating = c.createObject(' Two ');
    expect(last('createObject').args).toEqual(['a', 'Two']);
    last('createObject').resolve({ document: { elements: [], version: 1 }, id: 'o2', title: 'Two', type: 'k', warning: 'late' });
    await creating;
    expect(c.snapshot.active?.objects.map((o) => o.id)).toEqual(['o2', 'o1']);
    expect(c.snapshot.active?.warning).toBe('late');

    const renaming = c.renameObject('a', 'o1', 'Uno ');
    expect(last('renameObject').args).toEqual(['a', 'o1', 'Uno']);
    last('renameObject').reject(undefined);
    await renaming;
    expect(c.snapshot.renameObjectError).toBe('The panel could not be renamed.');
    c.clearRenameObjectError();
    expect(c.snapshot.renameObjectError).toBeNull();

    await expect(c.renameObject('elsewhere', 'o1', 'x')).resolves.toBeNull();
    await expect(c.deleteObject('elsewhere', 'o1')).resolves.toBe(false);
    await expect(c.updateObjectDocument('elsewhere', 'o1', { elements: [], version: 1 })).rejects.toThrow('The workspace is no longer open.');

    const deleting = c.deleteObject('a', 'o1');
    last('deleteObject').resolve(undefined);
    await expect(deleting).resolves.toBe(true);
    expect(c.snapshot.active?.objects.map((o) => o.id)).toEqual(['o2']);
  });

  it('an object creation overtaken by another open publishes nothing', async () => {
    const { gateway, last } = scriptedGateway();
    const c = new WorkspaceLibraryController(gateway, { workspace: open('a') });
    const creating = c.createObject('T');
    const opening = c.openWorkspace(entry('b'));
    last('openWorkspace').resolve(open('b'));
    await opening;
    last('createObject').reject(new Error('late failure'));
    await expect(creating).resolves.toBeNull();
    expect(c.snapshot.createObjectError).toBeNull();
    expect(c.snapshot.active?.id).toBe('b');
  });
});
