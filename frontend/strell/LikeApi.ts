// Likes live at the service, not on the nodes: the desktop form goes through the shell's
// like commands, the browser form through the service's like paths.
import { invoke_command } from '../lib/transport/desktop.ts';
import { fetch_json, jsonRequest, type RequestOptions } from '../lib/transport/browser.ts';
import { isDesktopShell } from '../lib/transport/shell.ts';
import type { StorageSpace } from '../dovrin/records.ts';
import { is_object, is_uuid_text, safe_count } from './posts.ts';

export const LIKES_UNAVAILABLE = 'Strell likes are unavailable.';
export const LIKE_TIMEOUT_MS = 8_000;

export interface LikeTarget {
  id: string;
  nodeId: string;
  space: StorageSpace;
}

export interface LikeState {
  id: string;
  liked: boolean;
  likeCount: number;
  nodeId: string;
  space: string;
}

export interface LikeApi {
  listLikeStates(posts: readonly LikeTarget[]): Promise<LikeState[]>;
  setLike(post: LikeTarget, liked: boolean): Promise<LikeAnswer | null>;
}

/** One like state of the service's reply; an entry that is no object is skipped. */
export function like_state(value: unknown): LikeState | null {
  if (!is_object(value)) return null;
  return {
    id: typeof value.postId === 'string' ? value.postId : '',
    liked: value.liked === true,
    likeCount: safe_count(value.likeCount),
    nodeId: typeof value.nodeId === 'string' ? value.nodeId : '',
    space: typeof value.space === 'string' ? value.space : '',
  };
}

export function like_states(reply: unknown): LikeState[] {
  const list = is_object(reply) && Array.isArray(reply.likes) ? reply.likes : [];
  return list.map(like_state).filter((s): s is LikeState => s !== null);
}

/** What the service confirmed after a like change; a member it did not send stays null. */
export interface LikeAnswer {
  liked: boolean | null;
  likeCount: number | null;
}

export function confirmed_like(reply: unknown): LikeAnswer | null {
  if (!is_object(reply)) return null;
  return {
    liked: typeof reply.liked === 'boolean' ? reply.liked : null,
    likeCount: reply.likeCount === undefined ? null : safe_count(reply.likeCount),
  };
}

/**
 * The posts a like query can carry. The service refuses a whole query for one identifier
 * that is no UUID, and a public node may hold posts under any identifier: those are left
 * out (their like state stays as shown) instead of costing every other post its answer.
 */
export function queryable(posts: readonly LikeTarget[]): LikeTarget[] {
  return posts.filter((p) => is_uuid_text(p.id) && is_uuid_text(p.nodeId));
}

const query_body = (posts: readonly LikeTarget[]) => ({
  posts: posts.map((p) => ({ nodeId: p.nodeId, postId: p.id, space: p.space })),
});

const change_body = (post: LikeTarget, liked: boolean) => ({ liked, nodeId: post.nodeId, postId: post.id, space: post.space });

export type CommandInvoker = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;
export type JsonSender = <T = unknown>(
  path: string,
  init: RequestOptions,
  fallback: string,
  timeoutMs?: number,
) => Promise<T>;

export class DesktopLikeApi implements LikeApi {
  readonly #invoke: CommandInvoker;

  constructor(invoke: CommandInvoker = invoke_command) {
    this.#invoke = invoke;
  }

  async listLikeStates(posts: readonly LikeTarget[]): Promise<LikeState[]> {
    const asked = queryable(posts);
    if (asked.length === 0) return [];
    return like_states(await this.#invoke('strell_like_states', query_body(asked)));
  }

  async setLike(post: LikeTarget, liked: boolean): Promise<LikeAnswer | null> {
    return confirmed_like(await this.#invoke('strell_set_like', change_body(post, liked)));
  }
}

export class BrowserLikeApi implements LikeApi {
  readonly #send: JsonSender;

  constructor(send: JsonSender = fetch_json) {
    this.#send = send;
  }

  async listLikeStates(posts: readonly LikeTarget[]): Promise<LikeState[]> {
    const asked = queryable(posts);
    if (asked.length === 0) return [];
    const init = jsonRequest('POST', query_body(asked));
    return like_states(await this.#send('/api/strell/likes/query', init, LIKES_UNAVAILABLE, LIKE_TIMEOUT_MS));
  }

  async setLike(post: LikeTarget, liked: boolean): Promise<LikeAnswer | null> {
    const init = jsonRequest('PUT', change_body(post, liked));
    return confirmed_like(await this.#send('/api/strell/likes', init, LIKES_UNAVAILABLE, LIKE_TIMEOUT_MS));
  }
}

export function create_like_api(desktop: boolean = isDesktopShell()): LikeApi {
  return desktop ? new DesktopLikeApi() : new BrowserLikeApi();
}
