// The page's local storage, read and written so that a missing, refused or full storage never
// stops the page: a read that fails reads as nothing, a write that fails says so and the value
// lives on in memory only.

type Readable = Pick<Storage, 'getItem'>;
type Writable = Pick<Storage, 'setItem'>;
type Removable = Pick<Storage, 'removeItem'>;

/** The storage `get` hands out, or undefined where it has none or throws (access refused). */
export function reachStorage<S>(get: () => S | null | undefined): S | undefined {
  try {
    return get() ?? undefined;
  } catch {
    return undefined;
  }
}

/** The page's local storage, or undefined where there is none or the page may not touch it. */
export function pageStorage(): Storage | undefined {
  return reachStorage(() => (typeof localStorage === 'undefined' ? undefined : localStorage));
}

/** The text under `key`, or null when there is none or the storage refuses. */
export function readText(storage: Readable | null | undefined, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The JSON value under `key`; undefined when there is none, the storage refuses or it is no JSON. */
export function readJson(storage: Readable | null | undefined, key: string): unknown {
  const text = readText(storage, key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** False when there is no storage or it refused the text (full, switched off). */
export function writeText(storage: Writable | null | undefined, key: string, text: string): boolean {
  if (!storage) return false;
  try {
    storage.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

export function writeJson(storage: Writable | null | undefined, key: string, value: unknown): boolean {
  return writeText(storage, key, JSON.stringify(value));
}

/** False when there is no storage or it refused; the key is then asked for again next time. */
export function removeKey(storage: Removable | null | undefined, key: string): boolean {
  if (!storage) return false;
  try {
    storage.removeItem(key);
    return true;
  } catch {
    return false;
  }
}
