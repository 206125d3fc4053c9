import { readCanvasDocument, writeCanvasDocument, writeObjectDocument } from '../document/documentText.ts';
import type { CanvasDocument, ObjectDocument } from '../document/types.ts';
import { toKnowledgeObject, toOpenWorkspace, toWorkspaceList } from './records.ts';
import type { KnowledgeObject, OpenWorkspace, WorkspaceGateway, WorkspaceList } from './types.ts';
import { mediaChunkHeaders } from './uploadHeaders.ts';
import { writeInChunks } from '../../lib/media/chunkedWrite.ts';
import type { InvokeOptions } from '../../lib/transport/desktop.ts';
import type { MediaAddressRequest } from '../../lib/transport/shell.ts';

/** The desktop transport's call: one named command, a JSON object or raw bytes, optional headers. */
export type Invoke = (
  name: string,
  args?: Record<string, unknown> | Uint8Array,
  options?: InvokeOptions,
) => Promise<unknown>;

/** Media cross the command channel in chunks of this size, both ways. */
export const MEDIA_CHUNK_BYTES = 4 * 1024 * 1024;

function bytesOf(answer: unknown): Uint8Array {
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  return new Uint8Array(0);
}

/** The workspace gateway over the native commands. */
export class DesktopWorkspaceGateway implements WorkspaceGateway {
  readonly platform = 'desktop' as const;
  readonly #invoke: Invoke;
  readonly #address: ((request: MediaAddressRequest) => Promise<string>) | null;

  constructor(invoke: Invoke, address: ((request: MediaAddressRequest) => Promise<string>) | null = null) {
    this.#invoke = invoke;
    this.#address = address;
  }

  async canvasMediaAddress(workspaceId: string, mediaId: string, mimeType: string): Promise<string | null> {
    return this.#address ? await this.#address({ mediaId, mimeType, workspaceId }) : null;
  }

  async listWorkspaces(): Promise<WorkspaceList> {
    return toWorkspaceList(await this.#invoke('list_workspaces', {}));
  }

  async createWorkspace(name: string): Promise<OpenWorkspace> {
    return toOpenWorkspace(await this.#invoke('create_workspace', { name }));
  }

  async deleteWorkspace(workspaceId: string): Promise<void> {
    await this.#invoke('delete_workspace', { workspaceId });
  }

  async openWorkspace(workspaceId: string): Promise<OpenWorkspace> {
    return toOpenWorkspace(await this.#invoke('open_workspace', { workspaceId }));
  }

  async createObject(workspaceId: string, title: string): Promise<KnowledgeObject> {
    return toKnowledgeObject(await this.#invoke('create_object', { workspaceId, title }));
  }

  async deleteObject(workspaceId: string, objectId: string): Promise<void> {
    await this.#invoke('delete_object', { objectId, workspaceId });
  }

  async updateObjectDocument(workspaceId: string, objectId: string, document: ObjectDocument): Promise<KnowledgeObject> {
    const documentJson = writeObjectDocument(document);
    return toKnowledgeObject(await this.#invoke('update_object_document', { documentJson, objectId, workspaceId }));
  }

  async renameObject(workspaceId: string, objectId: string, title: string): Promise<KnowledgeObject> {
    return toKnowledgeObject(await this.#invoke('rename_object', { objectId, title, workspaceId }));
  }

  async loadCanvasDocument(workspaceId: string): Promise<CanvasDocument> {
    const answer = await this.#invoke('load_canvas_document', { workspaceId });
    return readCanvasDocument(typeof answer === 'string' ? answer : null);
  }

  async saveCanvasDocument(workspaceId: string, document: CanvasDocument): Promise<void> {
    await this.#invoke('save_canvas_document', { documentJson: writeCanvasDocument(document), workspaceId });
  }

  async #mediaSize(workspaceId: string, mediaId: string): Promise<number | null> {
    const size = await this.#invoke('canvas_media_size', { mediaId, workspaceId });
    return typeof size === 'number' && size >= 0 ? size : null;
  }

  async loadCanvasMedia(workspaceId: string, mediaId: string): Promise<Blob | null> {
    const size = await this.#mediaSize(workspaceId, mediaId);
    if (size === null) return null;
    const parts: Uint8Array<ArrayBuffer>[] = [];
    for (let offset = 0; offset < size; offset += MEDIA_CHUNK_BYTES) {
      const length = Math.min(MEDIA_CHUNK_BYTES, size - offset);
      const answer = await this.#invoke('canvas_read_media_chunk', { length, mediaId, offset, workspaceId }, { answer: 'bytes' });
      const chunk = bytesOf(answer);
      if (chunk.length === 0) return null;
      // Bytes from the shell are the page's own already; a list of numbers was copied by bytesOf.
      parts.push(chunk.buffer instanceof ArrayBuffer ? (chunk as Uint8Array<ArrayBuffer>) : new Uint8Array(chunk));
    }
    return new Blob(parts);
  }

  async saveCanvasMedia(workspaceId: string, mediaId: string, blob: Blob): Promise<void> {
    if ((await this.#mediaSize(workspaceId, mediaId)) === blob.size) return;
    if (blob.size === 0) return;
    await writeInChunks({
      size: blob.size,
      chunkBytes: MEDIA_CHUNK_BYTES,
      // Each chunk is cut from the file only as the one before it is sent, so a file is never held whole twice.
      read: async (offset, end) => new Uint8Array(await blob.slice(offset, end).arrayBuffer()),
      send: (chunk, offset) =>
        this.#invoke('canvas_write_media_chunk', chunk, { headers: mediaChunkHeaders(workspaceId, mediaId, offset, blob.size) }),
    });
  }

  async deleteCanvasMedia(workspaceId: string, mediaId: string): Promise<void> {
    await this.#invoke('canvas_delete_media', { mediaId, workspaceId });
  }
}
