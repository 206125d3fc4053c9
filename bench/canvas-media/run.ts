// A large media file through the desktop's chunk channel, the way the workspace gateway moves
// it: written in 4 MiB chunks sliced from the file one at a time, then read back in 4 MiB
// chunks, in the real client under Xvfb. Figures are MB/s (10^6 bytes per second).
// Usage, after a native build (size and rounds from the environment, 256 MiB twice by default):
//   QUORLEN_BENCH_MIB=32 QUORLEN_BENCH_ROUNDS=1 tests/desktop/run-flow.sh bench/canvas-media/run.ts
// The on-disk figure beside it: build/native/workspace/bench_canvas_media_chunks
import { resolve } from 'node:path';
import { Desktop, root } from '../../tests/desktop/desktop.ts';
import { register } from '../../tests/desktop/frame.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: run.ts <quorlen_smoke> [build dir]');
const mib = Number(process.env.QUORLEN_BENCH_MIB ?? 256);
const rounds = Number(process.env.QUORLEN_BENCH_ROUNDS ?? 2);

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
      const out = { write: [], read: [], answer: '' };
      for (let round = 0; round < rounds; round++) {
        const mediaId = crypto.randomUUID();
        let t = performance.now();
        for (let offset = 0; offset < file.size; offset += CHUNK) {
          const chunk = new Uint8Array(await file.slice(offset, offset + CHUNK).arrayBuffer());
          await bridge.invoke('canvas_write_media_chunk', chunk, { headers: { 'x-quorlen-media-id': b64(mediaId), 'x-quorlen-offset': String(offset), 'x-quorlen-total': String(file.size), 'x-quorlen-workspace-id': b64(workspaceId) } });
        }
        out.write.push(performance.now() - t);
        t = performance.now();
        let read = 0;
        for (let offset = 0; offset < file.size; offset += CHUNK) {
          const answer = await bridge.invoke('canvas_read_media_chunk', { length: Math.min(CHUNK, file.size - offset), mediaId, offset, workspaceId }, {});
          out.answer = Array.isArray(answer) ? 'array' : Object.prototype.toString.call(answer);
          read += answer.length ?? answer.byteLength;
        }
        out.read.push(performance.now() - t);
        if (read !== file.size) throw new Error('read ' + read + ' of ' + file.size);
        await bridge.invoke('canvas_delete_media', { mediaId, workspaceId }, {});
      }
      return out;
    })().then(done, (e) => done({ error: String(e) }));`,
    mib * 1024 * 1024,
    rounds,
  );
  const f = figures as { write: number[]; read: number[]; answer: string; error?: string };
  if (f.error) throw new Error(f.error);
  const rate = (ms: number) => ((mib * 1024 * 1024) / 1e6 / (ms / 1000)).toFixed(1);
  console.log(`desktop channel, ${mib} MiB in 4 MiB chunks, read answers as ${f.answer}`);
  console.log(`  write: ${f.write.map((ms) => `${(ms / 1000).toFixed(2)} s = ${rate(ms)} MB/s`).join(', ')}`);
  console.log(`  read:  ${f.read.map((ms) => `${(ms / 1000).toFixed(2)} s = ${rate(ms)} MB/s`).join(', ')}`);
  await desktop.quit();
} finally {
  await desktop.close();
}
