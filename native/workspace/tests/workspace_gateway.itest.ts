// The page's desktop workspace gateway against the real workspace commands: a stand-in for
// the shell bridge forwards every invoke to the command probe (raw bodies for media chunks),
// so the page's argument keys, answer mapping and save queue meet the native side itself.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { ServiceDouble } from '../../../service-double/src/server.ts';
import { Probe, startDouble } from '../../../service-double/testing/probe.ts';
import { writeCanvasDocument } from '../../../frontend/fennick/document/documentText.ts';
import type { CanvasDocument } from '../../../frontend/fennick/document/types.ts';
import { DesktopWorkspaceGateway, MEDIA_CHUNK_BYTES, type Invoke } from '../../../frontend/fennick/gateway/desktopGateway.ts';
import { KnowledgeEditor } from '../../../frontend/fennick/KnowledgeEditor.ts';

let double: ServiceDouble;
let probe: Probe;
const calls: { name: string; args: unknown }[] = [];

/** The shell bridge as the page sees it: resolves with the answer, rejects with the sentence. */
const invoke: Invoke = async (name, args = {}, options = {}) => {
  calls.push({ name, args: args instanceof Uint8Array ? `${args.length} bytes` : args });
  const answer = args instanceof Uint8Array ? await probe.callRaw(name, args, options.headers ?? {}) : await probe.call(name, args);
  if (answer.error !== undefined) throw answer.error;
  if (answer.probeError !== undefined) throw new Error(answer.probeError);
  return answer.ok;
};
const gateway = new DesktopWorkspaceGateway(invoke);
const library = () => join(probe.home, 'Documents', 'Quorlen');

beforeAll(async () => {
  double = await startDouble();
  probe = new Probe(double);
  await probe.ok('auth_register', { username: 'wren', password: 'secret1' });
});
afterAll(async () => {
  await probe?.close();
  await double?.close();
});

const card = (id: string, fill = '#ffffff') => ({
  fill, height: 90, id, radius: 10, stroke: '#333333', strokeWidth: 2, type: 'rectangle' as const, width: 140, x: 10, y: 20,
});

