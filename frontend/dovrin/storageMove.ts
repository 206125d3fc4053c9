// Moving everything one node stores to another of the user's nodes, node to node from the
// page: files first, then records, one at a time; the service is told when all is copied;
// only then does the source let go of its copies. Any failure before that point undoes the
// copies on the target and leaves the source as it was.
import { failureMessage } from '../lib/failureText.ts';
import type { NodeAccess } from './access.ts';
import { NodeConnection, type AccessSource } from './NodeConnection.ts';
import { list_storage_items } from './nodeStorage.ts';
import { NodeRequestError, type NodeRequestInit } from './nodeRequest.ts';
import { base64_of_text } from './encoding.ts';
import type { NodeBody, ProgressCallback } from './nodeUpload.ts';
import { map_pooled_settled } from './pooled.ts';
import type { StorageItem, StorageSpace } from './records.ts';

export const RECORD_TIMEOUT_MS = 60_000;
export const LEAST_FILE_TIMEOUT_MS = 120_000;
/** One second for every started 64,000 bytes of a file. */
export const FILE_BYTES_PER_SECOND = 64_000;
export const REMOVALS_AT_ONCE = 4;
export const MOVE_HEADER = 'x-quorlen-storage-move';
export const METADATA_HEADER = 'x-quorlen-storage-metadata';
export const LENGTH_HEADER = 'x-quorlen-chunk-length';

export const READING_SOURCE_FAILED = 'Reading the source Dovrin content failed.';
export const PARTIAL_UPLOADS = 'Complete or delete partial uploads before moving this Dovrin.';
export const OPENING_FAILED = 'Opening the Dovrins failed.';

export type MovePhase = 'copying' | 'committing' | 'removing';

export interface MoveProgress {
  completedBytes: number;
  currentItem: number;
  phase: MovePhase;
  totalBytes: number;
  totalItems: number;
}

export interface MoveResult {
  movedItems: number;
}

/** What a move needs of a node connection. */
export interface MoveConnection {
  fetch(path: string, init?: NodeRequestInit, timeout?: number): Promise<Response>;
  json<T = unknown>(path: string, init?: NodeRequestInit, timeout?: number): Promise<T>;
  upload(path: string, body: NodeBody, init?: NodeRequestInit, onProgress?: ProgressCallback, timeout?: number): Promise<Response>;
}

export interface MoveSteps {
  complete(): Promise<unknown>;
  cancel(): Promise<unknown>;
  onProgress?: (progress: MoveProgress) => void;
  /** How the items are listed and the connections opened; tests put fakes here. */
  list?: (access: NodeAccess, space: StorageSpace) => Promise<StorageItem[]>;
  open?: (gateway: AccessSource, nodeId: string, access: NodeAccess) => Promise<MoveConnection>;
}

export function move_item_timeout(bytes: number): number {
  const counted = Math.max(0, bytes);
  return Math.max(LEAST_FILE_TIMEOUT_MS, Math.ceil(counted / FILE_BYTES_PER_SECOND) * 1_000);
}

export function item_content_path(item: Pick<StorageItem, 'space' | 'id'>): string {
  const base = item.space === 'private' ? '/v1/files' : '/v1/spaces/public/content';
  return `${base}/${encodeURIComponent(item.id)}`;
}

export function storage_move_path(item: Pick<StorageItem, 'space' | 'kind' | 'storageKey'>): string {
  return `/v1/storage/move/${item.space}/${encodeURIComponent(item.kind)}/${encodeURIComponent(item.storageKey)}`;
}

