import { describe, expect, it, vi } from 'vitest';
import { inertWorkspaceGateway } from '../../gateway/inert.ts';
import { KnowledgeEditor } from '../../KnowledgeEditor.ts';
import type { WorkspaceGateway } from '../../gateway/types.ts';
import { CanvasController } from '../CanvasController.ts';
import { CanvasState } from '../CanvasState.ts';
import { EMPTY_CANVAS_DOCUMENT, type CanvasDocument, type CanvasElement, type MediaElement } from '../../document/types.ts';
import { CanvasMedia, type CanvasMediaPort } from './CanvasMedia.ts';
import { MediaCache } from './mediaCache.ts';
import { MediaLoad } from './mediaLoad.svelte.ts';
import { mediaPosition } from './mediaPosition.ts';
import { dragFactor, keyFactor, resizedMedia } from './mediaResize.ts';
import { audioTime, clipboardMediaFiles, displaySize, mediaKind, mediaMimeType, pastedMediaName } from './mediaRules.ts';
import { probeNaturalSize, PROBE_LIMIT_MS, type ProbePage } from './naturalSize.ts';

describe('media kinds and types', () => {
  it.each([
    { name: 'a.gif', type: '', kind: 'gif', mime: 'image/gif' },
    { name: 'a.png', type: 'image/gif', kind: 'gif', mime: 'image/gif' },
    { name: 'a.bin', type: 'image/png', kind: 'image', mime: 'image/png' },
    { name: 'photo.HEIC', type: '', kind: 'image', mime: 'image/*' },
    { name: 'clip.MOV', type: '', kind: 'video', mime: 'video/quicktime' },
    { name: 'clip.mkv', type: '', kind: 'video', mime: 'video/x-matroska' },
    { name: 'voice.weba', type: 'Audio/WebM; codecs=opus', kind: 'audio', mime: 'audio/webm' },
    // The rows go in order: a WebM name makes a video before the audio row is asked.
    { name: 'voice.webm', type: 'audio/webm', kind: 'video', mime: 'audio/webm' },
    { name: 'song.weba', type: '', kind: 'audio', mime: 'audio/webm' },
    { name: 'song.wma', type: '', kind: 'audio', mime: 'audio/*' },
    { name: 'notes.txt', type: 'text/plain', kind: null, mime: null },
    { name: 'archive', type: '', kind: null, mime: null },
  ] as const)('$name ($type) is $kind', ({ name, type, kind, mime }) => {
    const file = { name, type };
    expect(mediaKind(file)).toBe(kind);
    if (kind) expect(mediaMimeType(file, kind)).toBe(mime);
  });

  it.each([
    { kind: 'image', natural: { width: 1920, height: 1080 }, size: { width: 720, height: 405 } },
    { kind: 'image', natural: { width: 100, height: 50 }, size: { width: 120, height: 72 } },
    { kind: 'image', natural: { width: 600, height: 1200 }, size: { width: 280, height: 560 } },
    { kind: 'video', natural: null, size: { width: 640, height: 360 } },
    { kind: 'audio', natural: { width: 1920, height: 1080 }, size: { width: 360, height: 76 } },
  ] as const)('a new $kind of $natural.width × $natural.height shows at $size.width × $size.height', ({ kind, natural, size }) => {
    expect(displaySize(kind, natural)).toEqual(size);
  });

  it('names pasted files by time and position and keeps only supported ones', () => {
    expect(['image/svg+xml', 'image/gif', 'video/', 'audio/mpeg', 'application/pdf'].map((t, i) => pastedMediaName(t, 1700, i + 1))).toEqual([
      'pasted-media-1700-1.svg',
      'pasted-media-1700-2.gif',
      'pasted-media-1700-3.mp4',
      'pasted-media-1700-4.mpeg',
      'pasted-media-1700-5.bin',
    ]);
    const files = clipboardMediaFiles([new File(['<svg/>'], '', { type: 'image/svg+xml' }), new File(['x'], 'a.txt', { type: 'text/plain' }), new File(['x'], 'kept.png')], 42);
    expect(files.map((f) => [f.name, f.type])).toEqual([
      ['pasted-media-42-1.svg', 'image/svg+xml'],
      ['kept.png', ''],
    ]);
  });

  it('shows audio times as m:ss', () => {
    expect([0, 9.99, 61, 3600, Number.NaN, Infinity].map(audioTime)).toEqual(['0:00', '0:09', '1:01', '60:00', '0:00', '0:00']);
  });
});

