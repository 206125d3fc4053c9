import { afterEach, describe, expect, it, vi } from 'vitest';
import { NodeRequestError } from './nodeRequest.ts';
import { UPLOAD_STALLED } from './nodeUpload.ts';
import { upload_resumable, type UploadFile } from './resumableUpload.ts';

afterEach(() => vi.useRealTimers());

const MiB = 1024 * 1024;

function fileOf(size: number, name = 'Grüße.bin', mimeType = 'application/x-test'): UploadFile {
  return { blob: new Blob([new Uint8Array(size)]), name, mimeType, size };
}

type PatchOutcome = number | Error | ((offset: number, size: number) => number | Error);

/** A connection whose PATCH and HEAD answers come from queues; everything is recorded. */
class FakeConnection {
  relay: boolean;
  location = '/files/up-1';
  patches: Array<{ offset: number; size: number; at: number }> = [];
  requests: Array<{ path: string; method: string; headers: Record<string, string>; at: number; timeout?: number }> = [];
  patchQueue: PatchOutcome[];
  headOffsets: Array<number | string | null>;
  onPatch?: (connection: FakeConnection) => void;

  constructor(options: { relay?: boolean; patches?: PatchOutcome[]; heads?: Array<number | string | null> } = {}) {
    this.relay = options.relay ?? false;
    this.patchQueue = options.patches ?? [];
    this.headOffsets = options.heads ?? [];
  }

  usesRelay(): boolean {
    return this.relay;
  }

  async fetch(path: string, init: { method?: string; headers?: unknown } = {}, timeout?: number): Promise<Response> {
    const method = init.method ?? 'GET';
    this.requests.push({ path, method, headers: init.headers as Record<string, string>, at: Date.now(), timeout });
    if (method === 'POST') return new Response(null, { status: 201, headers: { location: this.location } });
    if (method === 'HEAD') {
      const offset = this.headOffsets.shift();
      return new Response(null, { status: 200, headers: offset === null || offset === undefined ? {} : { 'upload-offset': String(offset) } });
    }
    return new Response(null, { status: 204 });
  }

  async patch(_path: string, slice: Blob, offset: number): Promise<number> {
    this.patches.push({ offset, size: slice.size, at: Date.now() });
    this.onPatch?.(this);
    const next = this.patchQueue.shift() ?? ((o: number, s: number) => o + s);
    const value = typeof next === 'function' ? next(offset, slice.size) : next;
    if (value instanceof Error) throw value;
    return value;
  }
}

const methods = (c: FakeConnection) => c.requests.map((r) => r.method);

