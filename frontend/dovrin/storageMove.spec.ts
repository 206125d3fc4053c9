import { describe, expect, it, vi } from 'vitest';
import { NodeRequestError, type NodeRequestInit } from './nodeRequest.ts';
import type { NodeAccess } from './access.ts';
import type { StorageItem, StorageSpace } from './records.ts';
import {
  PARTIAL_UPLOADS,
  base64url_of_text,
  move_item_timeout,
  move_metadata,
  move_node_content,
  type MoveConnection,
  type MoveProgress,
} from './storageMove.ts';

function item(storageKey: string, change: Partial<StorageItem> = {}): StorageItem {
  return {
    id: storageKey,
    storageKey,
    kind: 'file',
    name: storageKey,
    owner: 'ines',
    sizeBytes: 4,
    createdAt: 1_000,
    completed: true,
    deletable: true,
    mimeType: 'text/plain',
    preview: null,
    nodeId: 'src',
    nodeName: 'Source',
    space: 'private',
    ...change,
  };
}

type Call = { method: string; path: string; init?: NodeRequestInit };
type Reply = () => Promise<unknown>;

/** A node connection that records what it is asked and answers from scripts keyed "METHOD path". */
function connection(scripts: Record<string, Reply> = {}) {
  const calls: Call[] = [];
  const answer = (method: string, path: string, fallback: Reply) => (scripts[`${method} ${path}`] ?? fallback)();
  const node: MoveConnection = {
    fetch: async (path, init) => {
      calls.push({ method: 'GET', path, init });
      return answer('GET', path, async () => new Response(new Uint8Array(4), { headers: { 'content-length': '4' } })) as Promise<Response>;
    },
    json: async <T,>(path: string, init: NodeRequestInit = {}) => {
      const method = init.method ?? 'GET';
      calls.push({ method, path, init });
      return answer(method, path, async () => (method === 'GET' ? { text: `record of ${path}` } : { ok: true })) as Promise<T>;
    },
    upload: async (path, body, init, onProgress) => {
      calls.push({ method: init?.method ?? 'PUT', path, init });
      onProgress?.((body as Uint8Array).byteLength);
      return answer('PUT', path, async () => new Response(null, { status: 201 })) as Promise<Response>;
    },
  };
  return { node, calls, paths: (method: string) => calls.filter((c) => c.method === method).map((c) => c.path) };
}

const access = { ticket: 't', node: { id: 'x', deviceName: 'x' }, candidates: [] } as unknown as NodeAccess;

function move(items: Partial<Record<StorageSpace, StorageItem[]>>, nodes: { source?: Record<string, Reply>; target?: Record<string, Reply> } = {}, complete: Reply = async () => null) {
  const source = connection(nodes.source);
  const target = connection(nodes.target);
  const cancel = vi.fn(async () => null);
  const completeCall = vi.fn(complete);
  const progress: MoveProgress[] = [];
  const run = move_node_content({ accessNode: async () => access }, 'src', 'dst', 'move-1', {
    complete: completeCall,
    cancel,
    onProgress: (p) => progress.push(p),
    list: async (_access, space) => items[space] ?? [],
    open: async (_gateway, id) => (id === 'src' ? source.node : target.node),
  });
  return { run, source, target, cancel, complete: completeCall, progress };
}

const path = (key: string, kind = 'file', space = 'private') => `/v1/storage/move/${space}/${kind}/${key}`;
const refused = (status: number, text: string): Reply => () => Promise.reject(new NodeRequestError(status, text));

describe('move_item_timeout', () => {
  it.each([
    [0, 120_000],
    [-5, 120_000],
    [7_680_000, 120_000],
    [7_680_001, 121_000],
    [64_000_000, 1_000_000],
  ])('%i bytes may take %i ms', (bytes, ms) => expect(move_item_timeout(bytes)).toBe(ms));
});

describe('what a file carries to the target', () => {
  it('a non-ASCII name with no media type: compact JSON in key order, base64url without padding, octet-stream', async () => {
    const file = item('k', { name: 'Grüße 🌍.bin', mimeType: null, createdAt: 7, owner: 'ö' });
    const text = '{"createdAt":7,"mimeType":null,"name":"Grüße 🌍.bin","owner":"ö"}';
    expect(Buffer.from(move_metadata(file), 'base64url').toString('utf8')).toBe(text);
    expect(move_metadata(file)).not.toMatch(/[=+/]/);
    const m = move({ private: [file] });
    await m.run;
    const headers = m.target.calls.find((c) => c.method === 'PUT')!.init!.headers as Record<string, string>;
    expect(headers).toEqual({
      'content-type': 'application/octet-stream',
      'x-quorlen-chunk-length': '4',
      'x-quorlen-storage-move': 'move-1',
      'x-quorlen-storage-metadata': move_metadata(file),
    });
  });

  it('base64url swaps the two symbols and drops the padding', () => {
    expect(base64url_of_text('\u00fb\u00ff')).toBe(Buffer.from('\u00fb\u00ff').toString('base64url'));
    expect(base64url_of_text('a')).toBe('YQ');
  });
});

