// One author's feed beside the global one: the same state, reading only that author's posts
// from the nodes it was given (and those its newest posts name), with no bootstrap, no cache
// and no storage target of its own.
import type { NodeRecord } from '../dovrin/records.ts';
import type { AuthorProfileCache } from './authors/AuthorProfileCache.ts';
import type { FeedStateGateway, FeedStateOptions } from './feedContext.ts';
import type { FeedSnapshot } from './feedPosts.ts';
import type { FeedPage } from './posts.ts';

/** The author a feed reads, in the service's lower-case form, or null for the global feed. */
export function feed_author(name: string | null | undefined): string | null {
  return name ? name.trim().toLowerCase() : null;
}

/** Node identifiers without blanks and repeats, in their first order. */
export function distinct(ids: readonly string[]): string[] {
  const out: string[] = [];
  for (const id of ids) if (id.trim() !== '' && !out.includes(id)) out.push(id);
  return out;
}

export function list_feed_page(gateway: FeedStateGateway, author: string | null, ids: readonly string[], cursor: string | null, size: number): Promise<FeedPage> {
  return author === null ? gateway.listFeedPage(ids, cursor, size) : gateway.listAuthorFeedPage(author, ids, cursor, size);
}

/** The options of an author feed opened from a feed with `parent` options. */
export function author_feed_options(
  parent: FeedStateOptions,
  author: string,
  nodeIds: readonly string[],
  nodes: readonly NodeRecord[],
  authorProfiles: AuthorProfileCache,
  onSnapshot?: (snapshot: FeedSnapshot) => void,
): FeedStateOptions {
  return {
    feedAuthor: feed_author(author),
    feedNodeIds: nodeIds,
    initialNodes: nodes,
    onSnapshot,
    authorProfiles,
    selectionStorage: null,
    cacheStorage: null,
    cacheOwnerId: null,
    scheduleCacheWrite: parent.scheduleCacheWrite,
    createId: parent.createId,
    createObjectUrl: parent.createObjectUrl,
    revokeObjectUrl: parent.revokeObjectUrl,
    now: parent.now,
  };
}
