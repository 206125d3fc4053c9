import { describe, expect, it, vi } from 'vitest';
import { BROWSER_ARCHIVE_TEXT, BrowserChatArchive, CHUNK_BYTES, DesktopChatArchive, archiveEntry, dateLabel } from './chatArchive.ts';
import type { ChatAttachment } from './types.ts';

const peer = { id: 'user-bob', username: 'bób' };

function attachment(id: string, bytes: number, size = bytes): ChatAttachment {
  return { id, name: `${id}.bin`, mimeType: 'application/octet-stream', size, blob: new Blob([new Uint8Array(bytes)]), createdAt: Date.UTC(2024, 4, 1, 10, 20, 30, 400), messageId: 'm1' };
}

function recorder(statuses: (entries: { key: string }[]) => unknown[]) {
  const calls: { name: string; args: unknown; headers?: Record<string, string> }[] = [];
  const invoke = vi.fn(async (name: string, args?: unknown, options?: { headers?: Record<string, string> }) => {
    calls.push({ name, args, headers: options?.headers });
    if (name === 'pelta_prepare_chat_files') return statuses((args as { entries: { key: string }[] }).entries);
    return null;
  });
  return { calls, invoke };
}

describe('chat file archive', () => {
  it('labels dates and marks only complete contents ready', () => {
    expect(dateLabel(Date.UTC(2024, 4, 1, 10, 20, 30, 400))).toBe('2024-05-01_10-20-30-400Z');
    expect(archiveEntry(attachment('f', 3))).toEqual({ dateLabel: '2024-05-01_10-20-30-400Z', key: 'm1:f', name: 'f.bin', ready: true, size: 3 });
    expect(archiveEntry(attachment('f', 2, 3)).ready).toBe(false);
  });

  it('writes ready files that need it in 4 MiB chunks, an empty one as one chunk', async () => {
    const files = [attachment('big', CHUNK_BYTES + 5), attachment('empty', 0), attachment('short', 1, 9), attachment('done', 2)];
    const { calls, invoke } = recorder((entries) => entries.map((e) => ({ fileName: `name-${e.key}`, key: e.key, needsWrite: e.key !== 'm1:done' })));
    await new DesktopChatArchive(invoke).sync('owner-1', peer, files);
    expect(calls[0]).toMatchObject({ name: 'pelta_prepare_chat_files', args: { conversationId: 'user-bob', ownerId: 'owner-1', peerUsername: 'bób' } });
    const writes = calls.slice(1);
    expect(writes.map((w) => [w.headers!['x-quorlen-offset'], w.headers!['x-quorlen-total'], (w.args as Uint8Array).length])).toEqual([
      ['0', String(CHUNK_BYTES + 5), CHUNK_BYTES],
      [String(CHUNK_BYTES), String(CHUNK_BYTES + 5), 5],
      ['0', '0', 0],
    ]);
    expect(writes[0]!.headers).toMatchObject({
      'x-quorlen-conversation-id': 'dXNlci1ib2I',
      'x-quorlen-file-name': 'bmFtZS1tMTpiaWc',
      'x-quorlen-owner-id': 'b3duZXItMQ',
      'x-quorlen-peer-username': 'YsOzYg',
    });
  });

  it('runs the syncs of one conversation one after another, past a failure', async () => {
    const order: string[] = [];
    let fail = true;
    const invoke = vi.fn(async (name: string) => {
      order.push(`start ${name}`);
      await new Promise((r) => setTimeout(r, 5));
      order.push(`end ${name}`);
      if (fail) {
        fail = false;
        throw 'The local chat folder could not be created: denied';
      }
      return [];
    });
    const archive = new DesktopChatArchive(invoke);
    const first = archive.sync('o', peer, []);
    const second = archive.sync('o', peer, []);
    await expect(first).rejects.toBe('The local chat folder could not be created: denied');
    await second;
    expect(order).toEqual(['start pelta_prepare_chat_files', 'end pelta_prepare_chat_files', 'start pelta_prepare_chat_files', 'end pelta_prepare_chat_files']);
  });

  it('opens the folder after a sync; the browser has none', async () => {
    const { calls, invoke } = recorder(() => []);
    await new DesktopChatArchive(invoke).open('o', peer, []);
    expect(calls.map((c) => c.name)).toEqual(['pelta_prepare_chat_files', 'pelta_open_chat_files']);
    expect(calls[1]!.args).toEqual({ conversationId: 'user-bob', ownerId: 'o', peerUsername: 'bób' });
    const browser = new BrowserChatArchive();
    await expect(browser.sync()).resolves.toBeUndefined();
    await expect(browser.open()).rejects.toThrow(BROWSER_ARCHIVE_TEXT);
  });
});
