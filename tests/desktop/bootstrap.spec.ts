// The shell's injected page script, run against a fake channel: how a posted message's
// settled promise becomes the call's value or failure.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';

const script = readFileSync(resolve(import.meta.dirname, '../../native/app/gtk/bootstrap.js'), 'utf8');

interface Api {
  invoke(name: string, args?: unknown, options?: unknown): Promise<unknown>;
  window: { isMaximized(): Promise<unknown>; setPageZoom(level: unknown): Promise<unknown> };
  mediaAddress(request: unknown): Promise<unknown>;
}

/** Installs the script in a window whose channel settles each message with `settle`. */
function install(
  settle: (message: Record<string, unknown>) => Promise<unknown>,
  fetch: (url: string, init: Record<string, unknown>) => Promise<unknown> = () => Promise.reject(new Error('no fetch here')),
) {
  const posted: Record<string, unknown>[] = [];
  const window: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        quorlen: {
          postMessage(message: Record<string, unknown>) {
            posted.push(message);
            return settle(message);
          },
        },
      },
    },
    fetch,
  };
  const document = { addEventListener() {} };
  runInNewContext(script, { window, document, Element: class {}, Promise, JSON, Object, String, Error, Uint8Array, ArrayBuffer });
  return { api: window.__QUORLEN__ as Api, posted };
}

const outcome = (p: Promise<unknown>) =>
  p.then(
    (ok) => ({ ok }),
    (rejected) => ({ rejected }),
  );

describe('the channel as the page sees it', () => {
  // The shell answers through the reply's message text (a rejected promise); a resolved
  // text is read the same way.
  const answered = (text: string) => [
    ['given as the message of the reply', () => Promise.reject(new Error(text))],
    ['given as a resolved text', () => Promise.resolve(text)],
  ] as const;

  it.each([
    ...answered('{"ok":{"id":7}}').map(([how, settle]) => [`a value ${how}`, settle, { ok: { id: 7 } }] as const),
    ...answered('{"ok":null}').map(([how, settle]) => [`no value ${how}`, settle, { ok: null }] as const),
    ...answered('{"error":"Command x not found"}').map(
      ([how, settle]) => [`a failure ${how}`, settle, { rejected: 'Command x not found' }] as const,
    ),
  ])('%s', async (_, settle, expected) => {
    const { api, posted } = install(settle);
    expect(await outcome(api.invoke('x', { a: 1 }))).toEqual(expected);
    expect(posted).toEqual([{ kind: 'invoke', cmd: 'x', args: '{"a":1}' }]);
  });

  it.each([
    ['an error that is not an answer', () => Promise.reject(new Error('The page was closed')), 'The page was closed'],
    ['JSON that is not an answer', () => Promise.reject(new Error('{"other":1}')), '{"other":1}'],
    ['a bare rejection', () => Promise.reject('gone'), 'gone'],
    ['an answer that is not text', () => Promise.resolve({ ok: 1 }), '[object Object]'],
  ])('%s fails the call with its own words', async (_, settle, sentence) => {
    const { api } = install(settle);
    expect(await outcome(api.invoke('x'))).toEqual({ rejected: sentence });
  });

  it('answers window operations the same way', async () => {
    const { api, posted } = install(() => Promise.reject(new Error('{"ok":false}')));
    expect(await outcome(api.window.isMaximized())).toEqual({ ok: false });
    expect(await outcome(api.window.setPageZoom('1.3'))).toEqual({ ok: false });
    expect(posted).toEqual([
      { kind: 'window', op: 'is_maximized' },
      { kind: 'window', op: 'set_page_zoom', level: 1.3 },
    ]);
  });

  it('asks the shell for a media address with the request as text, answered the same way', async () => {
    const { api, posted } = install(() => Promise.reject(new Error('{"ok":"http://127.0.0.1:4/ab"}')));
    expect(await outcome(api.mediaAddress({ path: '/c/pelta-media/x.webm' }))).toEqual({ ok: 'http://127.0.0.1:4/ab' });
    expect(await outcome(api.mediaAddress(undefined))).toEqual({ ok: 'http://127.0.0.1:4/ab' });
    expect(posted).toEqual([
      { kind: 'media', args: '{"path":"/c/pelta-media/x.webm"}' },
      { kind: 'media', args: '{}' },
    ]);
  });

  // A call that asks for its answer as bytes goes as a POST of its arguments to the ipc:
  // scheme; the shell answers bytes as the body and anything else as the answer's text.
  describe('an answer asked for as bytes', () => {
    const response = (type: string, body: string | Uint8Array) => ({
      headers: { get: (name: string) => (name.toLowerCase() === 'content-type' ? type : null) },
      text: async () => body,
      arrayBuffer: async () => (body as Uint8Array).slice().buffer,
    });

    it.each([
      ['bytes as the body', response('application/octet-stream', Uint8Array.of(0, 7, 255)), { ok: Uint8Array.of(0, 7, 255) }],
      ['a value as text', response('application/json', '{"ok":null}'), { ok: null }],
      ['a failure as text', response('application/json', '{"error":"The canvas media chunk size is invalid."}'), { rejected: 'The canvas media chunk size is invalid.' }],
    ])('%s', async (_, answer, expected) => {
      const fetched: [string, Record<string, unknown>][] = [];
      const { api, posted } = install(
        () => Promise.reject(new Error('not by message')),
        async (url, init) => {
          fetched.push([url, init]);
          return answer;
        },
      );
      expect(await outcome(api.invoke('canvas read', { offset: 4 }, { answer: 'bytes' }))).toEqual(expected);
      expect(posted).toEqual([]);
      expect(fetched).toEqual([
        ['ipc://localhost/canvas%20read', { method: 'POST', body: '{"offset":4}', headers: { 'content-type': 'application/json', 'x-quorlen-arguments': 'json' } }],
      ]);
    });

    it('a channel that fails fails the call with its own words', async () => {
      const { api } = install(
        () => Promise.reject(new Error('not by message')),
        () => Promise.reject(new Error('Load failed')),
      );
      expect(await outcome(api.invoke('x', {}, { answer: 'bytes' }))).toEqual({ rejected: 'Load failed' });
    });
  });
});

