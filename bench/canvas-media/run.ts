// A large media file through the desktop's chunk channel, the way the workspace gateway moves
// it: written in 4 MiB chunks sliced from the file one at a time, then read back in 4 MiB
// chunks, in the real client under Xvfb, each read both as bytes (the gateway's road) and as a
// message answered with a list of numbers (the channel's text road). Figures are MB/s (10^6
// bytes per second).
// Usage, after a native build (size and rounds from the environment, 256 MiB twice by default):
//   QUORLEN_BENCH_MIB=32 QUORLEN_BENCH_ROUNDS=1 tests/desktop/run-flow.sh bench/canvas-media/run.ts
// The on-disk figure beside it: build/native/workspace/bench_canvas_media_chunks. The reference
// for reads needs build/bench/shell/shell_bench_bare.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { Desktop, root } from '../../tests/desktop/desktop.ts';
import { register } from '../../tests/desktop/frame.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: run.ts <quorlen_smoke> [build dir]');
const mib = Number(process.env.QUORLEN_BENCH_MIB ?? 256);
const rounds = Number(process.env.QUORLEN_BENCH_ROUNDS ?? 2);

// The same reads in a bare WebKitGTK window (shell_bench_bare): its page POSTs to a scheme of
// its own whose handler answers each chunk's bytes from memory, the web view's own delivery
// of the bytes to a page. Milliseconds per round.
function bareReads(mib: number, rounds: number): Promise<number[]> {
  const script = join(mkdtempSync(join(tmpdir(), 'quorlen-bare-reads-')), 'page.js');
  writeFileSync(
    script,
    `(async () => {
      const report = (message) => window.webkit.messageHandlers.quorlenTest.postMessage(message);
      const size = ${mib * 1024 * 1024}, CHUNK = 4194304, times = [];
      for (let round = 0; round < ${rounds}; round++) {
        const t = performance.now();
        let read = 0;
        for (let offset = 0; offset < size; offset += CHUNK) {
          const response = await fetch('bare://localhost/bytes/' + Math.min(CHUNK, size - offset), { method: 'POST', body: '{}', headers: { 'content-type': 'application/json' } });
          read += new Uint8Array(await response.arrayBuffer()).byteLength;
        }
        if (read !== size) throw new Error('read ' + read);
        times.push(performance.now() - t);
      }
      report({ event: 'print', data: { times } });
      report({ event: 'quit', code: 0 });
    })();`,
  );
  return new Promise((done, fail) => {
    const child = spawn(join(buildDir, 'bench', 'shell', 'shell_bench_bare'), [], {
      env: { ...process.env, QUORLEN_BARE_PAGE_ORIGIN: '1', QUORLEN_TEST_PAGE_SCRIPT: script },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let times: number[] = [];
    createInterface({ input: child.stdout! }).on('line', (text) => {
      if (text.startsWith('{"times"')) times = (JSON.parse(text) as { times: number[] }).times;
    });
    child.on('exit', (code) => (code === 0 && times.length > 0 ? done(times) : fail(new Error(`shell_bench_bare ended with ${code}`))));
  });
}

const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'bench-canvas-media' });
try {
  const driver = await desktop.launch();
  await register(driver, { username: 'Bench_media', password: 'desktop pass 1' });
  await driver.manage().setTimeouts({ script: 30 * 60_000 });
  const figures = await driver.executeAsyncScript(
    `const [size, rounds, done] = arguments;
    (async () => {
      const bridge = window.__QUORLEN__;
      const CHUNK = 4194304;
      const b64 = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text))).replace(/\\+/g, '-').replace(/\\//g, '_').replace(/=+$/, '');
      const workspace = await bridge.invoke('create_workspace', { name: 'Bench ' + Date.now() }, {});
      const workspaceId = workspace.id;
      const one = new Uint8Array(CHUNK);
      for (let i = 0; i < CHUNK; i++) one[i] = (i * 131 + 7) & 255;
      const file = new Blob(Array.from({ length: size / CHUNK }, () => one));
      const out = { write: [], read: [], list: [], answer: '', listAnswer: '' };
      const readAll = async (mediaId, options) => {
        let read = 0, kind = '';
        for (let offset = 0; offset < file.size; offset += CHUNK) {
          const answer = await bridge.invoke('canvas_read_media_chunk', { length: Math.min(CHUNK, file.size - offset), mediaId, offset, workspaceId }, options);
          kind = Array.isArray(answer) ? 'a list of numbers' : Object.prototype.toString.call(answer);
          read += answer.length ?? answer.byteLength;
        }
        if (read !== file.size) throw new Error('read ' + read + ' of ' + file.size);
        return kind;
      };
      for (let round = 0; round < rounds; round++) {
        const mediaId = crypto.randomUUID();
        let t = performance.now();
        for (let offset = 0; offset < file.size; offset += CHUNK) {
          const chunk = new Uint8Array(await file.slice(offset, offset + CHUNK).arrayBuffer());
          await bridge.invoke('canvas_write_media_chunk', chunk, { headers: { 'x-quorlen-media-id': b64(mediaId), 'x-quorlen-offset': String(offset), 'x-quorlen-total': String(file.size), 'x-quorlen-workspace-id': b64(workspaceId) } });
        }
        out.write.push(performance.now() - t);
        // Both roads in turn, the byte road first and last, so neither has the warmer cache.
        t = performance.now();
        out.answer = await readAll(mediaId, { answer: 'bytes' });
        const first = performance.now() - t;
        t = performance.now();
        out.listAnswer = await readAll(mediaId, {});
        out.list.push(performance.now() - t);
        t = performance.now();
        await readAll(mediaId, { answer: 'bytes' });
        out.read.push(first, performance.now() - t);
        await bridge.invoke('canvas_delete_media', { mediaId, workspaceId }, {});
      }
      return out;
    })().then(done, (e) => done({ error: String(e) }));`,
    mib * 1024 * 1024,
    rounds,
  );
  const f = figures as { write: number[]; read: number[]; list: number[]; answer: string; listAnswer: string; error?: string };
  if (f.error) throw new Error(f.error);
  const rate = (ms: number) => ((mib * 1024 * 1024) / 1e6 / (ms / 1000)).toFixed(1);
  const line = (times: number[]) => times.map((ms) => `${(ms / 1000).toFixed(2)} s = ${rate(ms)} MB/s`).join(', ');
  console.log(`desktop channel, ${mib} MiB in 4 MiB chunks`);
  console.log(`  write: ${line(f.write)}`);
  console.log(`  read, answers as ${f.answer} (the byte road):  ${line(f.read)}`);
  console.log(`  read, answers as ${f.listAnswer} (a message):  ${line(f.list)}`);
  await desktop.quit();
  const bare = await bareReads(mib, rounds + 1);
  console.log(`  reference, a bare web view's page reading the same sizes from its own scheme:  ${line(bare)}`);
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(`  ratio to the reference (medians): byte road ${(median(bare) / median(f.read)).toFixed(2)}, message ${(median(bare) / median(f.list)).toFixed(2)}`);
} finally {
  await desktop.close();
}