const card = (id: string, x: number, y: number, w = 300, h = 200, parentObjectId?: string): CanvasElement => ({
  fill: '#fff', height: h, id, radius: 8, stroke: '#000', strokeWidth: 1, type: 'rectangle', width: w, x, y, ...(parentObjectId ? { parentObjectId } : {}),
});
const media = (id: string, extra: Partial<MediaElement> = {}): MediaElement => ({
  height: 100, id, kind: 'image', mediaId: id, mimeType: 'image/png', name: `${id}.png`, size: 1, type: 'media', width: 200, x: 0, y: 0, ...extra,
});
const doc = (elements: CanvasElement[], placements: CanvasDocument['placements'] = []): CanvasDocument => ({ ...EMPTY_CANVAS_DOCUMENT, elements, placements });
const view = { left: 1000, top: 2000, width: 800, height: 600 };

describe('mediaPosition', () => {
  it.each([
    { name: 'nothing selected: the visible centre', d: doc([]), el: null, panel: null, expected: { x: 1300, y: 2250 } },
    { name: 'a second one cascades 18 right and down', d: doc([media('m1', { x: 1300, y: 2250 })]), el: null, panel: null, expected: { x: 1318, y: 2268 } },
    { name: 'a card: inside it, from its corner', d: doc([card('c', 100, 100, 400, 300, 'p')]), el: 'c', panel: null, expected: { x: 114, y: 114, parentElementId: 'c', parentObjectId: 'p' } },
    // Two held already cascade by 36, but the room ends 28 units before the card's edges: 114 + 250 − 200 − 28 = 136.
    { name: 'a full card: clamped to its box', d: doc([card('c', 100, 100, 250, 150), media('m1', { parentElementId: 'c' }), media('m2', { parentElementId: 'c' })]), el: 'c', panel: null, expected: { x: 136, y: 136, parentElementId: 'c' } },
    { name: 'a media element on the world: below it', d: doc([media('m1', { x: 50, y: 60 })]), el: 'm1', panel: null, expected: { x: 86, y: 192 } },
    { name: 'a panel: centred in its content area', d: doc([], [{ objectId: 'p', x: 0, y: 0, width: 360, height: 348 }]), el: null, panel: 'p', expected: { x: 80, y: 100, parentObjectId: 'p' } },
  ])('$name', ({ d, el, panel, expected }) => {
    expect(mediaPosition({ document: d, selectedElementId: el, selectedPanelId: panel, view }, { width: 200, height: 100 })).toEqual(expected);
  });
});

describe('media resize', () => {
  const world = { x: 0, y: 0, panel: null };
  it('keeps the ratio between 120 × 72 and the room', () => {
    const shrink = (s: { width: number; height: number }) => resizedMedia(s, keyFactor(s, 'ArrowLeft', false)!, world);
    expect(shrink({ width: 120, height: 72 })).toEqual({ width: 120, height: 72 });
    let size = { width: 700, height: 400 };
    for (let i = 0; i < 4; i += 1) size = resizedMedia(size, keyFactor(size, 'ArrowRight', true)!, world);
    expect(size).toEqual({ width: 720, height: 411 });
    // In a panel of 400 × 348 at x 100 the room is 300 wide.
    expect(resizedMedia({ width: 200, height: 100 }, 3, { x: 100, y: 0, panel: { width: 400, height: 348 } })).toEqual({ width: 300, height: 150 });
  });

  it('judges a drag by its larger movement and ignores other keys', () => {
    expect(dragFactor({ width: 200, height: 100 }, 20, 5)).toBeCloseTo(1.1);
    expect(dragFactor({ width: 200, height: 100 }, 5, -20)).toBeCloseTo(0.8);
    expect(keyFactor({ width: 200, height: 100 }, 'Enter', false)).toBeNull();
  });
});

describe('media cache', () => {
  const blob = (n: number) => new Blob([new Uint8Array(n)]);
  it('drops the least recently used first, keeps nothing larger than the cap', () => {
    const cache = new MediaCache(10);
    cache.put('w:a', blob(4));
    cache.put('w:b', blob(4));
    cache.get('w:a');
    cache.put('w:c', blob(4));
    expect(cache.keys()).toEqual(['w:a', 'w:c']);
    cache.put('w:a', blob(2));
    expect([cache.keys(), cache.total]).toEqual([['w:c', 'w:a'], 6]);
    cache.put('w:big', blob(11));
    expect(cache.keys()).toEqual(['w:c', 'w:a']);
    cache.put('v:x', blob(1));
    cache.dropWorkspace('w');
    expect([cache.keys(), cache.total]).toEqual([['v:x'], 1]);
  });
});

