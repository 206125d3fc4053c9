import { describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../../testing/memoryStorage.ts';
import { readCanvasDocument } from '../document/documentText.ts';
import { sanitize_text_html } from '../document/sanitizeHtml.ts';
import { EMPTY_CANVAS_DOCUMENT, type CanvasDocument } from '../document/types.ts';
import { BrowserWorkspaceGateway } from './browserGateway.ts';
import { LEGACY_LIBRARY_KEY, LIBRARY_KEY } from './browserLibrary.ts';
import { DesktopWorkspaceGateway, MEDIA_CHUNK_BYTES, type Invoke } from './desktopGateway.ts';
import { MediaStore, type MediaDatabase } from './mediaStore.ts';
import { canonicalWorkspaceName } from './nameRules.ts';
import { base64urlText } from './uploadHeaders.ts';
import { uuidV7 } from './uuidV7.ts';

function browser(storage = new MemoryStorage(), media = new MediaStore(async () => null)) {
  let n = 0;
  let now = 1_000;
  const gateway = new BrowserWorkspaceGateway({
    storage,
    media,
    clock: () => (now += 1),
    newId: () => `id-${(n += 1)}`,
  });
  return { gateway, storage, media };
}

const stored = (storage: MemoryStorage) => JSON.parse(storage.getItem(LIBRARY_KEY) ?? 'null');

describe('workspace names', () => {
  it.each([
    [' Notes', 'Workspace names cannot start or end with whitespace.'],
    ['.qkw', 'Enter a workspace name.'],
    ['..', 'Choose a workspace name without path components.'],
    ['Notes..qkw', 'Workspace names cannot end with a period.'],
    ['Notes.', 'Workspace names cannot end with a period.'],
    ['é'.repeat(101), 'Workspace names must be 200 bytes or fewer.'],
    ['a/b', 'Workspace names cannot contain path separators or reserved filename characters.'],
    ['tab\there', 'Workspace names cannot contain path separators or reserved filename characters.'],
    ['bell\u0085', 'Workspace names cannot contain path separators or reserved filename characters.'],
    ['con.txt', 'Choose a workspace name that is portable across operating systems.'],
    ['LPT1', 'Choose a workspace name that is portable across operating systems.'],
    ['com9.notes.qkw', 'Choose a workspace name that is portable across operating systems.'],
  ])('%j is refused with %j', (name, sentence) => {
    expect(() => canonicalWorkspaceName(name)).toThrow(sentence);
  });

  it.each([
    ['Notes.qkw.QKW', 'Notes'],
    ['é'.repeat(100), 'é'.repeat(100)],
    ['COM10', 'COM10'],
    ['console', 'console'],
  ])('%j becomes %j', (name, canonical) => {
    expect(canonicalWorkspaceName(name)).toBe(canonical);
  });
});

describe('version-7 identifiers', () => {
  it('carry the time in the first six bytes with the version and variant bits', () => {
    const id = uuidV7(0x0123_4567_89ab, (b) => b.fill(0xff));
    expect(id).toBe('01234567-89ab-7fff-bfff-ffffffffffff');
  });
});

describe('browser workspace gateway', () => {
  it('lists nothing from empty storage; the first creation writes one workspace', async () => {
    const { gateway, storage } = browser();
    await expect(gateway.listWorkspaces()).resolves.toEqual({ files: [], warnings: [] });
    expect(storage.length).toBe(0);
    const created = await gateway.createWorkspace('Notes.qkw');
    expect(created).toEqual({ id: 'id-1', name: 'Notes', objects: [], path: 'localstorage://Quorlen/id-1.qkw', warnings: [] });
    expect(storage.getItem(LIBRARY_KEY)).toBe(
      '{"version":1,"workspaces":[{"createdAtUnixMs":1001,"canvasDocument":{"elements":[],"placements":[],"version":1},"id":"id-1","name":"Notes","objects":[],"path":"localstorage://Quorlen/id-1.qkw","warnings":[]}]}',
    );
  });

  it('moves the legacy item, removes it and rewrites its paths', async () => {
    const legacy = {
      version: 1,
      workspaces: [
        { id: 'w1', name: 'Old', path: 'localstorage://Tessavine/w1.qkw', createdAtUnixMs: 5 },
        { id: 'w2', name: 'Kept', path: 'elsewhere/w2.qkw', warning: 'w', warnings: ['x'] },
      ],
    };
    const storage = new MemoryStorage({ [LEGACY_LIBRARY_KEY]: JSON.stringify(legacy) });
    const { gateway } = browser(storage);
    const listed = await gateway.listWorkspaces();
    expect(listed.files).toEqual([
      { id: 'w1', name: 'Old', path: 'localstorage://Quorlen/w1.qkw' },
      { id: 'w2', name: 'Kept', path: 'elsewhere/w2.qkw', warning: 'w' },
    ]);
    expect(storage.getItem(LEGACY_LIBRARY_KEY)).toBeNull();
    expect(stored(storage).workspaces.map((w: { path: string }) => w.path)).toEqual(['localstorage://Quorlen/w1.qkw', 'elsewhere/w2.qkw']);
  });

  it('consults the legacy key only when no key was given', async () => {
    const storage = new MemoryStorage({ [LEGACY_LIBRARY_KEY]: '{"version":1,"workspaces":[{"id":"w","name":"n","path":"p"}]}' });
    const gateway = new BrowserWorkspaceGateway({ storage, storageKey: 'mine', media: new MediaStore(async () => null) });
    await expect(gateway.listWorkspaces()).resolves.toEqual({ files: [], warnings: [] });
    expect(storage.getItem(LEGACY_LIBRARY_KEY)).not.toBeNull();
  });

  const broken = [
    ['{"version":2,"workspaces":[]}', 'The browser workspace library version is unsupported.'],
    ['[]', 'The browser workspace library version is unsupported.'],
    ['{"version":1', 'The browser workspace library is invalid.'],
    ['{"version":1,"workspaces":{}}', 'The browser workspace library is invalid.'],
    ['{"version":1,"workspaces":[{"id":"w","name":"n"}]}', 'A browser workspace entry is invalid.'],
    ['{"version":1,"workspaces":[{"id":"w","name":"n","path":"p","createdAtUnixMs":"1"}]}', 'A browser workspace entry is invalid.'],
    ['{"version":1,"workspaces":[{"id":"w","name":"n","path":"p","objects":[{"id":"o","title":"t","type":"k","document":{"version":2}}]}]}', 'A browser workspace object list is invalid.'],
    ['{"version":1,"workspaces":[{"id":"w","name":"n","path":"p","warnings":[1]}]}', 'A browser workspace warning list is invalid.'],
  ];

  it.each(broken)('%s fails every operation with %j and writes nothing', async (text, sentence) => {
    const storage = new MemoryStorage({ [LIBRARY_KEY]: text });
    const { gateway } = browser(storage);
    const operations = [
      () => gateway.listWorkspaces(),
      () => gateway.createWorkspace('Notes'),
      () => gateway.deleteWorkspace('w'),
      () => gateway.openWorkspace('w'),
      () => gateway.createObject('w', 'T'),
      () => gateway.deleteObject('w', 'o'),
      () => gateway.updateObjectDocument('w', 'o', { elements: [], version: 1 }),
      () => gateway.renameObject('w', 'o', 'T'),
      () => gateway.loadCanvasDocument('w'),
      () => gateway.saveCanvasDocument('w', EMPTY_CANVAS_DOCUMENT),
    ];
    for (const operation of operations) await expect(operation()).rejects.toThrow(sentence);
    expect([...storage.items.entries()]).toEqual([[LIBRARY_KEY, text]]);
  });

  it('fails without any storage', async () => {
    vi.stubGlobal('localStorage', undefined);
    try {
      const gateway = new BrowserWorkspaceGateway({ media: new MediaStore(async () => null) });
      await expect(gateway.listWorkspaces()).rejects.toThrow('Browser storage is unavailable.');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('refuses a duplicate ignoring case but not accents, and lists newest first', async () => {
    const { gateway } = browser();
    await gateway.createWorkspace('Notes');
    await expect(gateway.createWorkspace('notes')).rejects.toThrow('A workspace named notes.qkw already exists.');
    await gateway.createWorkspace('Café');
    await gateway.createWorkspace('Cafe');
    expect((await gateway.listWorkspaces()).files.map((f) => f.name)).toEqual(['Cafe', 'Café', 'Notes']);
  });

  it('creates, renames and updates objects with the title rule', async () => {
    const { gateway } = browser();
    const { id } = await gateway.createWorkspace('W');
    await expect(gateway.createObject(id, '   ')).rejects.toThrow('Enter an object title.');
    await expect(gateway.createObject(id, 'é'.repeat(101))).rejects.toThrow('Object titles must be 200 bytes or fewer.');
    await expect(gateway.createObject(id, 'a\u0007')).rejects.toThrow('Object titles cannot contain control characters.');
    await expect(gateway.createObject('nope', 'T')).rejects.toThrow('The workspace could not be found.');
    const first = await gateway.createObject(id, ' First ');
    const second = await gateway.createObject(id, 'Second');
    expect(first).toEqual({ document: { elements: [], version: 1 }, id: 'id-2', title: 'First', type: 'Knowledge object' });
    await expect(gateway.renameObject(id, 'nope', 'T')).rejects.toThrow('The object could not be found.');
    await gateway.renameObject(id, first.id, 'Renamed');
    const updated = await gateway.updateObjectDocument(id, second.id, { elements: [], version: 1, frame: { height: 300, width: 400 } });
    expect(updated.document).toEqual({ elements: [], version: 1, frame: { height: 300, width: 400 } });
    const opened = await gateway.openWorkspace(id);
    expect(opened.objects.map((o) => o.title)).toEqual(['Second', 'Renamed']);
  });

  it('deleting an object removes its placements, its direct elements and their media', async () => {
    const deleted: string[] = [];
    const media = new MediaStore(async () => null);
    const spy = vi.spyOn(media, 'delete').mockImplementation(async (_w, m) => {
      deleted.push(m);
    });
    const { gateway, storage } = browser(new MemoryStorage(), media);
    const { id } = await gateway.createWorkspace('W');
    const object = await gateway.createObject(id, 'Panel');
    const canvas = readCanvasDocument(
      JSON.stringify({
        version: 1,
        placements: [{ objectId: object.id, x: 0, y: 0, width: 360, height: 286 }, { objectId: 'other', x: 0, y: 0, width: 1, height: 1 }],
        elements: [
          { type: 'media', id: 'm1', mediaId: 'bytes-1', name: 'a', mimeType: 'image/png', kind: 'image', size: 1, width: 1, height: 1, x: 0, y: 0, parentObjectId: object.id },
          { type: 'media', id: 'm2', name: 'b', mimeType: 'image/png', kind: 'image', size: 1, width: 1, height: 1, x: 0, y: 0 },
          { type: 'rectangle', id: 'c', fill: '#fff', stroke: '#000', x: 0, y: 0, width: 1, height: 1, radius: 1, strokeWidth: 1, parentObjectId: object.id },
        ],
      }),
    );
    await gateway.saveCanvasDocument(id, canvas);
    await gateway.deleteObject(id, object.id);
    const after: CanvasDocument = await gateway.loadCanvasDocument(id);
    expect(after.elements.map((e) => e.id)).toEqual(['m2']);
    expect(after.placements.map((p) => p.objectId)).toEqual(['other']);
    expect(deleted).toEqual(['bytes-1']);
    expect(stored(storage).workspaces[0].objects).toEqual([]);
    await gateway.deleteWorkspace(id);
    expect(deleted).toEqual(['bytes-1', 'm2']);
    spy.mockRestore();
  });
});

describe('browser library reads', () => {
  const library = (title: string, html: string) =>
    JSON.stringify({
      version: 1,
      workspaces: [
        {
          id: 'w',
          name: 'W',
          path: 'p',
          objects: [{ id: 'o', title, type: 'Knowledge object' }],
          // A text block the repair must clean.
          canvasDocument: { version: 1, placements: [], elements: [{ type: 'text', id: 't', html, color: '#25332d', fontSize: 16, textAlign: 'left', x: 0, y: 0, width: 10, height: 10 }] },
        },
      ],
    });

  it('opening a workspace and loading its canvas parse and repair the stored text once', async () => {
    const storage = new MemoryStorage({ [LIBRARY_KEY]: library('Panel', '<p>hi<script>x()</script></p>') });
    const { gateway } = browser(storage);
    const parse = vi.spyOn(JSON, 'parse');
    try {
      await gateway.openWorkspace('w');
      const loaded = await gateway.loadCanvasDocument('w');
      expect(parse).toHaveBeenCalledTimes(1);
      expect(loaded.elements).toEqual([expect.objectContaining({ id: 't', html: sanitize_text_html('<p>hi<script>x()</script></p>') })]);
      expect(loaded.elements[0]).not.toHaveProperty('html', '<p>hi<script>x()</script></p>');
      expect(await gateway.loadCanvasDocument('w')).toBe(loaded);
    } finally {
      parse.mockRestore();
    }
  });

  it("sees another tab's write, and a refused write leaves what is read as stored", async () => {
    const storage = new MemoryStorage({ [LIBRARY_KEY]: library('Panel', '<p>one</p>') });
    const { gateway } = browser(storage);
    expect((await gateway.openWorkspace('w')).objects.map((o) => o.title)).toEqual(['Panel']);
    storage.setItem(LIBRARY_KEY, library('Renamed elsewhere', '<p>two</p>'));
    expect((await gateway.openWorkspace('w')).objects.map((o) => o.title)).toEqual(['Renamed elsewhere']);
    expect((await gateway.loadCanvasDocument('w')).elements).toEqual([expect.objectContaining({ html: sanitize_text_html('<p>two</p>') })]);

    storage.failWrites = true;
    await expect(gateway.createObject('w', 'Lost')).rejects.toThrow('The storage refused the write.');
    await expect(gateway.renameObject('w', 'o', 'Lost too')).rejects.toThrow('The storage refused the write.');
    expect((await gateway.openWorkspace('w')).objects.map((o) => o.title)).toEqual(['Renamed elsewhere']);
    storage.failWrites = false;
    await gateway.renameObject('w', 'o', 'Kept');
    expect((await gateway.openWorkspace('w')).objects.map((o) => o.title)).toEqual(['Kept']);
  });
});

describe('media store', () => {
  const blob = new Blob(['bytes']);

  it('without a database keeps the blob in memory and returns it', async () => {
    const store = new MediaStore(async () => null);
    await store.save('w', 'm', blob);
    await expect(store.load('w', 'm')).resolves.toBe(blob);
    await store.delete('w', 'm');
    await expect(store.load('w', 'm')).resolves.toBeNull();
  });

  function database(overrides: Partial<MediaDatabase> = {}) {
    const rows = new Map<string, Blob>();
    const db: MediaDatabase = {
      put: async (key, value) => void rows.set(key, value),
      get: async (key) => rows.get(key) ?? null,
      delete: async (key) => void rows.delete(key),
      ...overrides,
    };
    return { rows, db };
  }

  it('stores under workspace id and media id, opening the database once', async () => {
    const { rows, db } = database();
    const open = vi.fn(async () => db);
    const store = new MediaStore(open);
    await store.save('w', 'm', blob);
    expect([...rows.keys()]).toEqual(['w:m']);
    await expect(store.load('w', 'm')).resolves.toBe(blob);
    await expect(store.load('w', 'other')).resolves.toBeNull();
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('fails the save when the database refuses the blob, and keeps nothing in memory', async () => {
    const { db } = database({ put: async () => Promise.reject(new DOMException('Quota exceeded', 'QuotaExceededError')) });
    const store = new MediaStore(async () => db);
    await expect(store.save('w', 'm', blob)).rejects.toThrow('Quota exceeded');
    await expect(store.load('w', 'm')).resolves.toBeNull();
  });

  it('a failing read or delete answers from memory or nothing', async () => {
    const { db } = database({ get: () => Promise.reject(new Error('read')), delete: () => Promise.reject(new Error('gone')) });
    const store = new MediaStore(async () => db);
    await expect(store.load('w', 'm')).resolves.toBeNull();
    await expect(store.delete('w', 'm')).resolves.toBeUndefined();
  });
});

describe('desktop workspace gateway', () => {
  function scripted(answers: Record<string, unknown> = {}) {
    const calls: [string, unknown, unknown][] = [];
    const invoke: Invoke = async (name, args, options) => {
      calls.push([name, args, options]);
      const answer = answers[name];
      return typeof answer === 'function' ? answer(args) : answer ?? null;
    };
    return { gateway: new DesktopWorkspaceGateway(invoke), calls };
  }

  it('sends exactly the keys of each command and maps the answers', async () => {
    const { gateway, calls } = scripted({
      create_workspace: { id: 'w', name: 'N', path: '/p' },
      rename_object: { id: 'o', title: 'T', type: 'Knowledge object', documentJson: '' },
      update_object_document: { id: 'o', title: 'T', type: 'k', documentJson: '{"version":1,"elements":[],"frame":{"width":1,"height":2}}', warning: 'w' },
      load_canvas_document: null,
    });
    expect(await gateway.createWorkspace('N')).toEqual({ id: 'w', name: 'N', objects: [], path: '/p', warnings: [] });
    await gateway.listWorkspaces();
    await gateway.openWorkspace('w');
    await gateway.deleteWorkspace('w');
    await gateway.createObject('w', 'T');
    await gateway.deleteObject('w', 'o');
    expect((await gateway.renameObject('w', 'o', 'T')).document).toEqual({ elements: [], version: 1 });
    const updated = await gateway.updateObjectDocument('w', 'o', { frame: { width: 1, height: 2 }, elements: [], version: 1 } as never);
    expect(updated).toEqual({ document: { elements: [], version: 1, frame: { height: 2, width: 1 } }, id: 'o', title: 'T', type: 'k', warning: 'w' });
    expect(await gateway.loadCanvasDocument('w')).toEqual(EMPTY_CANVAS_DOCUMENT);
    await gateway.saveCanvasDocument('w', { version: 1, placements: [], elements: [] });
    await gateway.deleteCanvasMedia('w', 'm');
    expect(calls.map(([name, args]) => [name, args])).toEqual([
      ['create_workspace', { name: 'N' }],
      ['list_workspaces', {}],
      ['open_workspace', { workspaceId: 'w' }],
      ['delete_workspace', { workspaceId: 'w' }],
      ['create_object', { workspaceId: 'w', title: 'T' }],
      ['delete_object', { objectId: 'o', workspaceId: 'w' }],
      ['rename_object', { objectId: 'o', title: 'T', workspaceId: 'w' }],
      ['update_object_document', { documentJson: '{"elements":[],"version":1,"frame":{"height":2,"width":1}}', objectId: 'o', workspaceId: 'w' }],
      ['load_canvas_document', { workspaceId: 'w' }],
      ['save_canvas_document', { documentJson: '{"elements":[],"placements":[],"version":1}', workspaceId: 'w' }],
      ['canvas_delete_media', { mediaId: 'm', workspaceId: 'w' }],
    ]);
  });

  it('writes media in 4 MiB chunks with the upload headers, and skips a file already stored whole', async () => {
    const size = MEDIA_CHUNK_BYTES + 1;
    const { gateway, calls } = scripted({ canvas_media_size: null });
    await gateway.saveCanvasMedia('wé', 'm', new Blob([new Uint8Array(size)]));
    const chunks = calls.filter(([name]) => name === 'canvas_write_media_chunk');
    expect(chunks.map(([, body, options]) => [(body as Uint8Array).length, options])).toEqual([
      [MEDIA_CHUNK_BYTES, { headers: { 'x-quorlen-media-id': 'bQ', 'x-quorlen-offset': '0', 'x-quorlen-total': String(size), 'x-quorlen-workspace-id': 'd8Op' } }],
      [1, { headers: { 'x-quorlen-media-id': 'bQ', 'x-quorlen-offset': String(MEDIA_CHUNK_BYTES), 'x-quorlen-total': String(size), 'x-quorlen-workspace-id': 'd8Op' } }],
    ]);
    const again = scripted({ canvas_media_size: 3 });
    await again.gateway.saveCanvasMedia('w', 'm', new Blob(['abc']));
    expect(again.calls.map(([name]) => name)).toEqual(['canvas_media_size']);
  });

  it('sends a file of exactly 4 MiB as one chunk', async () => {
    const { gateway, calls } = scripted({ canvas_media_size: 7 });
    await gateway.saveCanvasMedia('w', 'm', new Blob([new Uint8Array(MEDIA_CHUNK_BYTES)]));
    expect(calls.filter(([name]) => name === 'canvas_write_media_chunk').map(([, body]) => (body as Uint8Array).length)).toEqual([MEDIA_CHUNK_BYTES]);
  });

  it.each([
    { name: 'two chunks joined', size: MEDIA_CHUNK_BYTES + 2, chunks: [[1, 2], [3, 4]], bytes: 4 },
    { name: 'chunks answered as bytes', size: MEDIA_CHUNK_BYTES + 2, chunks: [Uint8Array.of(1, 2), Uint8Array.of(3, 4)], bytes: 4 },
    { name: 'an empty chunk of bytes gives no media', size: MEDIA_CHUNK_BYTES + 2, chunks: [Uint8Array.of(1), new Uint8Array(0)], bytes: null },
    { name: 'an empty second chunk gives no media', size: MEDIA_CHUNK_BYTES + 2, chunks: [[1], []], bytes: null },
    { name: 'no stored file gives no media', size: null, chunks: [], bytes: null },
    { name: 'a negative size gives no media', size: -1, chunks: [], bytes: null },
  ])('reads media: $name', async ({ size, chunks, bytes }) => {
    const queue = [...chunks];
    const { gateway, calls } = scripted({ canvas_media_size: size, canvas_read_media_chunk: () => queue.shift() });
    const blob = await gateway.loadCanvasMedia('w', 'm');
    expect(blob === null ? null : blob.size).toBe(bytes);
    if (bytes !== null) {
      expect(await new Response(blob).arrayBuffer()).toEqual(Uint8Array.of(1, 2, 3, 4).buffer);
      // Each chunk is asked for as bytes, so the shell need not write it as a list of numbers.
      expect(calls.filter(([n]) => n === 'canvas_read_media_chunk').map(([, a, o]) => [a, o])).toEqual([
        [{ length: MEDIA_CHUNK_BYTES, mediaId: 'm', offset: 0, workspaceId: 'w' }, { answer: 'bytes' }],
        [{ length: 2, mediaId: 'm', offset: MEDIA_CHUNK_BYTES, workspaceId: 'w' }, { answer: 'bytes' }],
      ]);
    }
  });

  it('base64url has no padding and uses the URL alphabet', () => {
    expect(['', 'f', 'fo', 'foo', '\u00ff\u00fe'].map(base64urlText)).toEqual(['', 'Zg', 'Zm8', 'Zm9v', 'w7_Dvg']);
  });
});
