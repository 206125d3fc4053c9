import { Buffer } from 'node:buffer';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { base64_of_bytes, base64_of_text, safe_link_url } from './encoding.ts';
import { NodeRequestError, node_request } from './nodeRequest.ts';
import {
  patch_chunk_with_progress,
  patch_upload_chunk,
  reply_error_text,
  response_headers_from_reply,
  upload_body,
} from './nodeUpload.ts';
import { node_reply_error_text } from './nodeStorage.ts';
import { FakeXhr, stubDesktopBridge, stubNodeFetch, TICKET } from '../testing/nodeFakes.ts';

beforeEach(() => {
  FakeXhr.all = [];
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const ORIGIN = 'http://10.0.0.1:7000';

describe('error texts of node replies', () => {
  it.each([
    { status: 413, body: '{"error":"Quota exceeded."}', text: 'Quota exceeded.' },
    { status: 500, body: '{"error":""}', text: 'Dovrin request failed (500).' },
    { status: 500, body: '{"error":" \\t "}', text: 'Dovrin request failed (500).' },
    { status: 502, body: '<html>Bad gateway</html>', text: 'Dovrin request failed (502).' },
    { status: 404, body: '{"error":7}', text: 'Dovrin request failed (404).' },
    { status: 400, body: '["error"]', text: 'Dovrin request failed (400).' },
    { status: 409, body: '', text: 'Dovrin request failed (409).' },
  ])('$status $body → "$text"', async ({ status, body, text }) => {
    expect(reply_error_text({ status, responseText: body })).toBe(text);
    let parsed: unknown = null;
    try {
      parsed = JSON.parse(body);
    } catch {
      parsed = null;
    }
    expect(node_reply_error_text(parsed, status)).toBe(text);
    stubNodeFetch(() => new Response(body, { status }));
    const failure = await node_request(ORIGIN, TICKET, '/v1/x').catch((e: unknown) => e);
    expect(failure).toEqual(new NodeRequestError(status, text));
    expect((failure as NodeRequestError).status).toBe(status);
  });

  it('splits reply headers, skipping lines without a name and keeping repeats', () => {
    const headers = response_headers_from_reply({
      getAllResponseHeaders: () => 'Upload-Offset: 12\r\nx-a: 1\nno colon\r\n: orphan\r\nx-a:  2 \r\nlocation: /files/a:b\r\n',
    });
    expect(headers).toEqual([
      ['Upload-Offset', '12'],
      ['x-a', '1'],
      ['x-a', '2'],
      ['location', '/files/a:b'],
    ]);
  });
});

describe('patch through XMLHttpRequest', () => {
  function startPatch(onProgress = vi.fn()) {
    vi.useFakeTimers();
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const outcome = patch_chunk_with_progress(ORIGIN, TICKET, '/files/u1', new Uint8Array(100), 400, onProgress, 'res-1');
    const settled = outcome.then((offset) => ({ offset }), (e: Error) => ({ failure: e.message }));
    return { xhr: FakeXhr.all[0]!, settled, onProgress };
  }

  it('sets the headers in order and reports the node offset', async () => {
    const { xhr, settled, onProgress } = startPatch();
    expect([xhr.method, xhr.url]).toEqual(['PATCH', `${ORIGIN}/files/u1`]);
    expect(xhr.headers).toEqual([
      ['authorization', `Bearer ${TICKET}`],
      ['content-type', 'application/offset+octet-stream'],
      ['tus-resumable', '1.0.0'],
      ['upload-offset', '400'],
      ['x-tessavine-chunk-length', '100'],
      ['x-tessavine-public-reservation', 'res-1'],
    ]);
    xhr.progress(40);
    xhr.progress(150);
    xhr.answer(204, '', 'Upload-Offset: 500\r\n');
    expect(await settled).toEqual({ offset: 500 });
    expect(onProgress.mock.calls).toEqual([[440], [500]]);
  });

  it.each([
    { name: 'no progress for 15 s', steps: [['wait', 14_999], ['progress', 10], ['wait', 14_999], ['wait', 1]] as const },
    { name: 'no answer 1 s after the last byte', steps: [['progress', 100], ['wait', 1_000]] as const },
  ])('gives up after $name', async ({ steps }) => {
    const { xhr, settled } = startPatch();
    for (const [kind, amount] of steps) {
      if (kind === 'wait') await vi.advanceTimersByTimeAsync(amount);
      else xhr.progress(amount);
    }
    expect(await settled).toEqual({ failure: 'Dovrin stopped responding during upload. Reconnecting…' });
    expect(xhr.aborted).toBe(true);
    xhr.answer(204, '', 'upload-offset: 500');
    expect(await settled).toEqual({ failure: 'Dovrin stopped responding during upload. Reconnecting…' });
  });

  it.each([
    { act: (x: FakeXhr) => x.answer(500, '{"error":""}'), failure: 'Dovrin request failed (500).' },
    { act: (x: FakeXhr) => x.onerror?.(), failure: 'Dovrin upload connection was interrupted.' },
    { act: (x: FakeXhr) => x.abort(), failure: 'Dovrin upload connection was aborted.' },
  ])('settles once with "$failure"', async ({ act, failure }) => {
    const { xhr, settled } = startPatch();
    act(xhr);
    xhr.answer(204, '', 'upload-offset: 500');
    expect(await settled).toEqual({ failure });
  });

  it('uses fetch with 120 s outside the desktop shell', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const sent = stubNodeFetch(() => ({ status: 204, headers: { 'upload-offset': '7' } }));
    expect(await patch_upload_chunk(ORIGIN, TICKET, '/files/u1', new Uint8Array(7), 0)).toBe(7);
    expect(FakeXhr.all).toHaveLength(0);
    expect(sent[0]!.headers.get('x-tessavine-public-reservation')).toBeNull();
    expect(sent[0]!.headers.get('x-tessavine-chunk-length')).toBe('7');
  });
});

describe('upload_body in the desktop shell', () => {
  const MOVE_PATH = '/v1/storage/move/private/file/k1';
  const moveInit = { headers: { 'content-type': 'image/png', 'x-quorlen-storage-move': 'm-1', 'x-quorlen-storage-metadata': 'eyJ9' } };

  it.each<{
    name: string;
    native?: () => Promise<unknown>;
    path?: string;
    body?: Uint8Array<ArrayBuffer>;
    init?: { headers: Record<string, string> };
    result: string;
    nativeCalls: number;
    pageCalls: number;
  }>([
    { name: 'ok', native: async () => ({ ok: true, status: 201, error: null }), result: 'status 201', nativeCalls: 1, pageCalls: 0 },
    { name: 'ok false 413 is final', native: async () => ({ ok: false, status: 413, error: 'Too big.' }), result: 'node 413 Too big.', nativeCalls: 1, pageCalls: 0 },
    { name: 'ok false without a status or text', native: async () => ({ ok: false, status: null, error: null }), result: 'node 500 Dovrin request failed (500).', nativeCalls: 1, pageCalls: 0 },
    { name: 'an interrupted connection goes through the page', native: () => Promise.reject('Dovrin upload connection was interrupted.'), result: 'status 200', nativeCalls: 1, pageCalls: 1 },
    { name: 'a channel failure goes through the page', native: () => Promise.reject('TypeError: Load failed'), result: 'status 200', nativeCalls: 1, pageCalls: 1 },
    { name: 'a signed-out user ends the upload', native: () => Promise.reject('Authentication is required.'), result: 'Authentication is required.', nativeCalls: 1, pageCalls: 0 },
    { name: 'a refused ticket is reported as it is', native: () => Promise.reject('The Dovrin access ticket is invalid.'), result: 'The Dovrin access ticket is invalid.', nativeCalls: 1, pageCalls: 0 },
    { name: 'an empty body goes straight to the page', body: new Uint8Array(0), result: 'status 200', nativeCalls: 0, pageCalls: 1 },
    { name: 'a "%" path goes straight to the page', path: '/v1/storage/move/private/file/a%2Fb', result: 'status 200', nativeCalls: 0, pageCalls: 1 },
    { name: 'an empty content type goes straight to the page', init: { headers: { 'content-type': '' } }, result: 'status 200', nativeCalls: 0, pageCalls: 1 },
    { name: 'a 257-byte content type goes straight to the page', init: { headers: { 'content-type': 'é'.repeat(128) + 'x' } }, result: 'status 200', nativeCalls: 0, pageCalls: 1 },
  ])('$name', async ({ native, path, body, init, result, nativeCalls, pageCalls }) => {
    const invoke = stubDesktopBridge(native ?? (async () => ({ ok: true, status: 200, error: null })));
    const sent = stubNodeFetch(() => 200);
    const progress = vi.fn();
    const outcome = await upload_body(ORIGIN, TICKET, path ?? MOVE_PATH, body ?? new Uint8Array([1, 2, 3]), init ?? moveInit, progress).then(
      (r) => `status ${r.status}`,
      (e: Error) => (e instanceof NodeRequestError ? `node ${e.status} ${e.message}` : e.message),
    );
    expect(outcome).toBe(result);
    expect(invoke).toHaveBeenCalledTimes(nativeCalls);
    expect(sent).toHaveLength(pageCalls);
    if (pageCalls > 0) expect(sent[0]!.method).toBe('PUT');
  });

  it('hands the command the body and headers it sends, always as a PUT', async () => {
    const invoke = stubDesktopBridge(async () => ({ ok: true, status: 200, error: null }));
    const progress = vi.fn();
    await upload_body(ORIGIN, TICKET, MOVE_PATH, new Blob([new Uint8Array([0, 255, 7])]), { method: 'POST', headers: { 'x-quorlen-storage-move': 'm-1' } }, progress);
    expect(invoke.mock.calls[0]).toEqual([
      'dovrin_storage_move_upload',
      {
        input: {
          bodyBase64: 'AP8H',
          chunkLength: 3,
          contentType: 'application/octet-stream',
          origin: ORIGIN,
          path: MOVE_PATH,
          storageMetadata: '',
          storageMove: 'm-1',
          ticket: TICKET,
        },
      },
      {},
    ]);
    expect(progress).toHaveBeenCalledWith(3);
  });

  it('outside storage moves sends through XMLHttpRequest, and again through fetch after a broken connection', async () => {
    stubDesktopBridge(async () => null);
    vi.stubGlobal('XMLHttpRequest', FakeXhr);
    const sent = stubNodeFetch(() => 200);
    const pending = upload_body(ORIGIN, TICKET, '/v1/files/x', new Uint8Array(4), { method: 'POST' });
    FakeXhr.all[0]!.onerror?.();
    expect((await pending).status).toBe(200);
    expect(sent.map((r) => r.method)).toEqual(['POST']);
  });
});

describe('encoders', () => {
  it('base64 of a 100 000-byte body equals the platform encoder', () => {
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7919) % 256);
    expect(base64_of_bytes(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });

  it('base64 of text is of its UTF-8 bytes', () => {
    expect(base64_of_text('Grüße.txt')).toBe(Buffer.from('Grüße.txt', 'utf8').toString('base64'));
  });

  it.each([
    { text: 'https://example.org/a?b=1', safe: true },
    { text: 'http://example.org', safe: true },
    { text: 'https://user@example.org', safe: false },
    { text: 'https://:pw@example.org', safe: false },
    { text: 'mailto:a@example.org', safe: false },
    { text: 'javascript:alert(1)', safe: false },
    { text: `https://e.org/${'a'.repeat(186)}`, safe: true },
    { text: `https://e.org/${'a'.repeat(187)}`, safe: false },
    { text: '', safe: false },
    { text: 'not a url', safe: false },
  ])('safe_link_url($text) keeps it: $safe', ({ text, safe }) => {
    expect(safe_link_url(text)).toBe(safe ? text : '');
  });
});
