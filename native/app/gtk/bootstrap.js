// Injected at document start into the top frame of pages the shell serves. It gives the
// page the desktop flag, the command channel, the asset-URL conversion and the window
// controls of its own title bar.
(() => {
  'use strict';
  if (window.__QUORLEN__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quorlen;
  if (!channel) return;
  const nativeFetch = window.fetch.bind(window);

  const describe = (error) =>
    typeof error === 'string' ? error : String((error && error.message) || error);

  // The native side answers every call once, with {"ok": value} or {"error": sentence}.
  const settleAnswer = (answer) => {
    if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
    return answer.ok;
  };
  const settle = (reply) => settleAnswer(JSON.parse(reply));
  // The shell gives its answer as the text of the reply's message, so the promise of a
  // posted message settles as rejected with an error that carries the answer. Anything
  // that is not an answer (the channel itself failing) stays a failure of the call.
  const answerOf = (outcome) => {
    const text =
      typeof outcome === 'string' ? outcome : outcome && typeof outcome.message === 'string' ? outcome.message : null;
    let answer = null;
    try {
      answer = text === null ? null : JSON.parse(text);
    } catch (error) {
      answer = null;
    }
    const own = (key) => Object.prototype.hasOwnProperty.call(answer, key);
    if (answer === null || typeof answer !== 'object' || !(own('ok') || own('error'))) throw describe(outcome);
    // Parsed once: an answer can be megabytes of text (media chunks as byte lists).
    return answer;
  };
  const send = (message) => {
    let pending;
    try {
      pending = channel.postMessage(message);
    } catch (error) {
      return Promise.reject(describe(error));
    }
    const read = (outcome) => settleAnswer(answerOf(outcome));
    return Promise.resolve(pending).then(read, read);
  };

  const bytesOf = (value) => {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) {
      return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    }
    return null;
  };

  const headersOf = (options) => {
    const given = (options && options.headers) || {};
    const pairs =
      typeof Headers !== 'undefined' && given instanceof Headers
        ? Array.from(given.entries())
        : Object.entries(given);
    const headers = {};
    for (const [name, value] of pairs) headers[String(name).toLowerCase()] = String(value);
    return headers;
  };

  // Raw bodies (upload chunks of several MiB) go as a request body: a script message would
  // convert them element by element.
  const sendBytes = (name, body, options) =>
    nativeFetch('ipc://localhost/' + encodeURIComponent(String(name)), {
      method: 'POST',
      body,
      // The length lets the shell read the body straight into a buffer of its size.
      headers: Object.assign({ 'content-type': 'application/octet-stream' }, headersOf(options), {
        'x-quorlen-body-length': String(body.byteLength),
      }),
    }).then(
      (response) => response.text().then(settle),
      (error) => {
        throw describe(error);
      },
    );

  // A command that answers with bytes (a media chunk) is called on the byte road when the
  // page asks for its answer as bytes: the shell then sends them as the response body, where
  // a message would carry them as a list of numbers, four times their size in text.
  const sendForBytes = (name, text) =>
    nativeFetch('ipc://localhost/' + encodeURIComponent(String(name)), {
      method: 'POST',
      body: text,
      headers: { 'content-type': 'application/json', 'x-quorlen-arguments': 'json' },
    }).then(
      (response) =>
        (response.headers.get('content-type') || '').startsWith('application/octet-stream')
          ? response.arrayBuffer().then((buffer) => new Uint8Array(buffer))
          : response.text().then(settle),
      (error) => {
        throw describe(error);
      },
    );

  const invoke = (name, args, options) => {
    const body = bytesOf(args);
    if (body) return sendBytes(name, body, options);
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(describe(error));
    }
    if (text === undefined) text = '{}';
    if (options && options.answer === 'bytes') return sendForBytes(name, text);
    return send({ kind: 'invoke', cmd: String(name), args: text });
  };

  const convertFileSrc = (path) => 'asset://localhost/' + encodeURIComponent(String(path));

  // The player's http address of a media file on disk (the video cache's `path`, or a canvas
  // media file's `workspaceId`, `mediaId` and `mimeType`).
  const mediaAddress = (request) => send({ kind: 'media', args: JSON.stringify(request || {}) });

  const windowOp = (op) => () => send({ kind: 'window', op });
  const windowApi = Object.freeze({
    close: windowOp('close'),
    minimize: windowOp('minimize'),
    toggleMaximize: windowOp('toggle_maximize'),
    startDragging: windowOp('start_dragging'),
    isMaximized: windowOp('is_maximized'),
    // The interface scale as the view's own zoom (the shell takes only the scales offered).
    setPageZoom: (level) => send({ kind: 'window', op: 'set_page_zoom', level: Number(level) }),
  });

  // Events the shell sends to the page (the calls' connection events), by topic. The shell
  // hands each one over as JSON text, parsed here once for all of the topic's handlers.
  const listeners = new Map();
  const listen = (topic, handler) => {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    const key = String(topic);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = { handler };
    listeners.get(key).add(entry);
    return () => {
      const set = listeners.get(key);
      if (set) set.delete(entry);
    };
  };
  const deliver = (topic, text) => {
    const set = listeners.get(String(topic));
    if (!set || set.size === 0) return;
    let event;
    try {
      event = JSON.parse(String(text));
    } catch (error) {
      return;
    }
    for (const entry of Array.from(set)) {
      try {
        entry.handler(event);
      } catch (error) {
        // One handler's fault is reported, and the others still hear the event.
        setTimeout(() => {
          throw error;
        });
      }
    }
  };

  const fixed = (value) => ({ value, enumerable: true, configurable: false, writable: false });
  Object.defineProperty(window, '__QUORLEN_DESKTOP__', fixed(true));
  Object.defineProperty(
    window,
    '__QUORLEN__',
    fixed(Object.freeze({ invoke, convertFileSrc, mediaAddress, listen, window: windowApi })),
  );
  Object.defineProperty(window, '__QUORLEN_EVENT__', {
    value: deliver,
    enumerable: false,
    configurable: false,
    writable: false,
  });

  // The page's title bar marks its drag region with data-quorlen-drag-region: a press
  // there moves the window, a double click toggles maximizing. Controls inside the region
  // keep their own clicks.
  const interactive = 'button, a, input, textarea, select, [contenteditable], [data-quorlen-no-drag]';
  document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || !(event.target instanceof Element)) return;
      const region = event.target.closest('[data-quorlen-drag-region]');
      if (!region) return;
      const control = event.target.closest(interactive);
      if (control && region.contains(control)) return;
      event.preventDefault();
      const op = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
      send({ kind: 'window', op }).catch(() => {});
    },
    true,
  );
})();