describe('events from the shell', () => {
  // The shell's delivery script, in the form it evaluates: the topic and the event's JSON text
  // as string literals.
  const deliveryScript = (topic: string, event: unknown) =>
    `(() => { const deliver = window.__QUORLEN_EVENT__; if (typeof deliver === 'function') deliver(${JSON.stringify(topic)}, ${JSON.stringify(JSON.stringify(event))}); })();`;

  function page() {
    const timers: (() => void)[] = [];
    const window: Record<string, unknown> = {
      webkit: { messageHandlers: { quorlen: { postMessage: () => Promise.resolve('{"ok":null}') } } },
      fetch: () => Promise.reject(new Error('no fetch here')),
    };
    const context = {
      window,
      document: { addEventListener() {} },
      setTimeout: (fn: () => void) => timers.push(fn),
      Element: class {},
      Promise, JSON, Object, String, Error, Uint8Array, ArrayBuffer, Map, Set, Array, TypeError,
    };
    runInNewContext(script, context);
    const api = window.__QUORLEN__ as { listen(topic: string, handler: unknown): () => void };
    return { api, window, timers, send: (topic: string, event: unknown) => runInNewContext(deliveryScript(topic, event), context) };
  }

  it('hands each event to the topic’s handlers until they unsubscribe', () => {
    const { api, send } = page();
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = api.listen('voice_rtc', (e: unknown) => first.push(e));
    api.listen('voice_rtc', (e: unknown) => second.push(e));
    api.listen('other', () => second.push('wrong topic'));
    const event = { connection: 'rtc-1', type: 'icecandidate', candidate: { candidate: 'candidate:1 "quoted" \u2028', sdpMid: '0' } };
    send('voice_rtc', event);
    stopFirst();
    send('voice_rtc', { connection: 'rtc-1', type: 'negotiationneeded' });
    expect(first).toEqual([event]);
    expect(second).toEqual([event, { connection: 'rtc-1', type: 'negotiationneeded' }]);
  });

  it('keeps delivering to the others when a handler throws, and reports the fault', () => {
    const { api, send, timers } = page();
    const heard: unknown[] = [];
    api.listen('voice_rtc', () => {
      throw new Error('page fault');
    });
    api.listen('voice_rtc', (e: unknown) => heard.push(e));
    send('voice_rtc', { type: 'negotiationneeded' });
    expect(heard).toEqual([{ type: 'negotiationneeded' }]);
    expect(timers).toHaveLength(1);
    expect(() => timers[0]()).toThrow('page fault');
  });

  it('is read-only and refuses a handler that is not a function', () => {
    const { api, window } = page();
    expect(() => api.listen('voice_rtc', 'not a function')).toThrow('listen needs a handler function');
    expect(Object.keys(window)).not.toContain('__QUORLEN_EVENT__');
    const descriptor = Object.getOwnPropertyDescriptor(window, '__QUORLEN_EVENT__');
    expect(descriptor?.writable).toBe(false);
    expect(descriptor?.configurable).toBe(false);
  });
});
