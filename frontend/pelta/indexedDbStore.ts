// The local store in the page's own database. The database is opened once per page; an
// earlier database under the product's former name is taken over on the first opening.
import {
  collectAttachments,
  fromStored,
  localKey,
  NEWEST_ID,
  NEWEST_TIME,
  pageCursor,
  parsePageCursor,
  toStored,
  type LocalPage,
  type PeltaLocalStore,
  type StoredMessage,
} from './localStore.ts';
import { MemoryPeltaStore } from './memoryStore.ts';
import { statusRank } from './status.ts';
import type { ChatAttachment, MessageStatus, PeltaMessage } from './types.ts';

export const DATABASE_NAME = 'quorlen-pelta-v1';
export const DATABASE_VERSION = 2;
export const LEGACY_DATABASE_NAME = 'tessavine-pelta-v1';
const MESSAGES = 'messages';
const META = 'meta';
const BY_CONVERSATION = 'byConversation';
const IMPORTED = 'legacy-imported';

export const STORE_SENTENCES = {
  open: 'Local message database is unavailable.',
  get: 'Local message could not be read.',
  page: 'Local messages could not be read.',
  attachments: 'Local chat files could not be read.',
  put: 'Message could not be saved locally.',
  updateStatus: 'Message status could not be saved.',
  delete: 'Message could not be deleted locally.',
  deleteConversation: 'Conversation could not be deleted locally.',
  legacyOpen: 'Previous local messages could not be opened.',
  legacyRead: 'Previous local messages could not be read.',
  legacyWrite: 'Previous local messages could not be migrated.',
  metaRead: 'Local migration state could not be read.',
  metaWrite: 'Local migration state could not be saved.',
} as const;

/** The browser's own error text where it gives one, else ours. */
function failure(error: DOMException | null | undefined, sentence: string): Error {
  const text = error?.message;
  return new Error(typeof text === 'string' && text.trim() !== '' ? text : sentence);
}

function request<T>(req: IDBRequest<T>, sentence: string): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(failure(req.error, sentence));
  });
}

/** Settles when the transaction commits, failing with its error or the sentence. */
function finished(tx: IDBTransaction, sentence: string): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(failure(tx.error, sentence));
    tx.onabort = () => reject(failure(tx.error, sentence));
  });
}

async function inTransaction<T>(
  db: IDBDatabase,
  mode: IDBTransactionMode,
  sentence: string,
  work: (messages: IDBObjectStore) => Promise<T> | T,
): Promise<T> {
  let tx: IDBTransaction;
  try {
    tx = db.transaction(MESSAGES, mode);
  } catch (error) {
    throw failure(error as DOMException, sentence);
  }
  const done = finished(tx, sentence);
  // The transaction's own outcome decides: a request failure also aborts it.
  done.catch(() => {});
  let result: T;
  try {
    result = await work(tx.objectStore(MESSAGES));
  } catch (error) {
    try {
      tx.abort();
    } catch {
      // already finished
    }
    await done.catch(() => {});
    throw error instanceof Error ? error : failure(null, sentence);
  }
  // A read has its answer once its requests succeeded; only writes wait for the commit.
  if (mode !== 'readonly') await done;
  return result;
}

function conversationRange(owner: string, conversationId: string, upper?: { createdAt: number; id: string }): IDBKeyRange {
  const low = [owner, conversationId, 0, ''];
  if (upper) return IDBKeyRange.bound(low, [owner, conversationId, upper.createdAt, upper.id], false, true);
  return IDBKeyRange.bound(low, [owner, conversationId, NEWEST_TIME, NEWEST_ID]);
}

export class IndexedDbPeltaStore implements PeltaLocalStore {
  readonly #factory: IDBFactory;
  #opening: Promise<IDBDatabase> | null = null;

  constructor(factory: IDBFactory = indexedDB) {
    this.#factory = factory;
  }

