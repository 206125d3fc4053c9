// Run in the shell's page by the desktop smoke test (an asynchronous WebDriver script):
// drives the real channel from the page and answers what came back. arguments[0] names the
// commands to call and the media paths to load; the last argument is WebDriver's callback.
const given = arguments[0];
const done = arguments[arguments.length - 1];
(async () => {
  const outcome = async (promise) => {
    try {
      return { ok: await promise };
    } catch (error) {
      return { rejected: error, type: typeof error };
    }
  };
  const image = (src) =>
    new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve({ loaded: true, width: img.naturalWidth });
      img.onerror = () => resolve({ loaded: false });
      img.src = src;
    });
  const q = window.__QUORLEN__;
  // The channel's own message form, to ask for a window operation the API does not offer.
  const raw = (message) =>
    window.webkit.messageHandlers.quorlen
      .postMessage(message)
      .then((text) => JSON.parse(text), (error) => JSON.parse(error.message));
  // A value read after the view has laid out a change (two frames, then a short wait).
  const laidOut = (read) =>
    new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => resolve(read()), 100))),
    );
  const unzoomedWidth = window.innerWidth;
  const inline = document.createElement('script');
  inline.textContent = 'window.__inlineScriptRan = true;';
  document.head.appendChild(inline);

  return {
    url: location.href,
    desktop: window.__QUORLEN_DESKTOP__,
    appElement: document.getElementById('app') !== null,
    inlineScriptRan: window.__inlineScriptRan === true,
    unknown: await outcome(q.invoke('no_such_command', {})),
    known: await outcome(q.invoke(given.known, {})),
    rawBody: await outcome(
      q.invoke(given.raw, new Uint8Array([9, 1, 2, 3, 4]).subarray(1), {
        headers: { 'X-Quorlen-Smoke': 'a' },
      }),
    ),
    // Bytes to a command that takes JSON arguments: its argument error proves the body
    // arrived as bytes.
    bytesToJsonCommand: await outcome(q.invoke('auth_login', new Uint8Array([1, 2, 3, 4]))),
    // One full upload chunk (8 MiB) over the channel.
    bigBody: await outcome(
      q.invoke(given.raw, new Uint8Array(8 << 20).fill(7), {
        headers: { 'X-Quorlen-Smoke': 'a' },
      }),
    ),
    // Calls that ask for their answer as bytes take the ipc: scheme with JSON arguments; an
    // answer that is not bytes settles them as any call.
    bytesAnswerUnknown: await outcome(q.invoke('no_such_command', {}, { answer: 'bytes' })),
    bytesAnswerKnown: await outcome(q.invoke(given.known, {}, { answer: 'bytes' })),
    bytesAnswerArguments: await outcome(q.invoke('canvas_read_media_chunk', { workspaceId: 'x' }, { answer: 'bytes' })),
    concurrent: await Promise.all(
      Array.from({ length: 50 }, (_, i) => outcome(q.invoke('missing_' + i, { i }))),
    ),
    isMaximized: await outcome(q.window.isMaximized()),
    refusedWindowOp: await raw({ kind: 'window', op: 'set_title' }),
    // The view's zoom takes the interface scales and nothing else; the last call puts it back.
    pageZoom: [
      await raw({ kind: 'window', op: 'set_page_zoom', level: 2 }),
      await raw({ kind: 'window', op: 'set_page_zoom', level: '1.2' }),
      await raw({ kind: 'window', op: 'set_page_zoom' }),
      await outcome(q.window.setPageZoom(1.2)),
      // How much narrower the window is in CSS pixels, once the zoom is laid out.
      await laidOut(() => Math.round((unzoomedWidth / window.innerWidth) * 100) / 100),
      await outcome(q.window.setPageZoom(1)),
      await laidOut(() => window.innerWidth === unzoomedWidth),
    ],
    convert: q.convertFileSrc('/tmp/a b/c.png'),
    insideImage: await image(q.convertFileSrc(given.inside)),
    outsideImage: await image(q.convertFileSrc(given.outside)),
    linkImage: await image(q.convertFileSrc(given.link)),
    dotDotImage: await image(q.convertFileSrc(given.dotDot)),
  };
})().then(done, (error) => done({ error: String((error && error.stack) || error) }));
