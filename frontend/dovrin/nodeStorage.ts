// Usage, item lists, deletions and clearing, sent straight to a node over the routes of an
// access record, one route after another. Replies are checked strictly and never repaired.
import { isRecord } from '../lib/looseRecord.ts';
import { NODE_REPLY_LIMIT, readBodyText } from '../lib/transport/boundedBody.ts';
import { route_origin, routes_from_access, type NodeAccess, type RouteCandidate } from './access.ts';
import { NodeRequestError, headers_with_ticket, node_error_text, parse_json_or_null, type NodeRequestInit } from './nodeRequest.ts';
import type {
  NodeUsage,
  SpaceUsage,
  StorageClearResult,
  StorageItem,
  StorageItemKind,
  StorageSpace,
} from './records.ts';

export const READ_ATTEMPT_MS = 2_000;
export const OTHER_ATTEMPT_MS = 6_000;
export const CLEAR_ATTEMPT_MS = 30_000;
export const USAGE_BUDGET_MS = 4_000;

export const UNREACHABLE = 'Dovrin storage could not be reached. ';
export const UNREACHABLE_HINT = 'Dovrin storage could not be reached. Keep the host online and use the same network.';
export const NOT_CLEARED = 'Dovrin storage could not be cleared. ';
export const NOT_CLEARED_HINT = 'Dovrin storage could not be cleared. Keep the host online and use the same network.';
export const INVALID_USAGE = 'Dovrin returned invalid storage usage.';
export const INVALID_ITEMS = 'Dovrin returned invalid storage items.';
export const INVALID_DELETION = 'Dovrin returned an invalid deletion result.';
export const INVALID_CLEAR = 'Dovrin returned an invalid storage result.';

const ITEM_KINDS: ReadonlySet<string> = new Set<StorageItemKind>(['file', 'strell-post', 'pelta-envelope', 'sarnet-message']);


const is_count = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

export function node_reply_error_text(body: unknown, status: number): string {
  return node_error_text(body, status);
}

export function is_space_usage(value: unknown): value is SpaceUsage {
  return isRecord(value) && is_count(value.quotaBytes) && is_count(value.usedBytes);
}

/**
 * A space may hold more than its quota: a smaller split or an over-full host leaves it so,
 * and refusing that state would stop its usage from ever refreshing.
 */
export function is_node_usage(value: unknown): value is NodeUsage {
  if (!isRecord(value) || !is_count(value.usedBytes) || !isRecord(value.spaces)) return false;
  const { private: priv, public: pub } = value.spaces;
  if (!is_space_usage(priv) || !is_space_usage(pub)) return false;
  return priv.usedBytes + pub.usedBytes === value.usedBytes;
}

export function is_storage_item_kind(value: unknown): value is StorageItemKind {
  return typeof value === 'string' && ITEM_KINDS.has(value);
}

function is_storage_item(value: unknown): boolean {
  if (!isRecord(value)) return false;
  const texts = ['id', 'storageKey', 'name', 'owner'].every((key) => typeof value[key] === 'string');
  const finite = ['sizeBytes', 'createdAt'].every((key) => typeof value[key] === 'number' && Number.isFinite(value[key]));
  return (
    texts &&
    finite &&
    is_storage_item_kind(value.kind) &&
    typeof value.completed === 'boolean' &&
    typeof value.deletable === 'boolean'
  );
}

export function is_storage_items_reply(value: unknown): value is { items: unknown[] } {
  return isRecord(value) && Array.isArray(value.items) && value.items.every(is_storage_item);
}

export function is_clear_result(value: unknown): value is StorageClearResult {
  return isRecord(value) && is_count(value.deletedBytes) && is_count(value.deletedPosts) && is_count(value.deletedUploads);
}

export function is_ok_result(value: unknown): boolean {
  return isRecord(value) && value.ok === true;
}

function is_read(options: NodeRequestInit): boolean {
  return options.method === undefined || options.method === 'GET' || options.method === 'HEAD';
}

