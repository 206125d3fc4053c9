import { describe, expect, it } from 'vitest';
import { textMessage } from './fakes.ts';
import { MemoryPeltaStore } from './memoryStore.ts';
import { parsePageCursor } from './localStore.ts';
import type { MessageStatus } from './types.ts';

const OWNER = 'user-ann';

async function conversationOf(count: number): Promise<MemoryPeltaStore> {
  const store = new MemoryPeltaStore();
  for (let i = 0; i < count; i += 1) await store.put(OWNER, textMessage({ id: `m${String(i).padStart(3, '0')}`, createdAt: 1_000 + i }));
  return store;
}

describe('in-memory local store', () => {
  it('pages 41 messages as 40 with a cursor, then the last one without', async () => {
    const store = await conversationOf(41);
    const first = await store.page(OWNER, 'user-bob', null, 40);
    expect(first.messages).toHaveLength(40);
    expect(first.messages[0]!.id).toBe('m040');
    expect(first.nextCursor).toBe('1001:m001');
    const second = await store.page(OWNER, 'user-bob', first.nextCursor, 40);
    expect(second.messages.map((m) => m.id)).toEqual(['m000']);
    expect(second.nextCursor).toBeNull();
  });

  it.each(['', 'abc', ':m001', '12:', '-1:m', '1.5:m'])('treats the cursor "%s" as none', async (cursor) => {
    expect(parsePageCursor(cursor)).toBeNull();
    const store = await conversationOf(3);
    expect((await store.page(OWNER, 'user-bob', cursor, 10)).messages).toHaveLength(3);
  });

  it('orders equal times by id and keeps owners apart', async () => {
    const store = new MemoryPeltaStore();
    await store.put(OWNER, textMessage({ id: 'b', createdAt: 5 }));
    await store.put(OWNER, textMessage({ id: 'a', createdAt: 5 }));
    await store.put('user-carl', textMessage({ id: 'c', createdAt: 5 }));
    const page = await store.page(OWNER, 'user-bob', null, 10);
    expect(page.messages.map((m) => m.id)).toEqual(['b', 'a']);
    expect((await store.page(OWNER, 'user-bob', '5:b', 10)).messages.map((m) => m.id)).toEqual(['a']);
  });

  it.each<[MessageStatus, MessageStatus, MessageStatus]>([
    ['read', 'delivered', 'read'],
    ['queued', 'read', 'read'],
    ['queued', 'failed', 'queued'],
    ['failed', 'failed', 'failed'],
  ])('a stored "%s" asked to become "%s" is "%s"', async (stored, asked, result) => {
    const store = new MemoryPeltaStore();
    await store.put(OWNER, textMessage({ id: 'm', status: stored }));
    await store.updateStatus(OWNER, 'm', asked);
    await store.updateStatus(OWNER, 'missing', asked);
    expect((await store.get(OWNER, 'm'))!.status).toBe(result);
    expect(await store.get(OWNER, 'missing')).toBeNull();
  });

  it('hands out records without its own keys, with blobs typed by the attachment', async () => {
    const store = new MemoryPeltaStore();
    const blob = new Blob(['abc']);
    await store.put(OWNER, textMessage({ id: 'm', attachments: [{ id: 'f', name: 'a', mimeType: 'text/x', size: 3, blob }] }));
    const got = (await store.get(OWNER, 'm'))!;
    expect(Object.keys(got)).not.toContain('localKey');
    expect(Object.keys(got)).not.toContain('ownerId');
    expect(got.attachments[0]!.blob.type).toBe('text/x');
  });

  it('lists attachments by time, message and id, and deletes whole conversations', async () => {
    const store = new MemoryPeltaStore();
    const att = (id: string) => ({ id, name: id, mimeType: 'a/b', size: 0, blob: new Blob([]) });
    await store.put(OWNER, textMessage({ id: 'm2', createdAt: 2, attachments: [att('z'), att('a')] }));
    await store.put(OWNER, textMessage({ id: 'm1', createdAt: 2, attachments: [att('q')] }));
    await store.put(OWNER, textMessage({ id: 'm0', createdAt: 9, attachments: [att('b')] }));
    const list = await store.attachments(OWNER, 'user-bob');
    expect(list.map((a) => `${a.messageId}/${a.id}`)).toEqual(['m1/q', 'm2/a', 'm2/z', 'm0/b']);
    const removed = await store.deleteConversation(OWNER, 'user-bob');
    expect(removed.map((m) => m.id).sort()).toEqual(['m0', 'm1', 'm2']);
    expect((await store.page(OWNER, 'user-bob', null, 10)).messages).toEqual([]);
    expect(await store.delete(OWNER, 'm0')).toBeNull();
  });
});