describe('natural size probe', () => {
  function page(answer: 'size' | 'error' | 'never') {
    const revoked: string[] = [];
    let timer: (() => void) | null = null;
    const p: ProbePage & { revoked: string[]; fire: () => void } = {
      revoked,
      fire: () => timer?.(),
      createObjectURL: () => 'blob:1',
      revokeObjectURL: (url) => void revoked.push(url),
      load: (_kind, _url, done) => {
        if (answer === 'size') done({ width: 30, height: 20 });
        if (answer === 'error') done(null);
        return () => {};
      },
      setTimeout: (run, ms) => {
        expect(ms).toBe(PROBE_LIMIT_MS);
        timer = run;
        return 1;
      },
      clearTimeout: () => (timer = null),
    };
    return p;
  }
  it.each([
    { answer: 'size', size: { width: 30, height: 20 } },
    { answer: 'error', size: null },
    { answer: 'never', size: null },
  ] as const)('$answer: $size, the address released', async ({ answer, size }) => {
    const p = page(answer);
    const result = probeNaturalSize(new Blob(['x']), 'image', p);
    p.fire();
    expect(await result).toEqual(size);
    expect(p.revoked).toEqual(['blob:1']);
  });
});

function deferred<T = void>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function fakePort(overrides: Partial<CanvasMediaPort> = {}) {
  let current = doc([]);
  const log: string[] = [];
  const announced: string[] = [];
  let n = 0;
  const port: CanvasMediaPort = {
    gateway: {
      saveCanvasMedia: vi.fn(async (_w, id: string) => void log.push(`save ${id}`)),
      loadCanvasMedia: vi.fn(async () => new Blob(['bytes'], { type: 'application/octet-stream' })),
      deleteCanvasMedia: vi.fn(async (_w, id: string) => void log.push(`delete ${id}`)),
    },
    document: () => current,
    isReady: () => true,
    save: vi.fn(async (_w, d: CanvasDocument) => {
      log.push('document');
      current = d;
    }),
    saveElement: vi.fn(async () => true),
    selection: () => ({ elementId: null, panelId: null }),
    visibleArea: () => view,
    selectOnly: (id) => void log.push(`select ${id}`),
    useSelectTool: () => void log.push('tool select'),
    announce: (t) => void announced.push(t),
    newId: () => `m${++n}`,
    ...overrides,
  };
  return { port, log, announced, document: () => current };
}

const png = (name = 'a.png') => new File([new Uint8Array(10)], name, { type: 'image/png' });

describe('adding media files', () => {
  it('uploads, saves once, selects the last and announces', async () => {
    const { port, log, announced, document } = fakePort();
    const added = await new CanvasMedia(port).addCanvasMediaFiles('w', [png('a.png'), new File(['x'], 'b.txt'), png('c.png')], [{ width: 1920, height: 1080 }, null, null]);
    expect(added).toBe(2);
    expect(log).toEqual(['tool select', 'save m1', 'save m2', 'document', 'select m2']);
    expect(document().elements.map((e) => e.type === 'media' && [e.id, e.name, e.width, e.height, e.x, e.y])).toEqual([
      ['m1', 'a.png', 720, 405, 1040, 2097.5],
      ['m2', 'c.png', 640, 360, 1098, 2138],
    ]);
    expect(announced).toEqual(['2 media items added to the canvas.']);
  });

  it('announces one file by name, and an unsupported choice only when files were given', async () => {
    const one = fakePort();
    await new CanvasMedia(one.port).addCanvasMediaFiles('w', [png('<b>x</b>.png')], []);
    expect(one.announced).toEqual(['<b>x</b>.png added to the canvas.']);
    const none = fakePort();
    expect(await new CanvasMedia(none.port).addCanvasMediaFiles('w', [new File(['x'], 'a.txt')], [])).toBe(0);
    expect(await new CanvasMedia(none.port).addCanvasMediaFiles('w', [], [])).toBe(0);
    expect([none.announced, none.log]).toEqual([['The selected media format is not supported.'], []]);
  });

  it('after a failed upload deletes nothing until every upload has settled', async () => {
    const slow = deferred();
    const { port, log } = fakePort();
    port.gateway.saveCanvasMedia = vi.fn(async (_w: string, id: string) => {
      if (id === 'm1') throw new Error('The canvas media write task failed: disk full');
      await slow.promise;
      log.push(`saved ${id}`);
    });
    const media = new CanvasMedia(port);
    const call = media.addCanvasMediaFiles('w', [png('a.png'), png('b.png')], []);
    const outcome = call.catch((e: Error) => e.message);
    await new Promise((r) => setTimeout(r, 5));
    expect(log).toEqual(['tool select']);
    slow.resolve();
    expect(await outcome).toBe('Media could not be added to the canvas.');
    expect(log).toEqual(['tool select', 'saved m2', 'delete m1', 'delete m2']);
    expect(media.cache.keys()).toEqual([]);
  });

  it('deletes the uploaded bytes when the document save fails', async () => {
    const { port, log } = fakePort({ save: vi.fn(async () => Promise.reject(new Error('no'))) });
    const media = new CanvasMedia(port);
    await expect(media.addCanvasMediaFiles('w', [png()], [])).rejects.toThrow('Media could not be added to the canvas.');
    expect(log).toEqual(['tool select', 'save m1', 'delete m1']);
    expect(media.cache.keys()).toEqual([]);
    const announced: string[] = [];
    const views = new CanvasMedia({ ...port, announce: (t) => void announced.push(t) });
    expect(await views.addFiles('w', [png()], async () => null)).toBe(0);
    expect(announced).toEqual(['Media could not be added to the canvas.']);
  });
});

