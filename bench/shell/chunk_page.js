// Page script of the chunked-write benchmark: signs in (the client only), then writes a video
// cache file in chunks, timing each round from the first chunk to the last answer, and each
// chunk from its send to its answer. Each round runs once per road, the roads taking turns, so
// a busy machine weighs on each alike.
// window.__QUORLEN_CHUNKS__ is set by chunks.ts: { register: {username, password}, rounds,
// totalMiB, chunkMiB, bare, roads, http }. Roads: "invoke" (the page's own call; in the bare
// window it goes to the window's own scheme), "blob" (the same call, each chunk cut from a
// Blob when it is to be sent), "blob+ahead" (the same, the next chunk's bytes read while the
// one before is in flight) and, in the bare window, "http" (a PUT to the loopback address `http`: the web
// view's own delivery of a body over http). A road named with "+overlap" sends with two chunks
// in flight; without it each chunk waits for the answer to the one before.
(async () => {
  const config = window.__QUORLEN_CHUNKS__;
  const report = (message) => window.webkit.messageHandlers.quorlenTest.postMessage(message);
  const print = (data) => report({ event: 'print', data });
  const q = window.__QUORLEN__;
  const base64url = (text) => btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  const answerOf = async (response) => {
    const answer = JSON.parse(await response.text());
    if ('error' in answer) throw answer.error;
  };
  const command = 'pelta_write_playback_file_chunk';
  const roads = {
    invoke: (chunk, headers) => q.invoke(command, chunk, { headers }),
    http: (chunk, headers) => fetch(config.http, { method: 'PUT', body: chunk, headers }).then(answerOf),
  };
  try {
    // The bare window has no commands: only the bodies' delivery is measured there.
    if (!config.bare) await q.invoke('auth_register', config.register);
    const name = 'quorlen_media_bench.mp4';
    const total = config.totalMiB << 20;
    const chunk = new Uint8Array(config.chunkMiB << 20).fill(0x5a);
    const blob = new Blob(Array.from({ length: total / chunk.length }, () => chunk));
    const readFromBlob = async (offset) => new Uint8Array(await blob.slice(offset, offset + chunk.length).arrayBuffer());
    for (let round = 1; round <= config.rounds; round++) {
      for (const road of config.roads) {
        const overlap = road.endsWith('+overlap');
        const fromBlob = road.startsWith('blob');
        const send = roads[fromBlob ? 'invoke' : road.replace('+overlap', '')];
        const chunkMs = [];
        const sendAt = async (offset, bytes = chunk) => {
          const sent = performance.now();
          await send(bytes, {
            'x-quorlen-file-name': base64url(name),
            'x-quorlen-offset': String(offset),
            'x-quorlen-total': String(total),
          });
          chunkMs.push(performance.now() - sent);
        };
        const started = performance.now();
        if (fromBlob) {
          // One chunk in flight, as the client sends.
          const ahead = road.endsWith('+ahead');
          let next = readFromBlob(0);
          for (let offset = 0; offset < total; offset += chunk.length) {
            const bytes = await next;
            const following = offset + chunk.length;
            if (ahead && following < total) next = readFromBlob(following);
            await sendAt(offset, bytes);
            if (!ahead && following < total) next = readFromBlob(following);
          }
        } else if (overlap) {
          // The first chunk alone, then two in flight (one delivered while the one before is
          // written), the last once all others answered.
          const last = total - chunk.length;
          await sendAt(0);
          const sent = [];
          for (let offset = chunk.length; offset < last; offset += chunk.length) {
            if (sent.length === 2) await sent.shift();
            sent.push(sendAt(offset));
          }
          for (const answer of sent) await answer;
          await sendAt(last);
        } else {
          for (let offset = 0; offset < total; offset += chunk.length) await sendAt(offset);
        }
        const ms = performance.now() - started;
        const sorted = [...chunkMs].sort((a, b) => a - b);
        print({
          event: 'round',
          road,
          round,
          ms,
          bytes: total,
          chunkMedianMs: sorted[Math.floor(sorted.length / 2)],
          lastChunkMs: chunkMs[chunkMs.length - 1],
        });
      }
    }
  } catch (error) {
    print({ event: 'error', message: String((error && error.stack) || error) });
  }
  report({ event: 'quit', code: 0 });
})();
