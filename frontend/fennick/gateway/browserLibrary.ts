import { pageStorage } from '../../lib/localStore.ts';
import { isRecord, type LooseRecord } from '../../lib/looseRecord.ts';
import { normalize_canvas_document, normalize_object_document } from '../document/normalize.ts';
import type { CanvasDocument, ObjectDocument } from '../document/types.ts';

// The browser library is one JSON text in local storage, read by every operation, so two tabs
// see each other's writes. The text is checked and rebuilt whole only when it differs from the
// last one read: opening a workspace and then loading its canvas read it twice, and a big
// library takes hundreds of milliseconds to parse and repair.

export const LIBRARY_KEY = 'quorlen.workspace-library.v1';
export const LEGACY_LIBRARY_KEY = 'tessavine' + '.workspace-library.v1';
export const PATH_PREFIX = 'localstorage://Quorlen/';
const LEGACY_PATH_PREFIX = 'localstorage://' + 'Tessavine' + '/';

export interface StoredObject {
  document: ObjectDocument;
  id: string;
  title: string;
  type: string;
  warning?: string;
}

export interface StoredWorkspace {
  createdAtUnixMs: number;
  canvasDocument: CanvasDocument;
  id: string;
  name: string;
  objects: StoredObject[];
  path: string;
  warning?: string;
  warnings: string[];
}

export interface StoredLibrary {
  version: 1;
  workspaces: StoredWorkspace[];
}

export class BrowserLibraryError extends Error {}

const fail = (sentence: string): never => {
  throw new BrowserLibraryError(sentence);
};

const isText = (v: unknown): v is string => typeof v === 'string';
const optionalText = (v: unknown) => v === undefined || isText(v);

function checkObjects(value: unknown): void {
  if (value === undefined) return;
  const valid =
    Array.isArray(value) &&
    value.every(
      (o) =>
        isRecord(o) &&
        isText(o.id) &&
        isText(o.title) &&
        isText(o.type) &&
        (o.document === undefined || (isRecord(o.document) && o.document.version === 1)) &&
        optionalText(o.warning),
    );
  if (!valid) fail('A browser workspace object list is invalid.');
}

function checkWorkspace(w: unknown): void {
  if (
    !isRecord(w) ||
    !isText(w.id) ||
    !isText(w.name) ||
    !isText(w.path) ||
    !optionalText(w.warning) ||
    !(w.createdAtUnixMs === undefined || (typeof w.createdAtUnixMs === 'number' && Number.isFinite(w.createdAtUnixMs)))
  ) {
    fail('A browser workspace entry is invalid.');
  }
  const record = w as LooseRecord;
  checkObjects(record.objects);
  if (record.warnings !== undefined && !(Array.isArray(record.warnings) && record.warnings.every(isText))) {
    fail('A browser workspace warning list is invalid.');
  }
}

function rebuildObject(o: LooseRecord): StoredObject {
  const out: StoredObject = {
    document: normalize_object_document(o.document ?? { elements: [], version: 1 }),
    id: o.id as string,
    title: o.title as string,
    type: o.type as string,
  };
  if (isText(o.warning)) out.warning = o.warning;
  return out;
}

function rebuildWorkspace(w: LooseRecord): StoredWorkspace {
  const path = w.path as string;
  const out: StoredWorkspace = {
    createdAtUnixMs: typeof w.createdAtUnixMs === 'number' ? w.createdAtUnixMs : 0,
    canvasDocument: normalize_canvas_document(w.canvasDocument),
    id: w.id as string,
    name: w.name as string,
    objects: Array.isArray(w.objects) ? w.objects.map((o) => rebuildObject(o as LooseRecord)) : [],
    path: path.startsWith(LEGACY_PATH_PREFIX) ? PATH_PREFIX + path.slice(LEGACY_PATH_PREFIX.length) : path,
    warnings: [],
  };
  if (isText(w.warning)) out.warning = w.warning;
  // `warnings` follows `warning` in the written record.
  out.warnings = Array.isArray(w.warnings) ? [...(w.warnings as string[])] : [];
  return out;
}

/** Checks and rebuilds a parsed library; throws the sentence of the first rule it breaks. */
export function rebuildLibrary(value: unknown): StoredLibrary {
  if (!isRecord(value) || value.version !== 1) fail('The browser workspace library version is unsupported.');
  const workspaces = (value as LooseRecord).workspaces;
  if (!Array.isArray(workspaces)) return fail('The browser workspace library is invalid.');
  workspaces.forEach(checkWorkspace);
  return { version: 1, workspaces: workspaces.map((w) => rebuildWorkspace(w as LooseRecord)) };
}

export interface LibraryStorageOptions {
  storage?: Storage;
  storageKey?: string;
}


export class LibraryStorage {
  readonly #given: Storage | undefined;
  readonly #key: string;
  readonly #legacy: boolean;
  // The last text read and what it was rebuilt into. Operations change the rebuilt library
  // only just before they write it, and a write forgets it first.
  #last: { text: string; library: StoredLibrary } | null = null;

  constructor(options: LibraryStorageOptions = {}) {
    this.#given = options.storage;
    this.#key = options.storageKey ?? LIBRARY_KEY;
    this.#legacy = options.storageKey === undefined;
  }

  #storage(): Storage {
    const storage = this.#given ?? pageStorage();
    if (!storage) return fail('Browser storage is unavailable.');
    return storage;
  }

  read(): StoredLibrary {
    const storage = this.#storage();
    let text = storage.getItem(this.#key);
    let fromLegacy = false;
    if (text === null && this.#legacy) {
      text = storage.getItem(LEGACY_LIBRARY_KEY);
      fromLegacy = text !== null;
    }
    if (text === null) return { version: 1, workspaces: [] };
    if (!fromLegacy && this.#last?.text === text) return this.#last.library;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return fail('The browser workspace library is invalid.');
    }
    const library = rebuildLibrary(parsed);
    if (fromLegacy) {
      this.write(library);
      storage.removeItem(LEGACY_LIBRARY_KEY);
      return library;
    }
    this.#last = { text, library };
    return library;
  }

  write(library: StoredLibrary): void {
    this.#last = null;
    this.#storage().setItem(this.#key, JSON.stringify(library));
  }
}
