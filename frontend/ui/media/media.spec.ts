import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DOWNLOAD_TYPE, saveBlob } from '../../lib/media/download.ts';
import { fitScale, imageSize, NOTE_MS, PhotoViewState } from './photoViewer.svelte.ts';
import { watchDuration, type DurationSource } from '../../lib/media/mediaDuration.ts';
import { loadVideoSettings, playerMimeType, saveVideoSettings, VIDEO_SETTINGS_KEY } from './videoSettings.ts';

describe('video player settings', () => {
  it.each([
    [undefined, 'video/mp4'],
    ['video/webm', 'video/webm'],
    [' Video/WebM ; codecs="vp9"', 'video/webm'],
    ['video/x-msvideo', 'video/avi'],
    ['video/3gp', 'video/3gp'],
    ['video/ogg', 'video/ogg'],
    ['video/mpeg', 'video/mpeg'],
    ['video/quicktime', 'video/mp4'],
    ['', 'video/mp4'],
  ])('%s plays as %s', (type, played) => expect(playerMimeType(type)).toBe(played));

  it.each([
    [null, { volume: 1, muted: false }],
    ['{"volume":0.3,"muted":true}', { volume: 0.3, muted: true }],
    ['{"volume":7}', { volume: 1, muted: false }],
    ['not json', { volume: 1, muted: false }],
  ])('reads %s', (raw, settings) => {
    const storage = { getItem: () => raw, setItem: vi.fn() };
    expect(loadVideoSettings(storage)).toEqual(settings);
  });

  it('writes under its key and survives a refusing storage', () => {
    const setItem = vi.fn();
    saveVideoSettings({ volume: 0.5, muted: false }, { getItem: () => null, setItem });
    expect(setItem).toHaveBeenCalledWith(VIDEO_SETTINGS_KEY, '{"volume":0.5,"muted":false}');
    expect(() => saveVideoSettings({ volume: 0.5, muted: false }, { getItem: () => null, setItem: () => { throw new Error('full'); } })).not.toThrow();
  });
});

describe('downloads of held blobs', () => {
  it('saves through a download link of plain bytes and revokes later', async () => {
    const made: Blob[] = [];
    const clicks: { href: string; download: string }[] = [];
    const later: (() => void)[] = [];
    const revoked: string[] = [];
    const page = {
      createObjectURL: (b: Blob) => (made.push(b), `blob:${made.length}`),
      revokeObjectURL: (u: string) => revoked.push(u),
      click: (l: { href: string; download: string }) => clicks.push(l),
      later: (run: () => void) => later.push(run),
    };
    saveBlob(new Blob(['<script>x</script>'], { type: 'text/html' }), 'page.html', page);
    saveBlob(new Blob(['x']), '  ', page);
    expect(made.map((b) => b.type)).toEqual([DOWNLOAD_TYPE, DOWNLOAD_TYPE]);
    expect(await made[0].text()).toBe('<script>x</script>');
    expect(clicks).toEqual([{ href: 'blob:1', download: 'page.html' }, { href: 'blob:2', download: 'download' }]);
    expect(revoked).toEqual([]);
    later.forEach((run) => run());
    expect(revoked).toEqual(['blob:1', 'blob:2']);
  });
});

describe('photo viewer state', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [640, 480, { width: 640, height: 480 }],
    [0, 480, { width: 1800, height: 480 }],
    [undefined, Number.NaN, { width: 1800, height: 1200 }],
  ])('size %s × %s', (w, h, size) => expect(imageSize(w, h)).toEqual(size));

  it('fits the whole image and zooms between 1 and 8', () => {
    expect(fitScale({ width: 2000, height: 1000 }, { width: 1000, height: 1000 })).toBe(0.5);
    const view = new PhotoViewState();
    view.pan(10, 10);
    expect([view.x, view.y]).toEqual([0, 0]);
    view.zoomBy(100);
    expect(view.zoom).toBe(8);
    view.pan(10, -5);
    expect([view.x, view.y]).toEqual([10, -5]);
    view.zoomBy(0.001);
    expect([view.zoom, view.x, view.y]).toEqual([1, 0, 0]);
  });

  it.each([
    ['success', () => {}, 'Added to Downloads'],
    ['failure', async () => { throw new Error('no'); }, 'Download failed · Try again'],
  ])('download %s shows its note for 2,200 ms', async (_name, run, note) => {
    const view = new PhotoViewState();
    const done = view.download(run);
    expect(view.note).toBe('Preparing download…');
    await done;
    expect(view.note).toBe(note);
    vi.advanceTimersByTime(NOTE_MS - 1);
    expect(view.note).toBe(note);
    vi.advanceTimersByTime(1);
    expect(view.note).toBeNull();
  });

  it('ignores a second press while a download runs', async () => {
    const view = new PhotoViewState();
    let release!: () => void;
    const run = vi.fn(() => new Promise<void>((r) => (release = r)));
    const first = view.download(run);
    await view.download(run);
    release();
    await first;
    expect([run.mock.calls.length, view.note]).toEqual([1, 'Added to Downloads']);
    void view.download(run);
    expect(run.mock.calls.length).toBe(2);
  });
});

describe('a media element\'s length', () => {
  /** A media element's reading of its length, told by events as the element tells them. */
  class FakeMedia extends EventTarget implements DurationSource {
    duration = Number.NaN;
    readyState = 0;
    currentTime = 0;
    tell(name: string, patch: Partial<Pick<FakeMedia, 'duration' | 'readyState'>> = {}): void {
      Object.assign(this, patch);
      this.dispatchEvent(new Event(name));
    }
  }

  it('is read when its metadata came before anyone listened (a small file held in memory)', () => {
    const media = new FakeMedia();
    media.duration = 3;
    media.readyState = 3;
    const told: number[] = [];
    watchDuration(media, (s) => told.push(s));
    expect(told).toEqual([3]);
  });

  it('of a recording that states none is found by seeking to the end, then playback goes back where it was', () => {
    const media = new FakeMedia();
    const told: number[] = [];
    const stop = watchDuration(media, (s) => told.push(s));
    media.tell('loadedmetadata', { duration: Infinity, readyState: 1 });
    expect(media.currentTime).toBeGreaterThan(1e9);
    media.tell('durationchange', { duration: 3.2 });
    expect(told).toEqual([3.2]);
    expect(media.currentTime).toBe(0);
    media.tell('timeupdate');
    media.tell('durationchange', { duration: 3.25 });
    expect(told).toEqual([3.2, 3.25]);
    stop();
    media.tell('durationchange', { duration: 9 });
    expect(told).toEqual([3.2, 3.25]);
  });

  it('tells nothing while the length is unknown and seeks nothing before the metadata', () => {
    const media = new FakeMedia();
    const told: number[] = [];
    watchDuration(media, (s) => told.push(s));
    media.tell('durationchange', { duration: Infinity, readyState: 0 });
    expect([told, media.currentTime]).toEqual([[], 0]);
  });
});
