import { afterEach, describe, expect, it, vi } from 'vitest';
import { NODE_REPLY_LIMIT, SERVICE_REPLY_LIMIT, jsonDepthWithin, parseBoundedJson, readBodyText } from './boundedBody.ts';
import { fetch_json, requestTextWithTimeout, requestWithTimeout } from './browser.ts';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function stubFetch(impl: (url: string, init: RequestInit) => Promise<Response>) {
  const spy = vi.fn(impl);
  vi.stubGlobal('fetch', spy);
  return spy;
}

function hangUntilAborted(_url: string, init: RequestInit): Promise<Response> {
  return new Promise((_, reject) => {
    if (init.signal?.aborted) reject(new DOMException('aborted', 'AbortError'));
    init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
  });
}

describe('requestWithTimeout', () => {
  it('rejects with the timeout sentence and aborts the request', async () => {
    vi.useFakeTimers();
    const spy = stubFetch(hangUntilAborted);
    const pending = requestWithTimeout('/api/x', {}, 8000);
    const outcome = expect(pending).rejects.toThrow('Request timed out after 8000 ms.');
    await vi.advanceTimersByTimeAsync(8000);
    await outcome;
    expect(spy.mock.calls[0][1].signal?.aborted).toBe(true);
  });

  it('sends credentials and an accept header unless the caller set one', async () => {
    const spy = stubFetch(async () => new Response('{}'));
    await requestWithTimeout('/api/x', { headers: { Accept: 'text/plain' } });
    await requestWithTimeout('/api/y');
    expect(spy.mock.calls[0][1]).toMatchObject({ credentials: 'include', headers: { Accept: 'text/plain' } });
    expect(spy.mock.calls[1][1]).toMatchObject({ credentials: 'include', headers: { accept: 'application/json' } });
  });

  it('aborts at once when the caller signal is already aborted', async () => {
    stubFetch(hangUntilAborted);
    const controller = new AbortController();
    controller.abort();
    await expect(requestWithTimeout('/api/x', { signal: controller.signal }, 1000)).rejects.toThrow('aborted');
  });
});

describe('fetch_json', () => {
  it.each([
    { status: 403, body: '{"error":"No access."}', expected: 'No access.' },
    { status: 400, body: '{"error":"   "}', expected: 'Fallback.' },
    { status: 500, body: 'not json', expected: 'Fallback.' },
    { status: 404, body: '{"error":7}', expected: 'Fallback.' },
  ])('a $status reply $body fails with "$expected"', async ({ status, body, expected }) => {
    stubFetch(async () => new Response(body, { status }));
    await expect(fetch_json('/api/x', {}, 'Fallback.')).rejects.toThrow(expected);
  });

  it.each([
    { body: '{"a":1}', expected: { a: 1 } },
    { body: '', expected: null },
    { body: 'not json', expected: null },
  ])('a success with $body resolves with the parsed body', async ({ body, expected }) => {
    stubFetch(async () => new Response(body, { status: 200 }));
    await expect(fetch_json('/api/x', {}, 'Fallback.')).resolves.toEqual(expected);
  });
});

// A body that sends `pieces` chunks of `bytes` bytes (endless when pieces is Infinity), and
// how many the reader pulled before it stopped.
function pacedBody(bytes: number, pieces: number) {
  const pulled = { count: 0, cancelled: false };
  const stream = new ReadableStream<Uint8Array>({
    pull(sink) {
      if (pulled.count >= pieces) return sink.close();
      pulled.count += 1;
      sink.enqueue(new Uint8Array(bytes).fill(0x20));
    },
    cancel() {
      pulled.cancelled = true;
    },
  });
  return { stream, pulled };
}

describe('fetch_json on hostile replies', () => {
  it('covers the body with its time limit: a body that stops after the head fails with the time-out sentence', async () => {
    vi.useFakeTimers();
    stubFetch(async (_url, init) => {
      const stream = new ReadableStream<Uint8Array>({
        start(sink) {
          sink.enqueue(new TextEncoder().encode('{"spaces":['));
          init.signal?.addEventListener('abort', () => sink.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return new Response(stream, { status: 200 });
    });
    const pending = fetch_json('/api/nodes', {}, 'Fallback.', 8000);
    const outcome = expect(pending).rejects.toThrow('Request timed out after 8000 ms.');
    await vi.advanceTimersByTimeAsync(8000);
    await outcome;
  });

  it('stops reading an endless body at the reply limit and reads it as no body', async () => {
    const { stream, pulled } = pacedBody(64 * 1024, Infinity);
    stubFetch(async () => new Response(stream, { status: 200 }));
    await expect(requestTextWithTimeout('/api/x', {}, undefined, 1024 * 1024)).resolves.toEqual({ status: 200, ok: true, text: null });
    expect(pulled.cancelled).toBe(true);
    expect(pulled.count).toBeLessThanOrEqual(16 + 2);
  });

  it('refuses a body whose declared length is past the limit without reading it', async () => {
    const { stream, pulled } = pacedBody(16, 4);
    stubFetch(async () => new Response(stream, { status: 403, headers: { 'content-length': String(SERVICE_REPLY_LIMIT + 1) } }));
    await expect(fetch_json('/api/x', {}, 'Fallback.')).rejects.toThrow('Fallback.');
    expect(pulled.count).toBeLessThanOrEqual(1);
  });

  it('reads a reply nested past the depth limit as no body', async () => {
    const deep = '['.repeat(100_000) + ']'.repeat(100_000);
    stubFetch(async () => new Response(deep, { status: 200 }));
    await expect(fetch_json('/api/x', {}, 'Fallback.')).resolves.toBeNull();
    stubFetch(async () => new Response(`{"error":${deep}}`, { status: 400 }));
    await expect(fetch_json('/api/x', {}, 'Fallback.')).rejects.toThrow('Fallback.');
  });
});

describe('bounded reading', () => {
  it.each([
    { text: '[[]]', limit: 2, within: true },
    { text: '[[[]]]', limit: 2, within: false },
    { text: '{"a":{"b":1}}', limit: 2, within: true },
    { text: '["[[[[", "\\"", "{{{"]', limit: 1, within: true },
    { text: '"\\\\"[[', limit: 1, within: false },
  ])('$text within $limit: $within', ({ text, limit, within }) => {
    expect(jsonDepthWithin(text, limit)).toBe(within);
  });

  it('parses 256 levels and refuses 257', () => {
    const nested = (n: number) => '['.repeat(n) + ']'.repeat(n);
    expect(() => parseBoundedJson(nested(256))).not.toThrow();
    expect(() => parseBoundedJson(nested(257))).toThrow(SyntaxError);
  });

  it('reads a body up to its limit whole, and fails past it', async () => {
    await expect(readBodyText(new Response('x'.repeat(100)), 100)).resolves.toHaveLength(100);
    await expect(readBodyText(new Response('x'.repeat(101)), 100)).rejects.toThrow('larger than 100 bytes');
    expect(NODE_REPLY_LIMIT).toBeGreaterThanOrEqual(4 * 1024 * 1024);
  });
});
