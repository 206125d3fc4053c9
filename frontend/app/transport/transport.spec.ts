import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetch_json, requestWithTimeout } from './browser.ts';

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