  #db(): Promise<IDBDatabase> {
    this.#opening ??= this.#open();
    return this.#opening;
  }

  async #open(): Promise<IDBDatabase> {
    const open = this.#factory.open(DATABASE_NAME, DATABASE_VERSION);
    open.onupgradeneeded = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains(MESSAGES)) {
        const messages = db.createObjectStore(MESSAGES, { keyPath: 'localKey' });
        messages.createIndex(BY_CONVERSATION, ['ownerId', 'conversationId', 'createdAt', 'id']);
      }
      if (!db.objectStoreNames.contains(META)) db.createObjectStore(META);
    };
    const db = await request(open, STORE_SENTENCES.open);
    try {
      await this.#importLegacy(db);
    } catch (error) {
      db.close();
      throw error;
    }
    return db;
  }

  async #importLegacy(db: IDBDatabase): Promise<void> {
    const readMeta = db.transaction(META, 'readonly');
    const imported = await request(readMeta.objectStore(META).get(IMPORTED), STORE_SENTENCES.metaRead);
    if (imported === true) return;

    let created = false;
    const legacyOpen = this.#factory.open(LEGACY_DATABASE_NAME);
    legacyOpen.onupgradeneeded = (event) => {
      if (event.oldVersion === 0) created = true;
    };
    const legacy = await request(legacyOpen, STORE_SENTENCES.legacyOpen);
    let records: StoredMessage[] = [];
    if (!created && legacy.objectStoreNames.contains(MESSAGES)) {
      try {
        const read = legacy.transaction(MESSAGES, 'readonly');
        records = await request(read.objectStore(MESSAGES).getAll() as IDBRequest<StoredMessage[]>, STORE_SENTENCES.legacyRead);
      } catch (error) {
        legacy.close();
        throw error instanceof Error ? error : new Error(STORE_SENTENCES.legacyRead);
      }
    }
    legacy.close();
    if (records.length > 0) {
      await inTransaction(db, 'readwrite', STORE_SENTENCES.legacyWrite, (messages) => {
        for (const record of records) messages.put(record);
      });
    }
    await this.#deleteLegacy();
    const writeMeta = db.transaction(META, 'readwrite');
    const written = finished(writeMeta, STORE_SENTENCES.metaWrite);
    writeMeta.objectStore(META).put(true, IMPORTED);
    await written;
  }

  #deleteLegacy(): Promise<void> {
    return new Promise((resolve) => {
      const del = this.#factory.deleteDatabase(LEGACY_DATABASE_NAME);
      // A failed or blocked removal leaves an empty leftover; the flag keeps it from
      // being read again, so it is not worth failing the page for.
      del.onsuccess = del.onerror = del.onblocked = () => resolve();
    });
  }

  async get(owner: string, id: string): Promise<PeltaMessage | null> {
    const db = await this.#db();
    const record = await inTransaction(db, 'readonly', STORE_SENTENCES.get, (messages) =>
      request(messages.get(localKey(owner, id)) as IDBRequest<StoredMessage | undefined>, STORE_SENTENCES.get),
    );
    return record ? fromStored(record) : null;
  }

  async put(owner: string, message: PeltaMessage): Promise<void> {
    const db = await this.#db();
    const record = toStored(owner, message);
    await inTransaction(db, 'readwrite', STORE_SENTENCES.put, (messages) => request(messages.put(record), STORE_SENTENCES.put));
  }

  async updateStatus(owner: string, id: string, status: MessageStatus): Promise<void> {
    const db = await this.#db();
    await inTransaction(db, 'readwrite', STORE_SENTENCES.updateStatus, async (messages) => {
      const record = await request(messages.get(localKey(owner, id)) as IDBRequest<StoredMessage | undefined>, STORE_SENTENCES.updateStatus);
      if (!record || statusRank(status) < statusRank(record.status)) return;
      await request(messages.put({ ...record, status }), STORE_SENTENCES.updateStatus);
    });
  }

  async delete(owner: string, id: string): Promise<PeltaMessage | null> {
    const db = await this.#db();
    const record = await inTransaction(db, 'readwrite', STORE_SENTENCES.delete, async (messages) => {
      const key = localKey(owner, id);
      const found = await request(messages.get(key) as IDBRequest<StoredMessage | undefined>, STORE_SENTENCES.delete);
      if (found) await request(messages.delete(key), STORE_SENTENCES.delete);
      return found;
    });
    return record ? fromStored(record) : null;
  }

  async deleteConversation(owner: string, conversationId: string): Promise<PeltaMessage[]> {
    const db = await this.#db();
    const removed = await inTransaction(db, 'readwrite', STORE_SENTENCES.deleteConversation, (messages) =>
      new Promise<StoredMessage[]>((resolve, reject) => {
        const out: StoredMessage[] = [];
        const walk = messages.index(BY_CONVERSATION).openCursor(conversationRange(owner, conversationId));
        walk.onerror = () => reject(failure(walk.error, STORE_SENTENCES.deleteConversation));
        walk.onsuccess = () => {
          const cursor = walk.result;
          if (!cursor) return resolve(out);
          out.push(cursor.value as StoredMessage);
          cursor.delete();
          cursor.continue();
        };
      }),
    );
    return removed.map(fromStored);
  }

  async page(owner: string, conversationId: string, cursor: string | null, limit: number): Promise<LocalPage> {
    const db = await this.#db();
    const from = parsePageCursor(cursor) ?? undefined;
    const records = await inTransaction(db, 'readonly', STORE_SENTENCES.page, (store) =>
      new Promise<StoredMessage[]>((resolve, reject) => {
        const out: StoredMessage[] = [];
        if (limit <= 0) return resolve(out);
        const walk = store.index(BY_CONVERSATION).openCursor(conversationRange(owner, conversationId, from), 'prev');
        walk.onerror = () => reject(failure(walk.error, STORE_SENTENCES.page));
        walk.onsuccess = () => {
          const c = walk.result;
          if (!c) return resolve(out);
          out.push(c.value as StoredMessage);
          if (out.length >= limit) return resolve(out);
          c.continue();
        };
      }),
    );
    const messages = records.map(fromStored);
    const last = messages.at(-1);
    return { messages, nextCursor: messages.length === limit && last ? pageCursor(last) : null };
  }

  async attachments(owner: string, conversationId: string): Promise<ChatAttachment[]> {
    const db = await this.#db();
    const records = await inTransaction(db, 'readonly', STORE_SENTENCES.attachments, (messages) =>
      request(messages.index(BY_CONVERSATION).getAll(conversationRange(owner, conversationId)) as IDBRequest<StoredMessage[]>, STORE_SENTENCES.attachments),
    );
    return collectAttachments(records.map(fromStored));
  }
}

/** The page's database where it has one, else the in-memory stand-in. */
export function createPeltaLocalStore(factory: IDBFactory | undefined = globalThis.indexedDB): PeltaLocalStore {
  return factory ? new IndexedDbPeltaStore(factory) : new MemoryPeltaStore();
}
