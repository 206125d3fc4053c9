import type { CanvasDocument, ObjectDocument } from '../document/types.ts';
import { EMPTY_CANVAS_DOCUMENT, EMPTY_OBJECT_DOCUMENT } from '../document/types.ts';
import { normalize_canvas_document } from '../document/normalize.ts';
import { BrowserLibraryError, LibraryStorage, PATH_PREFIX, type LibraryStorageOptions, type StoredLibrary, type StoredObject, type StoredWorkspace } from './browserLibrary.ts';
import { sharedMediaStore, type MediaStore } from './mediaStore.ts';
import { canonicalWorkspaceName, normalizedObjectTitle, sameWorkspaceName } from './nameRules.ts';
import { toKnowledgeObject, toOpenWorkspace } from './records.ts';
import type { KnowledgeObject, OpenWorkspace, WorkspaceGateway, WorkspaceList } from './types.ts';
import { uuidV7 } from './uuidV7.ts';

export interface BrowserGatewayOptions extends LibraryStorageOptions {
  newId?: () => string;
  clock?: () => number;
  media?: MediaStore;
}

const notFound = () => new BrowserLibraryError('The workspace could not be found.');
const objectNotFound = () => new BrowserLibraryError('The object could not be found.');

function openOf(w: StoredWorkspace): OpenWorkspace {
  return toOpenWorkspace(w);
}

/** The workspace gateway of a plain browser: everything stays in the page's own storage. */
export class BrowserWorkspaceGateway implements WorkspaceGateway {
  readonly platform = 'web' as const;
  readonly #library: LibraryStorage;
  readonly #clock: () => number;
  readonly #newId: () => string;
  readonly #media: MediaStore;

  constructor(options: BrowserGatewayOptions = {}) {
    this.#library = new LibraryStorage(options);
    this.#clock = options.clock ?? Date.now;
    this.#newId = options.newId ?? (() => uuidV7(this.#clock()));
    this.#media = options.media ?? sharedMediaStore();
  }

  #workspace(library: StoredLibrary, id: string): StoredWorkspace {
    const found = library.workspaces.find((w) => w.id === id);
    if (!found) throw notFound();
    return found;
  }

  #object(workspace: StoredWorkspace, id: string): StoredObject {
    const found = workspace.objects.find((o) => o.id === id);
    if (!found) throw objectNotFound();
    return found;
  }

  async #deleteMedia(workspaceId: string, mediaIds: string[]): Promise<void> {
    await Promise.allSettled(mediaIds.map((id) => this.#media.delete(workspaceId, id)));
  }

  async listWorkspaces(): Promise<WorkspaceList> {
    const { workspaces } = this.#library.read();
    const sorted = [...workspaces].sort(
      (a, b) => b.createdAtUnixMs - a.createdAtUnixMs || a.name.localeCompare(b.name),
    );
    return {
      files: sorted.map((w) => ({ id: w.id, name: w.name, path: w.path, ...(w.warning === undefined ? {} : { warning: w.warning }) })),
      warnings: [],
    };
  }

  async createWorkspace(name: string): Promise<OpenWorkspace> {
    const canonical = canonicalWorkspaceName(name);
    const library = this.#library.read();
    if (library.workspaces.some((w) => sameWorkspaceName(w.name, canonical))) {
      throw new BrowserLibraryError(`A workspace named ${canonical}.qkw already exists.`);
    }
    const id = this.#newId();
    const record: StoredWorkspace = {
      createdAtUnixMs: this.#clock(),
      canvasDocument: EMPTY_CANVAS_DOCUMENT,
      id,
      name: canonical,
      objects: [],
      path: `${PATH_PREFIX}${id}.qkw`,
      warnings: [],
    };
    this.#library.write({ version: 1, workspaces: [record, ...library.workspaces] });
    return openOf(record);
  }

  async deleteWorkspace(workspaceId: string): Promise<void> {
    const library = this.#library.read();
    const workspace = this.#workspace(library, workspaceId);
    this.#library.write({ version: 1, workspaces: library.workspaces.filter((w) => w !== workspace) });
    const media = workspace.canvasDocument.elements.flatMap((e) => (e.type === 'media' ? [e.mediaId] : []));
    await this.#deleteMedia(workspaceId, media);
  }

  async openWorkspace(workspaceId: string): Promise<OpenWorkspace> {
    return openOf(this.#workspace(this.#library.read(), workspaceId));
  }

  async createObject(workspaceId: string, title: string): Promise<KnowledgeObject> {
    const normalized = normalizedObjectTitle(title);
    const library = this.#library.read();
    const workspace = this.#workspace(library, workspaceId);
    const object: StoredObject = { document: EMPTY_OBJECT_DOCUMENT, id: this.#newId(), title: normalized, type: 'Knowledge object' };
    workspace.objects = [object, ...workspace.objects];
    this.#library.write(library);
    return toKnowledgeObject(object);
  }

  async deleteObject(workspaceId: string, objectId: string): Promise<void> {
    const library = this.#library.read();
    const workspace = this.#workspace(library, workspaceId);
    const object = this.#object(workspace, objectId);
    const canvas = workspace.canvasDocument;
    // Only the object's direct elements go; what they hold is left to the canvas's own cleanup.
    const media = canvas.elements.flatMap((e) => (e.type === 'media' && e.parentObjectId === objectId ? [e.mediaId] : []));
    workspace.canvasDocument = {
      elements: canvas.elements.filter((e) => e.parentObjectId !== objectId),
      placements: canvas.placements.filter((p) => p.objectId !== objectId),
      version: 1,
    };
    workspace.objects = workspace.objects.filter((o) => o !== object);
    this.#library.write(library);
    await this.#deleteMedia(workspaceId, media);
  }

  async updateObjectDocument(workspaceId: string, objectId: string, document: ObjectDocument): Promise<KnowledgeObject> {
    const library = this.#library.read();
    const object = this.#object(this.#workspace(library, workspaceId), objectId);
    object.document = {
      elements: document.elements.map((e) => ({ ...e })),
      version: 1,
      ...(document.frame ? { frame: { ...document.frame } } : {}),
    };
    this.#library.write(library);
    return toKnowledgeObject(object);
  }

  async renameObject(workspaceId: string, objectId: string, title: string): Promise<KnowledgeObject> {
    const normalized = normalizedObjectTitle(title);
    const library = this.#library.read();
    const object = this.#object(this.#workspace(library, workspaceId), objectId);
    object.title = normalized;
    this.#library.write(library);
    return toKnowledgeObject(object);
  }

  async loadCanvasDocument(workspaceId: string): Promise<CanvasDocument> {
    // Reading the library repaired it already, and documents are never changed in place.
    return this.#workspace(this.#library.read(), workspaceId).canvasDocument;
  }

  async saveCanvasDocument(workspaceId: string, document: CanvasDocument): Promise<void> {
    const library = this.#library.read();
    this.#workspace(library, workspaceId).canvasDocument = normalize_canvas_document(document);
    this.#library.write(library);
  }

  loadCanvasMedia(workspaceId: string, mediaId: string): Promise<Blob | null> {
    return this.#media.load(workspaceId, mediaId);
  }

  saveCanvasMedia(workspaceId: string, mediaId: string, blob: Blob): Promise<void> {
    return this.#media.save(workspaceId, mediaId, blob);
  }

  deleteCanvasMedia(workspaceId: string, mediaId: string): Promise<void> {
    return this.#media.delete(workspaceId, mediaId);
  }
}
