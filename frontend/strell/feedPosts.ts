// Feed posts as the views see them, and how fetched posts join the shown ones without
// giving unchanged posts and attachments new identities.
import type { NodeRecord, PublicStorageFigures } from '../dovrin/records.ts';
import {
  post_key,
  safe_count,
  type NodeFeedState,
  type StrellAttachment,
  type StrellPost,
  type StrellQuote,
} from './posts.ts';
import type { UploadProgress } from './publish/createPost.ts';
import type { DraftAttachment } from './publish/draftFiles.ts';

export interface FeedAttachment extends StrellAttachment {
  loadState: 'idle' | 'ready';
  url?: string;
  objectUrl?: boolean;
}

export interface FeedPost extends Omit<StrellPost, 'attachments' | 'likeCount'> {
  attachments: FeedAttachment[];
  liked: boolean;
  likeCount: number;
  likePending: boolean;
}

export interface FeedSnapshot {
  posts: readonly FeedPost[];
  hasMore: boolean;
  isLoading: boolean;
  isRefreshing: boolean;
  isLoadingMore: boolean;
  nodes: readonly NodeRecord[];
  publicStorage: PublicStorageFigures | null;
  storageError: string | null;
  selectedNodeId: string;
  draft: string;
  draftAttachments: readonly DraftAttachment[];
  /** The quote of a publish that failed after the area was left, given back with its draft. */
  draftQuote: StrellQuote | null;
  attachmentError: string | null;
  isPublishing: boolean;
  uploadProgress: UploadProgress | null;
}

export function initial_snapshot(selectedNodeId: string): FeedSnapshot {
  return {
    posts: [],
    hasMore: false,
    isLoading: false,
    isRefreshing: false,
    isLoadingMore: false,
    nodes: [],
    publicStorage: null,
    storageError: null,
    selectedNodeId,
    draft: '',
    draftAttachments: [],
    draftQuote: null,
    attachmentError: null,
    isPublishing: false,
    uploadProgress: null,
  };
}

export const feed_post_key = (post: { space: string; nodeId: string; id: string }): string => post_key(post);

function idle_attachment(a: StrellAttachment): FeedAttachment {
  return { ...a, loadState: 'idle' };
}

export function new_feed_post(post: StrellPost, liked = false, likeCount = safe_count(post.likeCount)): FeedPost {
  const { likeCount: _count, attachments, ...rest } = post;
  return { ...rest, attachments: attachments.map(idle_attachment), liked, likeCount, likePending: false };
}

export function same_attachment(a: StrellAttachment, b: StrellAttachment): boolean {
  return (
    a.id === b.id &&
    a.kind === b.kind &&
    a.mimeType === b.mimeType &&
    a.name === b.name &&
    a.size === b.size &&
    a.width === b.width &&
    a.height === b.height
  );
}

function same_attachments(a: readonly StrellAttachment[], b: readonly StrellAttachment[]): boolean {
  return a.length === b.length && a.every((x, i) => same_attachment(x, b[i]!));
}

function same_quote(a: StrellQuote | undefined, b: StrellQuote | undefined): boolean {
  if (!a || !b) return a === b;
  return (
    a.id === b.id &&
    a.nodeId === b.nodeId &&
    a.space === b.space &&
    a.author === b.author &&
    a.body === b.body &&
    a.createdAt === b.createdAt &&
    same_attachments(a.attachments, b.attachments)
  );
}

/**
 * A fetched post against the one shown under its key: unchanged attachments keep their
 * objects and state, and an unchanged post is the shown object itself. `released` gets the
 * shown attachments that were changed or vanished.
 */
export function joined_post(fetched: StrellPost, shown: FeedPost | undefined, released: FeedAttachment[] = []): FeedPost {
  if (!shown) return new_feed_post(fetched);
  let allKept = fetched.attachments.length === shown.attachments.length;
  const attachments = fetched.attachments.map((a) => {
    const old = shown.attachments.find((s) => same_attachment(s, a));
    if (old) return old;
    allKept = false;
    return idle_attachment(a);
  });
  for (const old of shown.attachments) if (!attachments.includes(old)) released.push(old);
  if (
    allKept &&
    attachments.every((a, i) => a === shown.attachments[i]) &&
    fetched.body === shown.body &&
    fetched.author === shown.author &&
    fetched.createdAt === shown.createdAt &&
    same_quote(fetched.quote, shown.quote)
  ) {
    return shown;
  }
  const { likeCount: _count, attachments: _a, ...rest } = fetched;
  return { ...rest, attachments, liked: shown.liked, likeCount: shown.likeCount, likePending: shown.likePending };
}

/** One post per key (a later list replaces an earlier entry), newest first, ties in first order. */
export function merged_posts(...lists: ReadonlyArray<readonly FeedPost[]>): FeedPost[] {
  const byKey = new Map<string, FeedPost>();
  for (const list of lists) for (const post of list) byKey.set(feed_post_key(post), post);
  return [...byKey.values()]
    .map((post, index) => ({ post, index }))
    .sort((a, b) => b.post.createdAt - a.post.createdAt || a.index - b.index)
    .map(({ post }) => post);
}

function same_state(a: NodeFeedState | undefined, b: NodeFeedState | undefined): boolean {
  if (!a || !b) return false;
  for (const space of ['private', 'public'] as const) {
    const x = a.spaces[space];
    const y = b.spaces[space];
    if (x.postCount !== y.postCount || x.stateHash === null || y.stateHash === null || x.stateHash !== y.stateHash) return false;
  }
  return true;
}

/**
 * The nodes whose posts must be fetched again: every old and new node when forced; otherwise
 * the nodes no longer listed and the listed ones whose feed state is missing or moved.
 */
export function changed_nodes(
  force: boolean,
  oldIds: readonly string[],
  oldStates: readonly NodeFeedState[],
  newIds: readonly string[],
  newStates: readonly NodeFeedState[],
): Set<string> {
  if (force) return new Set([...oldIds, ...newIds]);
  const changed = new Set(oldIds.filter((id) => !newIds.includes(id)));
  const before = new Map(oldStates.map((s) => [s.nodeId, s]));
  const after = new Map(newStates.map((s) => [s.nodeId, s]));
  for (const id of newIds) if (!same_state(before.get(id), after.get(id))) changed.add(id);
  return changed;
}
