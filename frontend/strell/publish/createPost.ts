// One post onto one node: its files uploaded one after another, then the post record. What
// the node stored for a post that did not come through is taken away again.
import { TUS_VERSION } from '../../dovrin/nodeUpload.ts';
import { public_reservation_header } from '../../dovrin/nodeRequest.ts';
import { upload_resumable } from '../../dovrin/resumableUpload.ts';
import type { NodeConnection } from '../../dovrin/NodeConnection.ts';
import type { StorageSpace } from '../../dovrin/records.ts';
import { POSTS_PATH, UPLOADS_PATH } from '../FeedGateway.ts';
import { checked_node_post, is_object, type StrellAttachment, type StrellPost, type StrellQuote } from '../posts.ts';

export const CREATE_TIMEOUT_MS = 15_000;
export const UNKNOWN_POST_MEDIA = 'Dovrin returned unknown post media.';
export const INVALID_CREATED_POST = 'Dovrin returned an invalid Strell post.';

export interface UploadProgress {
  attachmentIndex: number;
  attachmentName: string;
  attachmentTotal: number;
  totalBytes: number;
  uploadedBytes: number;
}

export type PublishProgress = (progress: UploadProgress) => void;

/** A file of the post being published. */
export interface PostFile extends StrellAttachment {
  blob: Blob;
}

/** A published attachment with the bytes it was made from, so the page shows it at once. */
export interface PublishedAttachment extends StrellAttachment {
  blob: Blob;
}

export interface PublishedPost extends Omit<StrellPost, 'attachments'> {
  attachments: PublishedAttachment[];
}

export type PostConnection = Pick<NodeConnection, 'fetch' | 'patch' | 'usesRelay'> & {
  json<T = unknown>(path: string, init?: { method?: string; headers?: Record<string, string>; body?: string }, timeout?: number): Promise<T>;
};

export interface CreatePostInput {
  nodeId: string;
  space: StorageSpace;
  text: string;
  files: readonly PostFile[];
  onProgress?: PublishProgress;
  reservationId?: string | null;
  quote?: StrellQuote | null;
}

interface Uploaded {
  fileId: string;
  file: PostFile;
}

/** The creation request's members in the order the node expects, members without a value left out. */
export function creation_body(text: string, uploaded: readonly Uploaded[], quote?: StrellQuote | null): string {
  const attachments = uploaded.map(({ fileId, file }) => {
    const entry: Record<string, unknown> = {};
    if (file.height !== undefined) entry.height = file.height;
    entry.id = fileId;
    entry.kind = file.kind;
    entry.mimeType = file.mimeType;
    entry.name = file.name;
    entry.size = file.size;
    if (file.width !== undefined) entry.width = file.width;
    return entry;
  });
  const body: Record<string, unknown> = { attachments, body: text.trim() };
  if (quote) body.quote = quote;
  return JSON.stringify(body);
}

export function post_path(space: StorageSpace, postId: string): string {
  return `${POSTS_PATH[space]}/${encodeURIComponent(postId)}`;
}

async function delete_quietly(connection: PostConnection, path: string, headers: Record<string, string>): Promise<void> {
  try {
    const reply = await connection.fetch(path, { method: 'DELETE', headers });
    await reply.arrayBuffer().catch(() => undefined);
  } catch {
    // The publish's own failure is what the user hears about.
  }
}

/** Takes a post record away from the node, its own failure ignored. */
export async function delete_created_post(connection: PostConnection, space: StorageSpace, postId: string, reservationId?: string | null): Promise<void> {
  try {
    await connection.json(post_path(space, postId), { method: 'DELETE', headers: public_reservation_header(reservationId) }, CREATE_TIMEOUT_MS);
  } catch {
    // As above.
  }
}

/** Deletes the given uploads at once and waits for all of them. */
export async function delete_uploads(connection: PostConnection, space: StorageSpace, fileIds: readonly string[], reservationId?: string | null): Promise<void> {
  const headers = { 'tus-resumable': TUS_VERSION, ...public_reservation_header(reservationId) };
  await Promise.all(fileIds.map((id) => delete_quietly(connection, `${UPLOADS_PATH[space]}/${encodeURIComponent(id)}`, headers)));
}

export interface CreatedPost {
  post: PublishedPost;
  /** Identifiers of the files uploaded for it, for taking them away again. */
  fileIds: string[];
}

/**
 * Uploads the files and creates the post. On failure nothing of this attempt stays on the
 * node: the uploads are deleted and so is a post record the node created before its reply
 * turned out unusable, so that trying again cannot leave the post there twice.
 */
export async function create_post(connection: PostConnection, input: CreatePostInput): Promise<CreatedPost> {
  const { files, space, onProgress, reservationId } = input;
  const total = files.reduce((sum, f) => sum + f.size, 0);
  const uploaded: Uploaded[] = [];
  let createdId: string | null = null;
  const report = (index: number, name: string, bytes: number) =>
    onProgress?.({ attachmentIndex: index, attachmentName: name, attachmentTotal: files.length, totalBytes: total, uploadedBytes: Math.min(total, Math.max(0, bytes)) });
  try {
    let done = 0;
    for (const [index, file] of files.entries()) {
      report(index + 1, file.name, done);
      const before = done;
      const fileId = await upload_resumable(
        connection,
        UPLOADS_PATH[space],
        { blob: file.blob, name: file.name, mimeType: file.mimeType, size: file.size },
        (offset) => report(index + 1, file.name, before + Math.min(file.size, offset)),
        reservationId,
      );
      uploaded.push({ fileId, file });
      done = before + file.size;
      report(index + 1, file.name, done);
    }
    const reply = await connection.json(
      POSTS_PATH[space],
      {
        method: 'POST',
        headers: { 'content-type': 'application/json', ...public_reservation_header(reservationId) },
        body: creation_body(input.text, uploaded, input.quote),
      },
      CREATE_TIMEOUT_MS,
    );
    const raw = is_object(reply) && is_object(reply.post) ? reply.post : null;
    if (raw && typeof raw.id === 'string' && raw.id !== '') createdId = raw.id;
    const post = raw ? checked_node_post(raw, input.nodeId, space) : null;
    if (!raw || !post) throw new Error(INVALID_CREATED_POST);
    const byId = new Map(uploaded.map((u) => [u.fileId, u.file]));
    const listed = Array.isArray(raw.attachments) ? raw.attachments : [];
    if (listed.some((a) => !is_object(a) || typeof a.id !== 'string' || !byId.has(a.id)) || post.attachments.length !== listed.length) {
      throw new Error(UNKNOWN_POST_MEDIA);
    }
    const attachments = post.attachments.map((a) => {
      const local = byId.get(a.id)!;
      const out: PublishedAttachment = { ...a, blob: local.blob };
      if (a.width === undefined && local.width !== undefined) out.width = local.width;
      if (a.height === undefined && local.height !== undefined) out.height = local.height;
      return out;
    });
    return { post: { ...post, attachments }, fileIds: uploaded.map((u) => u.fileId) };
  } catch (failure) {
    const cleanUp: Promise<void>[] = [delete_uploads(connection, space, uploaded.map((u) => u.fileId), reservationId)];
    if (createdId !== null) cleanUp.push(delete_created_post(connection, space, createdId, reservationId));
    await Promise.all(cleanUp);
    throw failure;
  }
}