describe('the desktop gateway over the workspace commands', () => {
  it('creates, lists, opens and deletes workspaces', async () => {
    const created = await gateway.createWorkspace('Atlas');
    expect(created).toMatchObject({ name: 'Atlas', objects: [], warnings: [] });
    expect(created.path).toBe(join(library(), 'Atlas.qkw'));
    await expect(gateway.createWorkspace('con')).rejects.toMatch(/portable/);
    const listed = await gateway.listWorkspaces();
    expect(listed.files.map((f) => f.name)).toContain('Atlas');
    expect(listed.warnings).toEqual([]);
    await expect(gateway.openWorkspace(created.id)).resolves.toMatchObject({ id: created.id, name: 'Atlas', objects: [] });
    await gateway.deleteWorkspace(created.id);
    expect((await gateway.listWorkspaces()).files.map((f) => f.id)).not.toContain(created.id);
  });

  it('creates, renames, updates and deletes objects with the exact keys', async () => {
    const { id } = await gateway.createWorkspace('Objects');
    calls.length = 0;
    const object = await gateway.createObject(id, 'First');
    expect(object).toMatchObject({ title: 'First', document: { elements: [], version: 1 } });
    const renamed = await gateway.renameObject(id, object.id, 'Renamed');
    expect(renamed.title).toBe('Renamed');
    const updated = await gateway.updateObjectDocument(id, object.id, { elements: [card('c1')], version: 1, frame: { height: 300, width: 420 } });
    expect(updated.document).toEqual({ elements: [card('c1')], version: 1, frame: { height: 300, width: 420 } });
    expect((await gateway.openWorkspace(id)).objects.map((o) => [o.title, o.document.frame])).toEqual([['Renamed', { height: 300, width: 420 }]]);
    await gateway.deleteObject(id, object.id);
    expect((await gateway.openWorkspace(id)).objects).toEqual([]);
    expect(calls.slice(0, 4).map((c) => [c.name, Object.keys(c.args as object)])).toEqual([
      ['create_object', ['workspaceId', 'title']],
      ['rename_object', ['objectId', 'title', 'workspaceId']],
      ['update_object_document', ['documentJson', 'objectId', 'workspaceId']],
      ['open_workspace', ['workspaceId']],
    ]);
    await expect(gateway.renameObject(id, object.id, 'x')).rejects.toEqual(expect.any(String));
  });

  it('saves the repaired document and the same bytes land in canvas.json', async () => {
    const { id } = await gateway.createWorkspace('Canvas');
    const messy = {
      version: 1,
      extra: 'dropped',
      placements: [{ objectId: 'p', x: 1, y: 2, width: 360, height: 286, fill: 'red' }],
      elements: [{ ...card('c'), junk: true }, { type: 'unknown', id: 'u' }],
    } as unknown as CanvasDocument;
    await gateway.saveCanvasDocument(id, messy);
    const written = readFileSync(join(library(), 'Canvas.qkw', '.quorlen', 'canvas.json'), 'utf8');
    expect(written).toBe(writeCanvasDocument(messy));
    expect(written).toBe(
      '{"elements":[{"fill":"#ffffff","height":90,"id":"c","radius":10,"stroke":"#333333","strokeWidth":2,"type":"rectangle","width":140,"x":10,"y":20}],"placements":[{"height":286,"objectId":"p","width":360,"x":1,"y":2}],"version":1}',
    );
    await expect(gateway.loadCanvasDocument(id)).resolves.toEqual(JSON.parse(written));
  });

  it('moves media in 4 MiB chunks and reads back the same bytes', async () => {
    const { id } = await gateway.createWorkspace('Media');
    const mediaId = '6f1c7a52-9b3e-4d2a-8c71-0a9e5b3d2f10';
    const bytes = new Uint8Array(MEDIA_CHUNK_BYTES + 3).map((_, i) => i % 251);
    calls.length = 0;
    await gateway.saveCanvasMedia(id, mediaId, new Blob([bytes]));
    expect(calls.map((c) => c.name)).toEqual(['canvas_media_size', 'canvas_write_media_chunk', 'canvas_write_media_chunk']);
    const stored = readFileSync(join(library(), 'Media.qkw', 'blobs', `media-${mediaId}.blob`));
    expect(stored.equals(Buffer.from(bytes))).toBe(true);
    // Reading back goes through the probe's JSON byte lists, so a small file keeps it quick.
    const smallId = '6f1c7a52-9b3e-4d2a-8c71-0a9e5b3d2f11';
    await gateway.saveCanvasMedia(id, smallId, new Blob([bytes.slice(0, 1000)]));
    const back = await gateway.loadCanvasMedia(id, smallId);
    expect(new Uint8Array(await back!.arrayBuffer())).toEqual(bytes.slice(0, 1000));
    await gateway.deleteCanvasMedia(id, mediaId);
    await expect(gateway.loadCanvasMedia(id, mediaId)).resolves.toBeNull();
  });
});

describe('saving through the canvas queue', () => {
  async function openEditor(name: string) {
    const editor = new KnowledgeEditor(gateway, { autoload: false });
    const created = await editor.createWorkspace(name);
    editor.persistence.beginEnter(created!.id);
    editor.persistence.adoptLoadedDocument(created!.id, await gateway.loadCanvasDocument(created!.id), [], []);
    return { editor, id: created!.id };
  }

  it('a document over 4 MiB is refused with the native sentence and the page goes back to what is on disk', async () => {
    const { editor, id } = await openEditor('Large');
    const small: CanvasDocument = { elements: [card('a')], placements: [], version: 1 };
    await editor.persistence.saveWorkspaceCanvasDocument(id, small);
    const large: CanvasDocument = { elements: [card('a'), card('big', '#'.repeat(4 * 1024 * 1024))], placements: [], version: 1 };
    await expect(editor.persistence.saveWorkspaceCanvasDocument(id, large)).rejects.toBe(
      'Workspace canvas documents must be 4194304 bytes or fewer.',
    );
    expect(editor.persistence.document(id)).toBe(small);
    expect(readFileSync(join(library(), 'Large.qkw', '.quorlen', 'canvas.json'), 'utf8')).toBe(writeCanvasDocument(small));
  });

  it('a burst of ten saves is written in one or two writes, the last state on disk', async () => {
    const { editor, id } = await openEditor('Burst');
    calls.length = 0;
    const saves = Array.from({ length: 10 }, (_, i) =>
      editor.persistence.saveWorkspaceCanvasDocument(id, { elements: [card(`c${i}`)], placements: [], version: 1 }),
    );
    await Promise.all(saves);
    const writes = calls.filter((c) => c.name === 'save_canvas_document').length;
    expect(writes).toBeGreaterThanOrEqual(1);
    expect(writes).toBeLessThanOrEqual(2);
    expect(JSON.parse(readFileSync(join(library(), 'Burst.qkw', '.quorlen', 'canvas.json'), 'utf8')).elements[0].id).toBe('c9');
  });
});
