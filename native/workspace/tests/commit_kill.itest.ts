// The probe killed (SIGKILL) at random moments during every kind of commit: workspace
// creation and deletion, object creation, update and rename, canvas saves and the chunked
// writers. Afterwards nothing the probe acknowledged is lost, no partial file sits under a
// final name, and once the library has been scanned and each workspace opened, no
// temporary of a dead commit is left. QUORLEN_KILL_TRIALS sets the number of trials.
import { existsSync, readdirSync, readFileSync, lstatSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble, type Answer } from '../../../service-double/testing/probe.ts';
import { base64urlText, mediaChunkHeaders } from '../../../frontend/fennick/gateway/uploadHeaders.ts';

const trials = Number(process.env.QUORLEN_KILL_TRIALS ?? 32);
// Temporaries younger than this are not reclaimed (their commit may not hold them yet).
const leftoverGraceMs = 10_000;

let double: ServiceDouble;
let home: string;
const library = () => join(home, 'Documents', 'Quorlen');
const leftoverName = /^(\.quorlen-(creating|deleting)-[0-9a-f-]{36}|\.quorlen-object-[0-9a-f-]{36}\.tmp|\.canvas-[0-9a-f-]{36}\.tmp|.+\.quorlen-noreplace\.lock)$/;

async function ok<T>(probe: Probe, cmd: string, args: Record<string, unknown>): Promise<T> {
  return probe.ok<T>(cmd, args);
}

/** A probe on the same home, signed in again from its stored session. */
async function restarted(): Promise<Probe> {
  const probe = new Probe(double, { home });
  await probe.ok('auth_me');
  return probe;
}

/** Starts `call`, kills the probe after a random pause, and answers what came back before. */
async function killDuring(probe: Probe, call: (p: Probe) => Promise<Answer>): Promise<Answer | undefined> {
  let answer: Answer | undefined;
  void call(probe).then((a) => (answer = a));
  const pause = Math.random() * 12;
  const until = performance.now() + pause;
  while (performance.now() < until) await new Promise((r) => setImmediate(r));
  await probe.kill();
  return answer;
}

function walk(folder: string, found: string[] = []): string[] {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    found.push(path);
    if (lstatSync(path).isDirectory()) walk(path, found);
  }
  return found;
}

beforeAll(async () => {
  double = await startDouble();
  const first = new Probe(double);
  home = first.home;
  await first.ok('auth_register', { username: 'kestrel', password: 'secret1' });
  await first.kill();
});
afterAll(async () => {
  await double?.close();
});