describe('upload_resumable', () => {
  it.each([
    { relay: true, size: 20 * MiB, slices: [8 * MiB, 8 * MiB, 4 * MiB] },
    { relay: false, size: 20 * MiB, slices: [20 * MiB] },
    { relay: true, size: 8 * MiB, slices: [8 * MiB] },
    { relay: true, size: 0, slices: [] },
  ])('relay $relay, $size bytes → PATCH bodies $slices', async ({ relay, size, slices }) => {
    const connection = new FakeConnection({ relay });
    const progress = vi.fn();
    expect(await upload_resumable(connection, '/files', fileOf(size), progress)).toBe('up-1');
    expect(connection.patches.map((p) => p.size)).toEqual(slices);
    expect(methods(connection)).toEqual(['POST']);
    expect(progress.mock.calls.map(([n]) => n)).toEqual(slices.map((_, i) => slices.slice(0, i + 1).reduce((a, b) => a + b, 0)));
    // 20 MiB of bodies take a few seconds on a loaded machine.
  }, 30_000);

  it('creates the upload with length, metadata and the reservation', async () => {
    const connection = new FakeConnection();
    connection.location = '/v1/spaces/public/files/p-9';
    expect(await upload_resumable(connection, '/v1/spaces/public/files', fileOf(3), undefined, 'res-4')).toBe('p-9');
    expect(connection.requests[0]).toMatchObject({
      path: '/v1/spaces/public/files',
      method: 'POST',
      headers: {
        'tus-resumable': '1.0.0',
        'upload-length': '3',
        'upload-metadata': `filename ${btoa('Gr\u00c3\u00bc\u00c3\u009fe.bin')},filetype ${btoa('application/x-test')}`,
        'x-tessavine-public-reservation': 'res-4',
      },
    });
  });

  it('recovers a PATCH that stalled after its last byte from the node offset', async () => {
    vi.useFakeTimers();
    const connection = new FakeConnection({ patches: [new Error(UPLOAD_STALLED)], heads: [5 * MiB] });
    const pending = upload_resumable(connection, '/files', fileOf(5 * MiB));
    await vi.advanceTimersByTimeAsync(250);
    expect(await pending).toBe('up-1');
    expect(methods(connection)).toEqual(['POST', 'HEAD']);
    expect(connection.requests[1]).toMatchObject({ timeout: 5000, headers: { 'tus-resumable': '1.0.0' } });
    expect(connection.patches).toHaveLength(1);
  });

  it('ends after the 7th failure in a row with waits of 250 ms × the count, then deletes the upload', async () => {
    vi.useFakeTimers();
    const failures = Array.from({ length: 7 }, (_, i) => new NodeRequestError(503, `failure ${i + 1}`));
    const connection = new FakeConnection({ patches: failures, heads: [0, 0, 0, 0, 0, 0] });
    const outcome = upload_resumable(connection, '/files', fileOf(100)).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(6000);
    expect(await outcome).toBe('failure 7');
    const waits = connection.requests.filter((r) => r.method === 'HEAD').map((r, i) => r.at - connection.patches[i]!.at);
    expect(waits).toEqual([250, 500, 750, 1000, 1250, 1500]);
    expect(methods(connection).at(-1)).toBe('DELETE');
    expect(connection.requests.at(-1)!.path).toBe('/files/up-1');
  });

  it('a HEAD that finds progress starts the count again', async () => {
    vi.useFakeTimers();
    const fail = new Error('cut');
    const connection = new FakeConnection({
      patches: Array.from({ length: 13 }, () => fail),
      heads: [0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 10],
    });
    const outcome = upload_resumable(connection, '/files', fileOf(100)).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await outcome).toBe('cut');
    expect(connection.patches).toHaveLength(13);
  });

  it.each([
    { name: 'a PATCH offset not above the current one', patches: [0, 0, 0, 0, 0, 0, 0], heads: [0, 0, 0, 0, 0, 0], failure: 'Dovrin returned an invalid resumable upload offset.' },
    { name: 'a PATCH offset above the size', patches: [101, 101, 101, 101, 101, 101, 101], heads: [0, 0, 0, 0, 0, 0], failure: 'Dovrin returned an invalid resumable upload offset.' },
    { name: 'a HEAD offset below the client offset', patches: [40, new Error('cut')], heads: [30], failure: 'Dovrin could not resume the interrupted upload.' },
    { name: 'a HEAD offset above the size', patches: [new Error('cut')], heads: [101], failure: 'Dovrin could not resume the interrupted upload.' },
    { name: 'a HEAD offset that is no number', patches: [new Error('cut')], heads: ['1e3'], failure: 'Dovrin could not resume the interrupted upload.' },
  ])('$name ends with "$failure" and a DELETE', async ({ patches, heads, failure }) => {
    vi.useFakeTimers();
    const connection = new FakeConnection({ patches: patches as PatchOutcome[], heads });
    const outcome = upload_resumable(connection, '/files', fileOf(100)).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await outcome).toBe(failure);
    expect(methods(connection).at(-1)).toBe('DELETE');
  });

  it.each(['/uploads/x', '/files', '/filesx/1', ''])('refuses the location "%s" without a DELETE', async (location) => {
    const connection = new FakeConnection();
    connection.location = location;
    await expect(upload_resumable(connection, '/files', fileOf(10))).rejects.toThrow('Dovrin returned an invalid upload location.');
    expect(methods(connection)).toEqual(['POST']);
    expect(connection.patches).toHaveLength(0);
  });

  it('cuts the next slice once the connection has moved to a relay', async () => {
    vi.useFakeTimers();
    const connection = new FakeConnection({ patches: [new Error('cut')], heads: [2 * MiB] });
    connection.onPatch = (c) => {
      if (c.patches.length === 1) c.relay = true;
    };
    const pending = upload_resumable(connection, '/files', fileOf(20 * MiB));
    await vi.advanceTimersByTimeAsync(250);
    await pending;
    expect(connection.patches.map((p) => [p.offset / MiB, p.size / MiB])).toEqual([
      [0, 20],
      [2, 8],
      [10, 8],
      [18, 2],
    ]);
  });
});