export function base64url_of_text(text: string): string {
  return base64_of_text(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** The node reads these four keys in this order. */
export function move_metadata(item: Pick<StorageItem, 'createdAt' | 'mimeType' | 'name' | 'owner'>): string {
  return base64url_of_text(
    JSON.stringify({ createdAt: item.createdAt, mimeType: item.mimeType, name: item.name, owner: item.owner }),
  );
}


export function prefixed_error(sentence: string, cause: unknown): Error {
  const text = failureMessage(cause);
  return new Error(text === null ? sentence : `${sentence} ${text}`);
}

const moveHeaders = (moveId: string): Record<string, string> => ({ [MOVE_HEADER]: moveId });

/**
 * The body's bytes, read through its own reader: Chromium's `arrayBuffer()` turns a stream's
 * failure into a bare "Failed to fetch", and the reader keeps the reason (a node that stopped
 * sending says so). Null when the body ends short of `length` or runs past it; the reading
 * then stops there.
 */
export async function read_declared_bytes(
  body: ReadableStream<Uint8Array>,
  length: number,
): Promise<Uint8Array<ArrayBuffer> | null> {
  const bytes = new Uint8Array(length);
  const reader = body.getReader();
  let read = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return read === length ? bytes : null;
    if (read + value.byteLength > length) {
      await reader.cancel().catch(() => undefined);
      return null;
    }
    bytes.set(value, read);
    read += value.byteLength;
  }
}

export async function copy_file_item(
  source: MoveConnection,
  target: MoveConnection,
  item: StorageItem,
  moveId: string,
  onBytes: (bytes: number) => void,
): Promise<void> {
  const reply = await source.fetch(item_content_path(item), { headers: moveHeaders(moveId) }, move_item_timeout(item.sizeBytes));
  const length = Number(reply.headers.get('content-length') ?? Number.NaN);
  if (!Number.isSafeInteger(length) || length < 0 || length !== item.sizeBytes || !reply.body) {
    await reply.body?.cancel().catch(() => undefined);
    throw new Error(`Dovrin returned invalid file data for “${item.name}”.`);
  }
  const bytes = await read_declared_bytes(reply.body, length);
  if (bytes === null) throw new Error(`Dovrin returned incomplete file data for “${item.name}”.`);
  const headers = {
    'content-type': item.mimeType ?? 'application/octet-stream',
    [LENGTH_HEADER]: String(length),
    [MOVE_HEADER]: moveId,
    [METADATA_HEADER]: move_metadata(item),
  };
  await target.upload(
    storage_move_path(item),
    bytes,
    { headers, method: 'PUT' },
    (sent) => onBytes(Math.min(length, sent)),
    move_item_timeout(length),
  );
}

export async function copy_record_item(source: MoveConnection, target: MoveConnection, item: StorageItem, moveId: string): Promise<void> {
  const path = storage_move_path(item);
  const record = await source.json(path, { headers: moveHeaders(moveId) }, RECORD_TIMEOUT_MS);
  await target.json(
    path,
    { body: JSON.stringify(record), headers: { 'content-type': 'application/json', ...moveHeaders(moveId) }, method: 'POST' },
    RECORD_TIMEOUT_MS,
  );
}

/**
 * Gone already counts as removed, but only when the node says so by its status: a node that
 * no longer knows the move answers with a text that also says "not found", and taking that
 * for a removal would report a move done while the source still holds everything.
 */
export async function remove_move_item(connection: MoveConnection, item: StorageItem, moveId: string): Promise<void> {
  try {
    await connection.json(storage_move_path(item), { headers: moveHeaders(moveId), method: 'DELETE' }, RECORD_TIMEOUT_MS);
  } catch (failure) {
    if (failure instanceof NodeRequestError && failure.status === 404) return;
    throw failure;
  }
}

/** Last copied first; an undo that fails is left as it is. */
export async function remove_target_copies(target: MoveConnection, items: readonly StorageItem[], moveId: string): Promise<void> {
  for (const item of [...items].reverse()) {
    await remove_move_item(target, item, moveId).catch(() => undefined);
  }
}

function removal_failure(count: number, first: unknown): Error {
  const noun = count === 1 ? 'item' : 'items';
  const sentence = `The content moved, but ${count} source ${noun} could not be removed. Keep both Dovrins online and retry.`;
  return first instanceof Error && first.message !== '' ? new Error(`${sentence} ${first.message}`) : new Error(sentence);
}

async function ignore_failure(call: () => Promise<unknown>): Promise<void> {
  try {
    await call();
  } catch {
    // Undo steps never replace the failure the user has to read.
  }
}

export async function move_node_content(
  gateway: AccessSource,
  sourceId: string,
  targetId: string,
  moveId: string,
  steps: MoveSteps,
): Promise<MoveResult> {
  const list = steps.list ?? list_storage_items;
  const open = steps.open ?? ((nodes, id, access) => NodeConnection.open(nodes, id, access));
  let source: MoveConnection;
  let target: MoveConnection;
  let items: StorageItem[];
  try {
    const [sourceAccess, targetAccess] = await Promise.all([gateway.accessNode(sourceId), gateway.accessNode(targetId)]);
    let listed: [StorageItem[], StorageItem[]];
    try {
      listed = await Promise.all([list(sourceAccess, 'private'), list(sourceAccess, 'public')]);
    } catch (failure) {
      throw prefixed_error(READING_SOURCE_FAILED, failure);
    }
    items = [...listed[0], ...listed[1]];
    if (items.some((item) => !item.completed)) throw new Error(PARTIAL_UPLOADS);
    try {
      [source, target] = await Promise.all([open(gateway, sourceId, sourceAccess), open(gateway, targetId, targetAccess)]);
    } catch (failure) {
      throw prefixed_error(OPENING_FAILED, failure);
    }
  } catch (failure) {
    await ignore_failure(steps.cancel);
    throw failure;
  }

  const files = items.filter((item) => item.kind === 'file');
  const records = items.filter((item) => item.kind !== 'file');
  const totalBytes = items.reduce((sum, item) => sum + item.sizeBytes, 0);
  let doneBytes = 0;
  let doneItems = 0;
  const copied: StorageItem[] = [];
  const report = (phase: MovePhase, bytes = doneBytes) =>
    steps.onProgress?.({
      completedBytes: Math.min(totalBytes, Math.max(0, bytes)),
      currentItem: doneItems,
      phase,
      totalBytes,
      totalItems: items.length,
    });

  const undo = async (failure: unknown): Promise<never> => {
    await remove_target_copies(target, copied, moveId);
    await ignore_failure(steps.cancel);
    throw failure;
  };

  report('copying');
  for (const item of [...files, ...records]) {
    copied.push(item);
    try {
      if (item.kind === 'file') {
        await copy_file_item(source, target, item, moveId, (n) => report('copying', doneBytes + n));
      } else {
        await copy_record_item(source, target, item, moveId);
      }
    } catch (failure) {
      const sentence =
        item.kind === 'file'
          ? `Copying file “${item.name}” to the destination Dovrin failed.`
          : `Copying ${item.kind} “${item.name}” to the destination Dovrin failed.`;
      return undo(prefixed_error(sentence, failure));
    }
    doneBytes += item.sizeBytes;
    doneItems += 1;
    report('copying');
  }

  report('committing', totalBytes);
  try {
    await steps.complete();
  } catch (failure) {
    return undo(failure);
  }
  report('removing', totalBytes);

  const outcomes = await map_pooled_settled([...records, ...files], REMOVALS_AT_ONCE, (item) => remove_move_item(source, item, moveId));
  const failed = outcomes.filter((outcome) => outcome.status === 'rejected');
  if (failed.length > 0) throw removal_failure(failed.length, failed[0]!.reason);
  await ignore_failure(steps.cancel);
  return { movedItems: items.length };
}