describe('commits killed at random moments', () => {
  it('lose nothing acknowledged, leave no partial file under a final name, and leave nothing after the next scan', async () => {
    const probe0 = await restarted();
    const base = await ok<{ id: string }>(probe0, 'create_workspace', { name: 'Base' });
    const kept = await ok<{ id: string }>(probe0, 'create_object', { workspaceId: base.id, title: 'Kept' });
    await probe0.kill();

    const big = JSON.stringify({ elements: Array.from({ length: 400 }, (_, i) => ({ fill: '#ffffff', height: 90, id: `c${i}`, radius: 10, stroke: '#333333', strokeWidth: 2, type: 'rectangle', width: 140, x: i, y: 20 })), version: 1 });
    const chunk = new Uint8Array(1 << 20).fill(0x5a);
    const expected = {
      workspaces: new Map<string, string>(), // id -> name, acknowledged creations
      deleted: new Set<string>(),
      titles: new Map<string, string>(), // created object id -> acknowledged title
      // The kept object's last acknowledged title and every later one that was sent: a
      // rename killed before its answer may or may not have been committed.
      keptTitles: ['Kept'],
      documents: new Set<string>(), // object ids whose big document was acknowledged
      canvasSaved: false,
      playback: new Set<string>(), // files whose every chunk was acknowledged
    };
    const kinds = ['create workspace', 'delete workspace', 'create object', 'update object', 'rename object', 'save canvas', 'playback file', 'canvas media'] as const;
    for (let trial = 0; trial < trials; trial++) {
      const kind = kinds[trial % kinds.length];
      const probe = await restarted();
      switch (kind) {
        case 'create workspace': {
          const name = `Made ${trial}`;
          const a = await killDuring(probe, (p) => p.call('create_workspace', { name }));
          if (a?.ok) expected.workspaces.set((a.ok as { id: string }).id, name);
          break;
        }
        case 'delete workspace': {
          // A workspace with something in it, so the removal takes a while.
          const doomed = await ok<{ id: string }>(probe, 'create_workspace', { name: `Doomed ${trial}` });
          for (let i = 0; i < 20; i++) await ok(probe, 'create_object', { workspaceId: doomed.id, title: `o${i}` });
          const a = await killDuring(probe, (p) => p.call('delete_workspace', { workspaceId: doomed.id }));
          if (a && a.error === undefined) expected.deleted.add(doomed.id);
          break;
        }
        case 'create object': {
          const title = `New ${trial}`;
          const a = await killDuring(probe, (p) => p.call('create_object', { workspaceId: base.id, title }));
          if (a?.ok) expected.titles.set((a.ok as { id: string }).id, title);
          break;
        }
        case 'update object': {
          const a = await killDuring(probe, (p) => p.call('update_object_document', { workspaceId: base.id, objectId: kept.id, documentJson: big }));
          if (a?.ok) expected.documents.add(kept.id);
          break;
        }
        case 'rename object': {
          const title = `Kept ${trial}`;
          const a = await killDuring(probe, (p) => p.call('rename_object', { workspaceId: base.id, objectId: kept.id, title }));
          if (a?.ok) expected.keptTitles = [title];
          else expected.keptTitles.push(title);
          break;
        }
        case 'save canvas': {
          const a = await killDuring(probe, (p) => p.call('save_canvas_document', { workspaceId: base.id, documentJson: big }));
          if (a && a.error === undefined) expected.canvasSaved = true;
          break;
        }
        case 'playback file': {
          const name = `clip-${trial}.mp4`;
          const total = 3 * chunk.length;
          const a = await killDuring(probe, async (p) => {
            let last: Answer = {};
            for (let offset = 0; offset < total; offset += chunk.length) {
              last = await p.callRaw('pelta_write_playback_file_chunk', chunk, {
                'x-quorlen-file-name': base64urlText(name),
                'x-quorlen-offset': String(offset),
                'x-quorlen-total': String(total),
              });
              if (last.error !== undefined) break;
            }
            return last;
          });
          if (a && a.error === undefined) expected.playback.add(name);
          break;
        }
        case 'canvas media': {
          const mediaId = crypto.randomUUID();
          const total = 2 * chunk.length;
          await killDuring(probe, async (p) => {
            let last: Answer = {};
            for (let offset = 0; offset < total; offset += chunk.length)
              last = await p.callRaw('canvas_write_media_chunk', chunk, mediaChunkHeaders(base.id, mediaId, offset, total));
            return last;
          });
          break;
        }
      }
      await probe.kill();
    }

    // Everything a killed commit may have left is now older than the grace.
    await new Promise((r) => setTimeout(r, leftoverGraceMs + 500));
    const killedMidCommit = walk(library()).filter((path) => leftoverName.test(path.split('/').pop()!));
    console.log(`${trials} trials; temporaries of killed commits before the next scan: ${killedMidCommit.length}`);
    const after = await restarted();
    const listed = await ok<{ files: { id: string; name: string }[]; warnings: unknown[] }>(after, 'list_workspaces', {});
    expect(listed.warnings).toEqual([]);
    const ids = new Set(listed.files.map((f) => f.id));
    for (const [id, name] of expected.workspaces) {
      expect(ids.has(id), `acknowledged workspace ${name}`).toBe(true);
    }
    for (const id of expected.deleted) expect(ids.has(id), 'acknowledged deletion').toBe(false);
    for (const file of listed.files) {
      const opened = await ok<{ objects: { id: string; title: string; documentJson: string }[]; warnings: unknown[] }>(after, 'open_workspace', { workspaceId: file.id });
      expect(opened.warnings, `objects of ${file.name}`).toEqual([]);
      if (file.id !== base.id) continue;
      const byId = new Map(opened.objects.map((o) => [o.id, o]));
      for (const [id, title] of expected.titles) expect(byId.get(id)?.title, 'acknowledged title').toBe(title);
      expect(expected.keptTitles, 'renamed title').toContain(byId.get(kept.id)?.title);
      if (expected.documents.size > 0) {
        const document = JSON.parse(byId.get(kept.id)?.documentJson ?? '{}') as { elements?: unknown[] };
        expect(document.elements, 'acknowledged document').toHaveLength(400);
      }
      const canvas = await after.call('load_canvas_document', { workspaceId: base.id });
      expect(canvas.error, 'canvas document readable').toBeUndefined();
      if (expected.canvasSaved) expect(canvas.ok).not.toBeNull();
    }

    // Chunked writers: a final name holds the whole file or is absent.
    const media = join(home, '.cache', 'io.quorlen.editor', 'pelta-media');
    for (let trial = 0; trial < trials; trial++) {
      const path = join(media, `clip-${trial}.mp4`);
      if (existsSync(path)) {
        const bytes = readFileSync(path);
        expect(bytes.length, path).toBe(3 << 20);
        expect(bytes.every((b) => b === 0x5a), path).toBe(true);
      } else {
        expect(expected.playback.has(`clip-${trial}.mp4`), `acknowledged ${path}`).toBe(false);
      }
    }
    const blobs = join(library(), 'Base.qkw', 'blobs');
    if (existsSync(blobs)) {
      for (const name of readdirSync(blobs).filter((n) => n.endsWith('.blob'))) {
        expect(readFileSync(join(blobs, name)).length, name).toBe(2 << 20);
      }
    }

    const left = walk(library()).filter((path) => leftoverName.test(path.split('/').pop()!));
    expect(left).toEqual([]);
    await after.close();
  }, 600_000);
});