describe('reading media for the views', () => {
  it('shares one read, caches it, relabels it and reads again once dropped', async () => {
    const read = deferred<Blob | null>();
    const { port } = fakePort();
    port.gateway.loadCanvasMedia = vi.fn(() => read.promise);
    const media = new CanvasMedia(port);
    const a = media.loadCanvasMedia('w', { mediaId: 'm', mimeType: 'video/webm' });
    const b = media.loadCanvasMedia('w', { mediaId: 'm', mimeType: 'video/webm' });
    read.resolve(new Blob(['abc']));
    const [first, second] = await Promise.all([a, b]);
    expect([first?.type, second?.size, port.gateway.loadCanvasMedia]).toEqual(['video/webm', 3, expect.anything()]);
    expect(port.gateway.loadCanvasMedia).toHaveBeenCalledTimes(1);
    await media.loadCanvasMedia('w', { mediaId: 'm', mimeType: 'video/webm' });
    expect(port.gateway.loadCanvasMedia).toHaveBeenCalledTimes(1);
    media.documentChanged('w', doc([]));
    expect(media.cache.keys()).toEqual([]);
  });

  it('does not cache a read overtaken by the deletion of its element', async () => {
    const read = deferred<Blob | null>();
    const { port } = fakePort();
    port.gateway.loadCanvasMedia = vi.fn(() => read.promise);
    const media = new CanvasMedia(port);
    const pending = media.loadCanvasMedia('w', { mediaId: 'm', mimeType: 'image/png' });
    media.forget('w:m');
    read.resolve(new Blob(['abc']));
    await pending;
    expect(media.cache.keys()).toEqual([]);
  });

  it.each([
    { name: 'no bytes', answer: null },
    { name: 'an empty read', answer: new Blob([]) },
  ])('$name gives nothing', async ({ answer }) => {
    const { port } = fakePort();
    port.gateway.loadCanvasMedia = vi.fn(async () => answer);
    expect(await new CanvasMedia(port).loadCanvasMedia('w', { mediaId: 'm', mimeType: 'image/png' })).toBeNull();
  });
});

