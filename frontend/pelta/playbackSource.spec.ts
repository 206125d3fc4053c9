import { describe, expect, it, vi } from 'vitest';
import { BrowserPlaybackSources, DesktopPlaybackSources } from './playbackSource.ts';

function attachment(size: number, id = 'a/1') {
  return { id, name: 'clip.webm', mimeType: 'video/webm', size, blob: new Blob([new Uint8Array(size)], { type: 'video/webm' }) };
}

function fakeShell(needsWrite = true) {
  const calls: { name: string; args: unknown; headers?: Record<string, string> }[] = [];
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const invoke = vi.fn(async (name: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
    calls.push({ name, args: args instanceof Uint8Array ? args.length : args, headers: options?.headers });
    if (name === 'pelta_prepare_playback_file') {
      await gate;
      return { fileName: 'quorlen_media_a_1.webm', needsWrite, path: '/cache/pelta-media/quorlen_media_a_1.webm' };
    }
    return null;
  });
  return { calls, invoke, release: () => release() };
}

describe('desktop playback source', () => {
  it('shares one preparation and one transfer between two players', async () => {
    const shell = fakeShell();
    const sources = new DesktopPlaybackSources(shell.invoke, async (p) => `http://127.0.0.1:9/${p.length}`);
    const first = sources.acquire(attachment(5));
    const second = sources.acquire(attachment(5));
    shell.release();
    const [a, b] = await Promise.all([first, second]);
    expect(a.url).toBe('http://127.0.0.1:9/41?v=a%2F1-5');
    expect(b.url).toBe(a.url);
    expect(shell.calls.map((c) => c.name)).toEqual(['pelta_prepare_playback_file', 'pelta_write_playback_file_chunk']);
    expect(shell.calls[0].args).toEqual({ attachmentId: 'a/1', mimeType: 'video/webm', name: 'clip.webm', size: 5 });
    expect(shell.calls[1].headers).toEqual({ 'x-quorlen-file-name': 'cXVvcmxlbl9tZWRpYV9hXzEud2VibQ', 'x-quorlen-offset': '0', 'x-quorlen-total': '5' });
  });

  it.each([
    ['file already complete', false, 5, []],
    ['empty attachment', true, 0, []],
    ['exactly one chunk', true, 4_194_304, [['0', 4_194_304]]],
    ['one byte over', true, 4_194_305, [['0', 4_194_304], ['4194304', 1]]],
  ] as const)('%s', async (_name, needsWrite, size, chunks) => {
    const shell = fakeShell(needsWrite);
    shell.release();
    await new DesktopPlaybackSources(shell.invoke, async (p) => p).acquire(attachment(size));
    const writes = shell.calls.filter((c) => c.name === 'pelta_write_playback_file_chunk');
    expect(writes.map((w) => [w.headers?.['x-quorlen-offset'], w.args])).toEqual(chunks);
  });

  it('keeps the blob behind the cache file for a player that refuses it', async () => {
    const shell = fakeShell(false);
    shell.release();
    const source = await new DesktopPlaybackSources(shell.invoke, async (p) => p).acquire(attachment(2));
    const blob = await source.fallback!();
    expect(blob.url).toMatch(/^blob:/);
    blob.release();
  });

  it('prepares again once the earlier preparation ended, and fails on a bad answer', async () => {
    const invoke = vi.fn(async () => ({ fileName: 1 }));
    const sources = new DesktopPlaybackSources(invoke, async (p) => p);
    await expect(sources.acquire(attachment(1))).rejects.toThrow();
    await expect(sources.acquire(attachment(1))).rejects.toThrow();
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('plays from the address the shell gives for the prepared path, and fails when it gives none', async () => {
    const shell = fakeShell(false);
    shell.release();
    const asked: string[] = [];
    const source = await new DesktopPlaybackSources(shell.invoke, async (p) => (asked.push(p), 'http://127.0.0.1:4000/0123')).acquire(attachment(2));
    expect([asked, source.url]).toEqual([['/cache/pelta-media/quorlen_media_a_1.webm'], 'http://127.0.0.1:4000/0123?v=a%2F1-2']);
    const refusing = new DesktopPlaybackSources(shell.invoke, () => Promise.reject('The media path leaves the media cache folder.'));
    await expect(refusing.acquire(attachment(2))).rejects.toBe('The media path leaves the media cache folder.');
  });
});

describe('browser playback source', () => {
  it('types the blob with the attachment and revokes once on release', async () => {
    const create = vi.fn((blob: Blob) => `blob:${blob.type}`);
    const revoke = vi.fn();
    const source = await new BrowserPlaybackSources(create, revoke).acquire({ ...attachment(3), blob: new Blob(['abc']) });
    expect(source.url).toBe('blob:video/webm');
    source.release();
    source.release();
    expect(revoke).toHaveBeenCalledTimes(1);
    expect(revoke).toHaveBeenCalledWith('blob:video/webm');
  });
});