/** One request on one route; the timer covers the reply body too. */
export async function request_on_route(
  access: NodeAccess,
  route: RouteCandidate,
  path: string,
  options: NodeRequestInit = {},
  timeout: number = OTHER_ATTEMPT_MS,
): Promise<unknown> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeout);
  try {
    const response = await fetch(route_origin(route) + path, {
      ...options,
      cache: 'no-store',
      headers: headers_with_ticket(options.headers, access.ticket),
      signal: controller.signal,
    });
    const body = parse_json_or_null(await readBodyText(response, NODE_REPLY_LIMIT).catch(() => ''));
    if (response.status < 200 || response.status > 299) {
      throw new NodeRequestError(response.status, node_reply_error_text(body, response.status));
    }
    return body;
  } finally {
    clearTimeout(timer);
  }
}

/** What follows the sentence: the error's message as it is, or the failure written out. */
function failure_reason(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export async function request_over_routes(
  access: NodeAccess,
  path: string,
  options: NodeRequestInit = {},
  budget?: number,
): Promise<unknown> {
  const read = is_read(options);
  const deadline = budget === undefined ? undefined : Date.now() + budget;
  let last: { failure: unknown } | undefined;
  for (const route of routes_from_access(access)) {
    let timeout = read && route.kind !== 'relay' ? READ_ATTEMPT_MS : OTHER_ATTEMPT_MS;
    if (deadline !== undefined) {
      const left = deadline - Date.now();
      if (left <= 0) break;
      timeout = Math.min(timeout, left);
    }
    try {
      return await request_on_route(access, route, path, options, timeout);
    } catch (failure) {
      last = { failure };
    }
  }
  if (!last) throw new Error(UNREACHABLE_HINT);
  throw new Error(UNREACHABLE + failure_reason(last.failure));
}

export async function clear_over_routes(access: NodeAccess, path: string): Promise<StorageClearResult> {
  let last: { failure: unknown } | undefined;
  for (const route of routes_from_access(access)) {
    try {
      const body = await request_on_route(access, route, path, { method: 'DELETE' }, CLEAR_ATTEMPT_MS);
      if (!is_clear_result(body)) throw new Error(INVALID_CLEAR);
      return body;
    } catch (failure) {
      last = { failure };
    }
  }
  if (!last) throw new Error(NOT_CLEARED_HINT);
  throw new Error(NOT_CLEARED + failure_reason(last.failure));
}

export async function read_node_usage(access: NodeAccess): Promise<NodeUsage> {
  const reply = await request_over_routes(access, '/v1/status', {}, USAGE_BUDGET_MS);
  if (!is_node_usage(reply)) throw new Error(INVALID_USAGE);
  return reply;
}

export async function list_storage_items(access: NodeAccess, space: StorageSpace): Promise<StorageItem[]> {
  const reply = await request_over_routes(access, `/v1/storage/items/${space}`);
  if (!is_storage_items_reply(reply)) throw new Error(INVALID_ITEMS);
  return reply.items.map((raw) => {
    const item = raw as Record<string, unknown>;
    return {
      ...(item as unknown as StorageItem),
      mimeType: typeof item.mimeType === 'string' ? item.mimeType : null,
      preview: typeof item.preview === 'string' ? item.preview : null,
      nodeId: access.node.id,
      nodeName: access.node.deviceName,
      space,
    };
  });
}

export async function delete_storage_item(
  access: NodeAccess,
  space: StorageSpace,
  kind: string,
  storageKey: string,
): Promise<void> {
  const path = `/v1/storage/items/${space}/${encodeURIComponent(kind)}/${encodeURIComponent(storageKey)}`;
  const reply = await request_over_routes(access, path, { method: 'DELETE' });
  if (!is_ok_result(reply)) throw new Error(INVALID_DELETION);
}

export function clear_node_storage(access: NodeAccess): Promise<StorageClearResult> {
  return clear_over_routes(access, '/v1/storage');
}

export function clear_private_storage(access: NodeAccess): Promise<StorageClearResult> {
  return clear_over_routes(access, '/v1/spaces/private/storage');
}