describe('media through the canvas controller', () => {
  async function controllerWith(gateway: Partial<WorkspaceGateway>) {
    const saves: CanvasDocument[] = [];
    const workspace = { id: 'w', name: 'W', objects: [], path: '/w.qkw', warnings: [] };
    const full = {
      ...inertWorkspaceGateway('web'),
      loadCanvasDocument: vi.fn(async () => EMPTY_CANVAS_DOCUMENT),
      saveCanvasDocument: vi.fn(async (_w: string, d: CanvasDocument) => void saves.push(d)),
      ...gateway,
    };
    const editor = new KnowledgeEditor(full, { workspace, autoload: false });
    const state = new CanvasState();
    let n = 0;
    const controller = new CanvasController(editor, state, { newMediaId: () => `00000000-0000-4000-8000-00000000000${++n}` });
    controller.enterWorkspace(workspace);
    await vi.waitFor(() => expect(state.snapshot.isCanvasDocumentReady).toBe(true));
    return { controller, state, saves, gateway: full };
  }

  it('adds a file: saved document, selection, Select tool, announcement; deleting drops the cache entry', async () => {
    const { controller, state, saves, gateway } = await controllerWith({ saveCanvasMedia: vi.fn(async () => undefined), deleteCanvasMedia: vi.fn(async () => undefined) });
    state.setTool('rectangle');
    expect(await controller.addCanvasMediaFiles('w', [png('a.png')], [{ width: 100, height: 50 }])).toBe(1);
    const id = '00000000-0000-4000-8000-000000000001';
    expect(saves.at(-1)?.elements).toEqual([expect.objectContaining({ id, mediaId: id, type: 'media', width: 120, height: 72, mimeType: 'image/png' })]);
    expect([state.snapshot.selectedElementId, state.snapshot.activeTool, state.snapshot.announcement.replace(/\u200b/g, '')]).toEqual([id, 'select', 'a.png added to the canvas.']);
    expect(controller.media.cache.keys()).toEqual([`w:${id}`]);
    await controller.deleteCanvasElement('w', id);
    expect(gateway.deleteCanvasMedia).toHaveBeenCalledWith('w', id);
    expect(controller.media.cache.keys()).toEqual([]);
  });
});

describe('the stored file\'s address for a player', () => {
  it('is the gateway\'s where it has one, and null where it has none or refuses', async () => {
    const address = vi.fn(async (w: string, m: string, t: string) => `http://127.0.0.1:1/${w}-${m}-${t}`);
    const { port } = fakePort();
    expect(await new CanvasMedia(port).mediaAddress('w', { mediaId: 'v', mimeType: 'video/webm' })).toBeNull();
    const offering = fakePort({ gateway: { ...port.gateway, canvasMediaAddress: address } }).port;
    expect(await new CanvasMedia(offering).mediaAddress('w', { mediaId: 'v', mimeType: 'video/webm' })).toBe('http://127.0.0.1:1/w-v-video/webm');
    const refusing = fakePort({ gateway: { ...port.gateway, canvasMediaAddress: () => Promise.reject('The workspace was not found.') } }).port;
    expect(await new CanvasMedia(refusing).mediaAddress('w', { mediaId: 'v', mimeType: 'video/webm' })).toBeNull();
    expect(port.gateway.loadCanvasMedia).not.toHaveBeenCalled();
  });
});

describe('a view\'s media load', () => {
  it('ignores an older load replaced by a newer one and gives back every address', async () => {
    const made: string[] = [];
    const revoked: string[] = [];
    const load = new MediaLoad({ create: () => `blob:${made.push('x')}`, revoke: (url) => void revoked.push(url) });
    const old = deferred<Blob | null>();
    const first = load.start({ workspaceId: 'w', mediaId: 'a', mimeType: 'image/png' }, () => old.promise);
    expect(load.phase).toBe('loading');
    await load.start({ workspaceId: 'w', mediaId: 'b', mimeType: 'image/png' }, async () => new Blob(['b']));
    old.resolve(new Blob(['a']));
    await first;
    expect([load.phase, load.url, made.length]).toEqual(['ready', 'blob:1', 1]);
    await load.start({ workspaceId: 'w', mediaId: 'c', mimeType: 'image/png' }, async () => null);
    expect([load.phase, revoked]).toEqual(['error', ['blob:1']]);
    await load.start({ workspaceId: 'w', mediaId: 'd', mimeType: 'image/png' }, async () => new Blob(['d']));
    load.dispose();
    expect(revoked).toEqual(['blob:1', 'blob:2']);
  });

  it('keeps an address a player reads itself as it is and never revokes it', async () => {
    const revoked: string[] = [];
    const load = new MediaLoad({ create: () => 'blob:made', revoke: (url) => void revoked.push(url) });
    await load.start({ workspaceId: 'w', mediaId: 'v', mimeType: 'video/webm' }, async () => 'http://127.0.0.1:5/abc');
    expect([load.phase, load.url, load.blob]).toEqual(['ready', 'http://127.0.0.1:5/abc', null]);
    await load.start({ workspaceId: 'w', mediaId: 'i', mimeType: 'image/png' }, async () => new Blob(['i']));
    load.dispose();
    expect(revoked).toEqual(['blob:made']);
  });
});
