// Canvas media of the browser library: the page's database "quorlen-canvas-media", with an
// in-memory map for pages that have no database at all.
import { mediaKey } from '../document/identifiers.ts';

export const MEDIA_DATABASE = 'quorlen-canvas-media';
export const MEDIA_STORE = 'media';

export interface MediaDatabase {
  put(key: string, blob: Blob): Promise<void>;
  get(key: string): Promise<Blob | null>;
  delete(key: string): Promise<void>;
}

export type MediaDatabaseOpener = () => Promise<MediaDatabase | null>;

function request<T>(req: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('The media database request failed.'));
  });
}

function transaction(db: IDBDatabase, body: (store: IDBObjectStore) => void): Promise<void> {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(MEDIA_STORE, 'readwrite');
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('The media database transaction failed.'));
    tx.onabort = () => reject(tx.error ?? new Error('The media database transaction was aborted.'));
    body(tx.objectStore(MEDIA_STORE));
  });
}

/** Opens the page's database, or gives none when the page has none or it will not open. */
export function openIndexedMediaDatabase(factory: IDBFactory | undefined = globalThis.indexedDB): Promise<MediaDatabase | null> {
  if (!factory) return Promise.resolve(null);
  return new Promise((resolve) => {
    let req: IDBOpenDBRequest;
    try {
      req = factory.open(MEDIA_DATABASE, 1);
    } catch {
      resolve(null);
      return;
    }
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(MEDIA_STORE)) req.result.createObjectStore(MEDIA_STORE, { keyPath: 'key' });
    };
    req.onblocked = () => resolve(null);
    req.onerror = () => resolve(null);
    req.onsuccess = () => {
      const db = req.result;
      resolve({
        put: (key, blob) => transaction(db, (store) => store.put({ blob, key })),
        get: async (key) => {
          const record = await request(db.transaction(MEDIA_STORE, 'readonly').objectStore(MEDIA_STORE).get(key));
          return record && record.blob instanceof Blob ? record.blob : null;
        },
        delete: (key) => transaction(db, (store) => store.delete(key)),
      });
    };
  });
}

export class MediaStore {
  readonly #open: MediaDatabaseOpener;
  #database: Promise<MediaDatabase | null> | null = null;
  readonly #memory = new Map<string, Blob>();

  constructor(open: MediaDatabaseOpener = openIndexedMediaDatabase) {
    this.#open = open;
  }

  /** Opened once, on first use; a failure leaves the store without a database for good. */
  #db(): Promise<MediaDatabase | null> {
    this.#database ??= this.#open().catch(() => null);
    return this.#database;
  }

  async save(workspaceId: string, mediaId: string, blob: Blob): Promise<void> {
    const key = mediaKey(workspaceId, mediaId);
    const db = await this.#db();
    if (!db) {
      this.#memory.set(key, blob);
      return;
    }
    // A blob the database refused is not kept in memory instead: the canvas document in
    // local storage would then name media that is gone after a reload.
    await db.put(key, blob);
  }

  async load(workspaceId: string, mediaId: string): Promise<Blob | null> {
    const key = mediaKey(workspaceId, mediaId);
    const remembered = this.#memory.get(key);
    if (remembered) return remembered;
    const db = await this.#db();
    if (!db) return null;
    try {
      return (await db.get(key)) ?? this.#memory.get(key) ?? null;
    } catch {
      return this.#memory.get(key) ?? null;
    }
  }

  async delete(workspaceId: string, mediaId: string): Promise<void> {
    const key = mediaKey(workspaceId, mediaId);
    this.#memory.delete(key);
    const db = await this.#db();
    if (!db) return;
    try {
      await db.delete(key);
    } catch {
      // The bytes may already be gone; the document no longer names them either way.
    }
  }
}

let shared: MediaStore | null = null;

/** The page's one media store: one database connection and one map for every gateway. */
export function sharedMediaStore(): MediaStore {
  shared ??= new MediaStore();
  return shared;
}
