// Runs inside Chromium: the local message store over the page's real database.
import { archiveEntry } from '../../frontend/pelta/chatArchive.ts';
import { IndexedDbPeltaStore, LEGACY_DATABASE_NAME } from '../../frontend/pelta/indexedDbStore.ts';
import type { PeltaMessage } from '../../frontend/pelta/types.ts';

const OWNER = 'owner-1';
const PEER = 'peer-1';

/** Records which databases the store opens, so a test can see the earlier one left alone. */
function recordingFactory(opened: string[]): IDBFactory {
  return new Proxy(indexedDB, {
    get(target, key) {
      if (key === 'open') return (name: string, version?: number) => (opened.push(name), version === undefined ? target.open(name) : target.open(name, version));
      const value = Reflect.get(target, key, target);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
}

function message(i: number, init: Partial<PeltaMessage> = {}): PeltaMessage {
  return {
    id: `m${String(i).padStart(5, '0')}`,
    conversationId: PEER,
    senderId: PEER,
    recipientId: OWNER,
    createdAt: 1_700_000_000_000 + i,
    body: `message ${i}`,
    attachments: [],
    status: 'delivered',
    ...init,
  };
}

async function fill(store: IndexedDbPeltaStore, count: number): Promise<void> {
  for (let i = 0; i < count; i += 1) await store.put(OWNER, message(i));
}

export async function seedLegacy(records: number): Promise<void> {
  await new Promise<void>((resolve, reject) => {
    const open = indexedDB.open(LEGACY_DATABASE_NAME, 1);
    open.onupgradeneeded = () => open.result.createObjectStore('messages', { keyPath: 'localKey' });
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const tx = db.transaction('messages', 'readwrite');
      for (let i = 0; i < records; i += 1) tx.objectStore('messages').put({ localKey: `${OWNER}:old${i}`, ownerId: OWNER, ...message(i, { id: `old${i}` }) });
      tx.oncomplete = () => (db.close(), resolve());
      tx.onerror = () => reject(tx.error);
    };
  });
}

export async function databases(): Promise<string[]> {
  return (await indexedDB.databases()).map((d) => d.name ?? '').sort();
}

export async function openAndPage(): Promise<{ opened: string[]; ids: string[] }> {
  const opened: string[] = [];
  const store = new IndexedDbPeltaStore(recordingFactory(opened));
  const page = await store.page(OWNER, PEER, null, 50);
  return { opened, ids: page.messages.map((m) => m.id) };
}

export async function paging(): Promise<unknown> {
  const store = new IndexedDbPeltaStore();
  await fill(store, 41);
  const first = await store.page(OWNER, PEER, null, 40);
  const second = await store.page(OWNER, PEER, first.nextCursor, 40);
  const malformed = await store.page(OWNER, PEER, 'abc:def', 40);
  const other = await store.page('owner-2', PEER, null, 40);
  return {
    first: [first.messages.length, first.messages[0]!.id, first.nextCursor],
    second: [second.messages.map((m) => m.id), second.nextCursor],
    malformed: [malformed.messages.length, malformed.nextCursor !== null],
    other: other.messages.length,
    stripped: Object.keys(first.messages[0]!).includes('localKey') || Object.keys(first.messages[0]!).includes('ownerId'),
  };
}

export async function statuses(): Promise<string[]> {
  const store = new IndexedDbPeltaStore();
  await store.put(OWNER, message(1, { id: 's1', status: 'read' }));
  await store.put(OWNER, message(2, { id: 's2', status: 'queued' }));
  await store.updateStatus(OWNER, 's1', 'delivered');
  await store.updateStatus(OWNER, 's2', 'read');
  await store.updateStatus(OWNER, 'missing', 'read');
  return [(await store.get(OWNER, 's1'))!.status, (await store.get(OWNER, 's2'))!.status, String(await store.get(OWNER, 'missing'))];
}

export async function attachments(): Promise<unknown> {
  const store = new IndexedDbPeltaStore();
  const file = (id: string, bytes: string, size: number) => ({ id, name: `${id}.txt`, mimeType: 'text/plain', size, blob: new Blob([bytes]) });
  await store.put(OWNER, message(3, { id: 'a1', conversationId: 'peer-a', attachments: [file('full', 'abc', 3), file('short', 'a', 3)] }));
  const listed = await store.attachments(OWNER, 'peer-a');
  const removed = await store.deleteConversation(OWNER, 'peer-a');
  return {
    entries: listed.map((a) => [archiveEntry(a).key, archiveEntry(a).ready, a.blob.type]),
    removed: removed.map((m) => m.id),
    after: (await store.attachments(OWNER, 'peer-a')).length,
  };
}

/** A page of 40 through the store against a bare backwards cursor over the same index. */
export async function benchmark(count: number, rounds: number): Promise<{ store: number; raw: number }> {
  const store = new IndexedDbPeltaStore();
  await store.page(OWNER, 'bench', null, 1);
  const seed = await new Promise<IDBDatabase>((resolve, reject) => {
    const open = indexedDB.open('quorlen-pelta-v1', 2);
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  await new Promise<void>((resolve, reject) => {
    const tx = seed.transaction('messages', 'readwrite');
    for (let i = 0; i < count; i += 1) {
      const m = message(i, { conversationId: 'bench' });
      tx.objectStore('messages').put({ ...m, localKey: `${OWNER}:${m.id}`, ownerId: OWNER });
    }
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  const raw = () =>
    new Promise<number>((resolve) => {
      const out: unknown[] = [];
      const range = IDBKeyRange.bound([OWNER, 'bench', 0, ''], [OWNER, 'bench', 9007199254740991, '\uFFFF']);
      const walk = seed.transaction('messages').objectStore('messages').index('byConversation').openCursor(range, 'prev');
      walk.onsuccess = () => {
        const c = walk.result;
        if (!c || out.push(c.value) >= 40) return resolve(out.length);
        c.continue();
      };
    });
  const timed = async (run: () => Promise<unknown>) => {
    const started = performance.now();
    for (let i = 0; i < rounds; i += 1) await run();
    return (performance.now() - started) / rounds;
  };
  // Warm both roads first; then alternate so neither gets a quieter machine.
  await raw();
  await store.page(OWNER, 'bench', null, 40);
  let storeMs = 0;
  let rawMs = 0;
  for (let i = 0; i < 4; i += 1) {
    rawMs += await timed(raw);
    storeMs += await timed(() => store.page(OWNER, 'bench', null, 40));
  }
  seed.close();
  return { store: storeMs / 4, raw: rawMs / 4 };
}
