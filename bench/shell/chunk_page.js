// Page script of the chunked-write benchmark (quorlen_smoke only): signs in, then writes a
// video cache file in chunks through the real channel, as the page's player does, timing
// each round from the first chunk to the last answer. window.__QUORLEN_CHUNKS__ is set by
// chunks.ts: { register: {username, password}, rounds, totalMiB, chunkMiB }.
(async () => {
  const config = window.__QUORLEN_CHUNKS__;
  const report = (message) => window.webkit.messageHandlers.quorlenTest.postMessage(message);
  const print = (data) => report({ event: 'print', data });
  const q = window.__QUORLEN__;
  const base64url = (text) => btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  try {
    // The bare window has no commands: only the bodies' delivery is measured there.
    if (!config.bare) await q.invoke('auth_register', config.register);
    const name = 'quorlen_media_bench.mp4';
    const total = config.totalMiB << 20;
    const chunk = new Uint8Array(config.chunkMiB << 20).fill(0x5a);
    for (let round = 1; round <= config.rounds; round++) {
      const started = performance.now();
      for (let offset = 0; offset < total; offset += chunk.length) {
        await q.invoke('pelta_write_playback_file_chunk', chunk, {
          headers: {
            'x-quorlen-file-name': base64url(name),
            'x-quorlen-offset': String(offset),
            'x-quorlen-total': String(total),
          },
        });
      }
      print({ event: 'round', round, ms: performance.now() - started, bytes: total });
    }
  } catch (error) {
    print({ event: 'error', message: String((error && error.stack) || error) });
  }
  report({ event: 'quit', code: 0 });
})();
