// The three node file operations of a profile, each on one pooled connection per node that is
// validated first and never retried: a failure drops the connection and names the node.
import { NodeConnection, type AccessSource } from '../../dovrin/NodeConnection.ts';
import { TUS_VERSION } from '../../dovrin/nodeUpload.ts';
import { PRIVATE_UPLOADS_PATH, PUBLIC_UPLOADS_PATH, upload_resumable } from '../../dovrin/resumableUpload.ts';
import type { FileSpace, ProfileFiles, UploadSource } from './ProfileGateway.ts';

export const NODE_UNREACHABLE = 'The selected Dovrin could not be reached.';
const DOWNLOAD_TIMEOUT_MS = 30_000;

const uploadsPath = (space: FileSpace) => (space === 'public' ? PUBLIC_UPLOADS_PATH : PRIVATE_UPLOADS_PATH);
const contentPath = (space: FileSpace) => (space === 'public' ? '/v1/spaces/public/content' : '/v1/files');

export function unreachableText(failure: unknown): string {
  const message = failure instanceof Error ? failure.message.trim() : typeof failure === 'string' ? failure.trim() : '';
  return message ? `${NODE_UNREACHABLE} ${message}` : `${NODE_UNREACHABLE} Keep its host online and use the same network.`;
}

export class NodeFileStore implements ProfileFiles {
  readonly #nodes: AccessSource;
  readonly #connections = new Map<string, Promise<NodeConnection>>();

  constructor(nodes: AccessSource) {
    this.#nodes = nodes;
  }

  async #withNode<T>(nodeId: string, work: (connection: NodeConnection) => Promise<T>): Promise<T> {
    let pending = this.#connections.get(nodeId);
    try {
      if (pending) {
        const cached = await pending;
        if (!cached.isReusable()) {
          this.#connections.delete(nodeId);
          pending = undefined;
        }
      }
      if (!pending) {
        pending = NodeConnection.open(this.#nodes, nodeId);
        this.#connections.set(nodeId, pending);
      }
      const connection = await pending;
      await connection.validate();
      return await work(connection);
    } catch (failure) {
      if (this.#connections.get(nodeId) === pending) this.#connections.delete(nodeId);
      throw new Error(unreachableText(failure));
    }
  }

  uploadFile(nodeId: string, space: FileSpace, file: UploadSource, reservationId?: string): Promise<string> {
    return this.#withNode(nodeId, (c) => upload_resumable(c, uploadsPath(space), file, undefined, reservationId));
  }

  downloadFile(nodeId: string, space: FileSpace, fileId: string, mimeType: string): Promise<Blob> {
    return this.#withNode(nodeId, (c) => c.blob(`${contentPath(space)}/${encodeURIComponent(fileId)}`, mimeType, DOWNLOAD_TIMEOUT_MS));
  }

  async deleteFile(nodeId: string, space: FileSpace, fileId: string): Promise<void> {
    await this.#withNode(nodeId, async (c) => {
      const reply = await c.fetch(`${uploadsPath(space)}/${encodeURIComponent(fileId)}`, {
        method: 'DELETE',
        headers: { 'tus-resumable': TUS_VERSION },
      });
      await reply.arrayBuffer().catch(() => undefined);
    });
  }

  reset(): void {
    this.#connections.clear();
  }
}
