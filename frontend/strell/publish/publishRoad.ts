// Publishing and deleting posts on nodes: a private post straight onto the user's node, a
// public one paid for with a reservation on the first candidate node that takes it.
import type { StorageSpace } from '../../dovrin/records.ts';
import { failureMessage } from '../../lib/failureText.ts';
import type { StrellQuote } from '../posts.ts';
import { create_post, delete_created_post, delete_uploads, post_path, type PostConnection, type PostFile, type PublishProgress, type PublishedPost } from './createPost.ts';
import { post_size } from './postSize.ts';
import { plain_figures, type PublicStorageApi } from './publicStorage.ts';
import { RenewalTimer } from './renewalTimer.ts';

export const LIMIT_EXCEEDED = 'Your 1 GB Public Dovrin limit would be exceeded.';
export const NO_CANDIDATE = 'No public Dovrin currently has enough available space.';
export const NO_PUBLIC_NODE = 'No public Dovrin could accept this post.';
export const INVALID_RESERVATION = 'Dovrin service returned an invalid reservation.';

export interface PublishConnection extends PostConnection {
  validate(): Promise<void>;
}

/** What publishing needs of the feed gateway's node access. */
export interface PublishRoad<C extends PublishConnection> {
  connection(nodeId: string): Promise<C>;
  dropConnection(nodeId: string): void;
  withNode<T>(nodeId: string, operation: (connection: C) => Promise<T>, retry?: boolean): Promise<T>;
}

export interface PublishInput {
  text: string;
  files: readonly PostFile[];
  onProgress?: PublishProgress;
  quote?: StrellQuote | null;
}

export function publish_private<C extends PublishConnection>(road: PublishRoad<C>, nodeId: string, input: PublishInput): Promise<PublishedPost> {
  return road.withNode(nodeId, async (c) => (await create_post(c, { ...input, nodeId, space: 'private' })).post, false);
}

async function quietly(work: () => Promise<unknown>): Promise<void> {
  try {
    await work();
  } catch {
    // Refusals of clean-up steps are not the user's concern.
  }
}

export async function publish_public<C extends PublishConnection>(
  road: PublishRoad<C>,
  storage: PublicStorageApi,
  input: PublishInput,
  now: () => number = Date.now,
): Promise<PublishedPost> {
  const size = post_size(input.text, input.files, input.quote);
  const figures = plain_figures(await storage.publicStorage());
  if (figures.usedBytes + figures.reservedBytes + size > figures.limitBytes) throw new Error(LIMIT_EXCEEDED);
  const candidates = figures.nodeCandidates.filter((c) => c.availableBytes >= size);
  if (candidates.length === 0) throw new Error(NO_CANDIDATE);
  let last: unknown = null;
  for (const candidate of candidates) {
    let reservationId: string | null = null;
    try {
      const connection = await road.connection(candidate.nodeId);
      await connection.validate();
      const reservation = await storage.reservePublicStorage(candidate.nodeId, size);
      if (typeof reservation?.reservationId !== 'string' || reservation.reservationId === '') throw new Error(INVALID_RESERVATION);
      reservationId = reservation.reservationId;
      const expiresAt = typeof reservation.expiresAt === 'number' ? reservation.expiresAt : now() / 1_000;
      const timer = new RenewalTimer(reservationId, expiresAt, (id) => storage.renewPublicStorage(id), now);
      timer.start();
      let created;
      try {
        created = await create_post(connection, { ...input, nodeId: candidate.nodeId, space: 'public', reservationId });
      } finally {
        await timer.stop();
      }
      try {
        await storage.commitPublicStorage(reservationId, created.post.id);
      } catch (refused) {
        // Nothing of an unpaid post may stay on someone else's node: the record and its files go.
        await Promise.all([
          delete_created_post(connection, 'public', created.post.id, reservationId),
          delete_uploads(connection, 'public', created.fileIds, reservationId),
        ]);
        throw refused;
      }
      return created.post;
    } catch (failure) {
      last = failure;
      road.dropConnection(candidate.nodeId);
      const id = reservationId;
      if (id !== null) await quietly(() => storage.cancelPublicStorage(id));
    }
  }
  const message = failureMessage(last);
  throw new Error(message === null ? NO_PUBLIC_NODE : `${NO_PUBLIC_NODE} ${message}`);
}

export async function delete_post<C extends PublishConnection>(
  road: PublishRoad<C>,
  storage: PublicStorageApi,
  nodeId: string,
  postId: string,
  space: StorageSpace,
): Promise<void> {
  await road.withNode(nodeId, (c) => c.json(post_path(space, postId), { method: 'DELETE' }), true);
  if (space === 'public') await quietly(() => storage.releasePublicPost(nodeId, postId));
}

export { post_path };