describe('a move', () => {
  it('an empty source completes, removes nothing, cancels and reports 0 bytes', async () => {
    const m = move({});
    expect(await m.run).toEqual({ movedItems: 0 });
    expect(m.complete).toHaveBeenCalledTimes(1);
    expect(m.cancel).toHaveBeenCalledTimes(1);
    expect(m.source.calls).toEqual([]);
    expect(m.progress.map((p) => [p.phase, p.totalBytes])).toEqual([
      ['copying', 0],
      ['committing', 0],
      ['removing', 0],
    ]);
  });

  it('copies files first, then records, one at a time; removes records then files from the source; cancels at the end', async () => {
    const m = move({
      private: [item('post', { kind: 'strell-post', name: 'Post' }), item('a')],
      public: [item('b', { space: 'public', mimeType: 'image/png' })],
    });
    expect(await m.run).toEqual({ movedItems: 3 });
    expect(m.source.calls.map((c) => `${c.method} ${c.path}`).slice(0, 3)).toEqual([
      'GET /v1/files/a',
      'GET /v1/spaces/public/content/b',
      `GET ${path('post', 'strell-post')}`,
    ]);
    const post = m.target.calls.find((c) => c.method === 'POST')!;
    expect(JSON.parse(post.init!.body as string)).toEqual({ text: `record of ${path('post', 'strell-post')}` });
    expect(m.source.paths('DELETE')).toEqual([path('post', 'strell-post'), path('a'), path('b', 'file', 'public')]);
    expect(m.target.paths('DELETE')).toEqual([]);
    expect(m.cancel).toHaveBeenCalledTimes(1);
    expect(m.progress.at(-1)).toEqual({ completedBytes: 12, currentItem: 3, phase: 'removing', totalBytes: 12, totalItems: 3 });
  });

  it.each<[string, Parameters<typeof move>, string, number]>([
    ['a partial upload', [{ private: [item('a'), item('half', { completed: false })] }], PARTIAL_UPLOADS, 0],
    [
      'the third of five files failing to upload',
      [{ private: ['f1', 'f2', 'f3', 'f4', 'f5'].map((k) => item(k)) }, { target: { [`PUT ${path('f3')}`]: refused(507, 'Disk full.') } }],
      'Copying file “f3” to the destination Dovrin failed. Disk full.',
      3,
    ],
    [
      'a content length one byte short',
      [{ private: [item('f1', { sizeBytes: 5 })] }],
      'Copying file “f1” to the destination Dovrin failed. Dovrin returned invalid file data for “f1”.',
      1,
    ],
    [
      'a record the source cannot read',
      [{ public: [item('m', { kind: 'sarnet-message', name: 'Hi', space: 'public' })] }, { source: { [`GET ${path('m', 'sarnet-message', 'public')}`]: refused(500, 'Broken.') } }],
      'Copying sarnet-message “Hi” to the destination Dovrin failed. Broken.',
      1,
    ],
    [
      'a source that stops sending in the middle of a file',
      [
        { private: [item('f1'), item('big', { sizeBytes: 8 })] },
        {
          source: {
            'GET /v1/files/big': async () => {
              const body = new ReadableStream<Uint8Array>({
                start(c) {
                  c.enqueue(new Uint8Array(3));
                },
                pull(c) {
                  c.error(new Error('Dovrin stopped sending its reply.'));
                },
              });
              return new Response(body, { headers: { 'content-length': '8' } });
            },
          },
        },
      ],
      'Copying file “big” to the destination Dovrin failed. Dovrin stopped sending its reply.',
      2,
    ],
    ['the service refusing the completion', [{ private: [item('f1'), item('f2')] }, {}, () => Promise.reject('The storage move could not be completed.')], 'The storage move could not be completed.', 2],
  ])('%s: fails with its sentence, takes the copies off the target last first and cancels', async (_name, args, text, copies) => {
    const m = move(...args);
    await expect(m.run).rejects.toThrow(text);
    // The item under way counts as copied: its copy may have landed before the failure.
    expect(m.target.paths('DELETE')).toHaveLength(copies);
    expect(m.source.paths('DELETE')).toEqual([]);
    expect(m.cancel).toHaveBeenCalledTimes(1);
  });

  it('the third file failing: the target loses the first three in the order third, second, first', async () => {
    const m = move({ private: ['f1', 'f2', 'f3', 'f4', 'f5'].map((k) => item(k)) }, { target: { [`PUT ${path('f3')}`]: refused(507, 'Disk full.') } });
    await expect(m.run).rejects.toThrow();
    expect(m.target.paths('DELETE')).toEqual([path('f3'), path('f2'), path('f1')]);
    expect(m.source.paths('GET')).toEqual(['/v1/files/f1', '/v1/files/f2', '/v1/files/f3']);
  });

  it('undo failures never replace the first failure', async () => {
    const m = move({ private: [item('f1')] }, { target: { [`PUT ${path('f1')}`]: refused(500, 'First.'), [`DELETE ${path('f1')}`]: refused(500, 'Undo.') } });
    m.cancel.mockRejectedValueOnce(new Error('Cancel.'));
    await expect(m.run).rejects.toThrow('Copying file “f1” to the destination Dovrin failed. First.');
  });

  // The source's file reply: its declared length, the parts its body brings, and how it ends.
  // Like Chromium's, `arrayBuffer()` hides a failed body behind "Failed to fetch".
  function fileReply(declared: number, parts: number[], end: Error | null): Reply {
    return async () => {
      const stream = new ReadableStream<Uint8Array>({
        start(sink) {
          for (const n of parts) sink.enqueue(new Uint8Array(n));
          if (end) sink.error(end);
          else sink.close();
        },
      });
      return {
        headers: new Headers({ 'content-length': String(declared) }),
        body: stream,
        arrayBuffer: () => Promise.reject(new TypeError('Failed to fetch')),
      };
    };
  }

  it.each<[string, Reply, string]>([
    ['stops sending mid-file: its own reason', fileReply(4, [2], new Error('Dovrin stopped sending its reply.')), 'Dovrin stopped sending its reply.'],
    ['ends short of its length', fileReply(4, [1, 2], null), 'Dovrin returned incomplete file data for “f1”.'],
    ['runs past its length', fileReply(4, [3, 3], null), 'Dovrin returned incomplete file data for “f1”.'],
  ])('a source file reply that %s fails the item, uploads nothing and undoes the move', async (_name, reply, cause) => {
    const m = move({ private: [item('f1'), item('f2')] }, { source: { 'GET /v1/files/f1': reply } });
    await expect(m.run).rejects.toThrow(`Copying file “f1” to the destination Dovrin failed. ${cause}`);
    expect(m.target.paths('PUT')).toEqual([]);
    expect(m.source.paths('GET')).toEqual(['/v1/files/f1']);
    expect(m.cancel).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Record<string, Reply>, string | null]>([
    ['a 404 counts as removed', { [`DELETE ${path('f1')}`]: refused(404, 'Storage item not found.') }, null],
    [
      'a move the node no longer knows is no removal, whatever its text says',
      { [`DELETE ${path('f1')}`]: refused(409, 'Storage move not found.') },
      'The content moved, but 1 source item could not be removed. Keep both Dovrins online and retry. Storage move not found.',
    ],
    [
      'two of ten failing, the first with a node text',
      { [`DELETE ${path('f3')}`]: refused(500, 'Disk busy.'), [`DELETE ${path('f7')}`]: () => Promise.reject('plain') },
      'The content moved, but 2 source items could not be removed. Keep both Dovrins online and retry. Disk busy.',
    ],
  ])('source removals: %s', async (_name, source, text) => {
    const keys = Array.from({ length: 10 }, (_, i) => `f${i}`);
    const m = move({ private: keys.map((k) => item(k)) }, { source });
    if (text === null) {
      expect(await m.run).toEqual({ movedItems: 10 });
      expect(m.cancel).toHaveBeenCalledTimes(1);
    } else {
      await expect(m.run).rejects.toThrow(text);
      expect(m.cancel).not.toHaveBeenCalled();
    }
    expect(m.source.paths('DELETE')).toHaveLength(10);
    expect(m.target.paths('DELETE')).toEqual([]);
  });

  it('a listing failure is the source\'s and cancels the move', async () => {
    const cancel = vi.fn(async () => null);
    const run = move_node_content({ accessNode: async () => access }, 'src', 'dst', 'm', {
      complete: async () => null,
      cancel,
      list: async () => {
        throw new Error('Dovrin returned invalid storage items.');
      },
      open: async () => connection().node,
    });
    await expect(run).rejects.toThrow('Reading the source Dovrin content failed. Dovrin returned invalid storage items.');
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it('reports the bytes of a file as they go, never past the total', async () => {
    const m = move({ private: [item('a', { sizeBytes: 4 }), item('b', { sizeBytes: 4 })] });
    await m.run;
    const copying = m.progress.filter((p) => p.phase === 'copying').map((p) => [p.completedBytes, p.currentItem]);
    expect(copying).toEqual([
      [0, 0],
      [4, 0],
      [4, 1],
      [8, 1],
      [8, 2],
    ]);
  });
});
