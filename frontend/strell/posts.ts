// The feed's post records, their key, and the one set of rules that decides whether a post
// from a node or from the stored cache may enter the feed. Public nodes belong to other
// people, so what they send is checked as strictly as what the page wrote itself.
import { isRecord as is_object, type LooseRecord } from '../lib/looseRecord.ts';
import type { StorageSpace } from '../dovrin/records.ts';

export type AttachmentKind = 'audio' | 'gif' | 'image' | 'video';

export interface StrellAttachment {
  id: string;
  kind: AttachmentKind;
  mimeType: string;
  name: string;
  size: number;
  width?: number;
  height?: number;
}

export interface StrellQuote {
  id: string;
  nodeId: string;
  space: StorageSpace;
  author: string;
  body: string;
  createdAt: number;
  attachments: StrellAttachment[];
}

export interface StrellPost {
  id: string;
  author: string;
  body: string;
  createdAt: number;
  attachments: StrellAttachment[];
  quote?: StrellQuote;
  likeCount?: number;
  nodeId: string;
  space: StorageSpace;
}

export interface FeedPage {
  cursor: string | null;
  hasMore: boolean;
  posts: StrellPost[];
}

export interface SpaceFeedState {
  postCount: number;
  stateHash: string | null;
}

export interface NodeFeedState {
  nodeId: string;
  spaces: { private: SpaceFeedState; public: SpaceFeedState };
}

export const ID_LIMIT = 200;
export const AUTHOR_LIMIT = 200;
export const BODY_LIMIT = 5_000;
export const NAME_LIMIT = 240;
export const MIME_LIMIT = 200;
export const DIMENSION_LIMIT = 100_000;
/** What a post can carry: images, gifs and videos together, and audio files. */
export const MEDIA_PER_POST = 4;
export const AUDIO_PER_POST = 5;

const KINDS: readonly string[] = ['audio', 'gif', 'image', 'video'];

const UUID_FORMS = [
  /^[0-9a-f]{32}$/i,
  /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i,
  /^\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}$/i,
  /^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i,
];

/** An identifier in one of the UUID forms the service's like commands accept. */
export function is_uuid_text(text: string): boolean {
  return UUID_FORMS.some((form) => form.test(text));
}

export function post_key(post: { space: string; nodeId: string; id: string }): string {
  return `${post.space}:${post.nodeId}:${post.id}`;
}

export function zero_feed_state(nodeId: string): NodeFeedState {
  return { nodeId, spaces: { private: { postCount: 0, stateHash: null }, public: { postCount: 0, stateHash: null } } };
}

export { is_object };

/** Cuts to at most `limit` UTF-16 units without leaving half of a surrogate pair behind. */
export function cut_text(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let end = limit;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

function bounded_text(value: unknown, limit: number): value is string {
  return typeof value === 'string' && value.length >= 1 && value.length <= limit;
}

export function is_space(value: unknown): value is StorageSpace {
  return value === 'private' || value === 'public';
}

export function safe_count(value: unknown): number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0 ? value : 0;
}

/** Both dimensions, rounded, when both are finite and within 1..100,000; otherwise none. */
export function checked_dimensions(width: unknown, height: unknown): { width: number; height: number } | null {
  if (typeof width !== 'number' || typeof height !== 'number') return null;
  if (!Number.isFinite(width) || !Number.isFinite(height)) return null;
  const w = Math.round(width);
  const h = Math.round(height);
  if (w < 1 || h < 1 || w > DIMENSION_LIMIT || h > DIMENSION_LIMIT) return null;
  return { width: w, height: h };
}

export function checked_attachment(value: unknown): StrellAttachment | null {
  if (!is_object(value)) return null;
  const { id, kind, mimeType, name, size } = value;
  if (!bounded_text(id, ID_LIMIT)) return null;
  if (typeof kind !== 'string' || !KINDS.includes(kind)) return null;
  if (!bounded_text(mimeType, MIME_LIMIT)) return null;
  if (typeof name !== 'string') return null;
  if (typeof size !== 'number' || !Number.isFinite(size) || size < 0) return null;
  const out: StrellAttachment = { id, kind: kind as AttachmentKind, mimeType, name: cut_text(name, NAME_LIMIT), size };
  const dims = checked_dimensions(value.width, value.height);
  if (dims) {
    out.width = dims.width;
    out.height = dims.height;
  }
  return out;
}

/** Valid attachments in order, at most the media and audio files one post can carry. */
export function checked_attachments(list: readonly unknown[]): StrellAttachment[] {
  const out: StrellAttachment[] = [];
  let media = 0;
  let audio = 0;
  for (const entry of list) {
    const attachment = checked_attachment(entry);
    if (!attachment) continue;
    if (attachment.kind === 'audio') {
      if (audio >= AUDIO_PER_POST) continue;
      audio += 1;
    } else {
      if (media >= MEDIA_PER_POST) continue;
      media += 1;
    }
    out.push(attachment);
  }
  return out;
}

interface PostCore {
  id: string;
  nodeId: string;
  space: StorageSpace;
  author: string;
  body: string;
  createdAt: number;
  attachments: StrellAttachment[];
}

function checked_core(value: LooseRecord): PostCore | null {
  const { id, nodeId, space, createdAt, body, author, attachments } = value;
  if (!bounded_text(id, ID_LIMIT) || !bounded_text(nodeId, ID_LIMIT) || !is_space(space)) return null;
  if (typeof createdAt !== 'number' || !Number.isFinite(createdAt)) return null;
  if (typeof body !== 'string' || typeof author !== 'string' || !Array.isArray(attachments)) return null;
  return {
    id,
    nodeId,
    space,
    author: cut_text(author, AUTHOR_LIMIT),
    body: cut_text(body, BODY_LIMIT),
    createdAt: Math.max(0, createdAt),
    attachments: checked_attachments(attachments),
  };
}

export function checked_quote(value: unknown): StrellQuote | null {
  return is_object(value) ? checked_core(value) : null;
}

/**
 * A post as the feed may hold it, or null. A quote that fails the rules is left off and the
 * post kept; `likeCount` stays only as a safe non-negative integer.
 */
export function checked_post(value: unknown): StrellPost | null {
  if (!is_object(value)) return null;
  const core = checked_core(value);
  if (!core) return null;
  const post: StrellPost = { ...core };
  if (value.quote !== undefined && value.quote !== null) {
    const quote = checked_quote(value.quote);
    if (quote) post.quote = quote;
  }
  if (typeof value.likeCount === 'number' && Number.isSafeInteger(value.likeCount) && value.likeCount >= 0) {
    post.likeCount = value.likeCount;
  }
  return post;
}

/** A post a node sent, stamped with the node and space it was read from. */
export function checked_node_post(value: unknown, nodeId: string, space: StorageSpace): StrellPost | null {
  if (!is_object(value)) return null;
  return checked_post({ ...value, nodeId, space });
}
