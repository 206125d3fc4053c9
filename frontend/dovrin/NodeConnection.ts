// The client's handle on one storage node: its access record, the route in use, ticket
// renewal, and which failed requests may be sent again on which routes.
import { NODE_REPLY_LIMIT, parseBoundedJson, readBodyText, ReplyTooLargeError } from '../lib/transport/boundedBody.ts';
import { NO_USABLE_ROUTES, route_origin, routes_from_access, type NodeAccess, type RouteCandidate } from './access.ts';
import {
  NodeRequestError,
  is_retryable_node_error,
  node_request,
  probe_node_status,
  type NodeRequestInit,
  type TimeLimitSpan,
} from './nodeRequest.ts';
import { patch_upload_chunk, upload_body, type NodeBody, type ProgressCallback } from './nodeUpload.ts';

/** What a connection needs of the node gateway. */
export interface AccessSource {
  accessNode(nodeId: string, options?: { forceRefresh?: boolean }): Promise<NodeAccess>;
}

export const TICKET_REFRESH_MARGIN_S = 30;
export const VALIDATION_WINDOW_MS = 30_000;
export const REUSE_WINDOW_MS = 5_400_000;
export const REQUEST_TIMEOUT_MS = 60_000;
export const JSON_TIMEOUT_MS = 15_000;
export const NO_REACHABLE_ROUTE = 'Dovrin no longer has a reachable route.';
export const INVALID_JSON = 'Dovrin returned an invalid JSON response.';

const STORAGE_MOVE_PATH = '/v1/storage/move/';

/** Requests that change nothing, and storage-move steps that the node applies once by key. */
export function is_replayable(path: string, method?: string): boolean {
  const verb = (method ?? 'GET').toUpperCase();
  if (verb === 'GET' || verb === 'HEAD') return true;
  return path.startsWith(STORAGE_MOVE_PATH) && (verb === 'POST' || verb === 'DELETE');
}

type Send = (origin: string, ticket: string) => Promise<Response>;

export class NodeConnection {
  readonly nodes: AccessSource;
  readonly nodeId: string;
  access: NodeAccess;
  origin: string;
  relay: boolean;
  lastSuccessfulAt: number;
  refreshPromise: Promise<void> | null = null;
  validatePromise: Promise<void> | null = null;

  constructor(nodes: AccessSource, nodeId: string, access: NodeAccess, origin: string, relay = false) {
    this.nodes = nodes;
    this.nodeId = nodeId;
    this.access = access;
    this.origin = origin;
    this.relay = relay;
    this.lastSuccessfulAt = Date.now();
  }

  /** A connection over the first route, in order, that answers a status probe. */
  static async open(nodes: AccessSource, nodeId: string, access?: NodeAccess): Promise<NodeConnection> {
    const record = access ?? (await nodes.accessNode(nodeId));
    const routes = routes_from_access(record);
    if (routes.length === 0) throw new Error(NO_USABLE_ROUTES);
    let last: unknown;
    for (const route of routes) {
      const origin = route_origin(route);
      try {
        await probe_node_status(origin, record.ticket);
        return new NodeConnection(nodes, nodeId, record, origin, route.kind === 'relay');
      } catch (failure) {
        last = failure;
      }
    }
    throw last;
  }

  isReusable(): boolean {
    return Date.now() - this.lastSuccessfulAt < REUSE_WINDOW_MS;
  }

  usesRelay(): boolean {
    return this.relay;
  }

  #succeeded<T>(value: T): T {
    this.lastSuccessfulAt = Date.now();
    return value;
  }

  #switchTo(route: RouteCandidate, origin: string): void {
    this.origin = origin;
    this.relay = route.kind === 'relay';
  }

  fetch(path: string, init: NodeRequestInit = {}, timeout = REQUEST_TIMEOUT_MS): Promise<Response> {
    return this.#read(path, init, timeout, 'head');
  }

  async #read(path: string, init: NodeRequestInit, timeout: number, span: TimeLimitSpan): Promise<Response> {
    await this.ensureFreshTicket();
    const replayable = is_replayable(path, init.method);
    const send: Send = (origin, ticket) => node_request(origin, ticket, path, init, timeout, span);
    try {
      return this.#succeeded(await send(this.origin, this.access.ticket));
    } catch (failure) {
      if (failure instanceof NodeRequestError && failure.status === 401) {
        if (!replayable) throw failure;
        await this.refreshTicket();
        try {
          return this.#succeeded(await send(this.origin, this.access.ticket));
        } catch (second) {
          if (is_retryable_node_error(second)) return this.#alternateRoutes(send, second, true);
          throw second;
        }
      }
      if (replayable && is_retryable_node_error(failure)) return this.#alternateRoutes(send, failure, true);
      throw failure;
    }
  }

  retryReadOnAlternateRoutes(
    path: string,
    init: NodeRequestInit,
    timeout: number,
    error: unknown,
    probeFirst = true,
  ): Promise<Response> {
    return this.#alternateRoutes((origin, ticket) => node_request(origin, ticket, path, init, timeout), error, probeFirst);
  }

  retryUploadOnAlternateRoutes(
    path: string,
    body: NodeBody,
    init: NodeRequestInit,
    onProgress: ProgressCallback | undefined,
    timeout: number,
    error: unknown,
  ): Promise<Response> {
    return this.#alternateRoutes(
      (origin, ticket) => upload_body(origin, ticket, path, body, init, onProgress, timeout),
      error,
      true,
    );
  }

  /**
   * Sends again on the other routes of a freshly loaded record, in order. A final failure
   * ends the search: the node refused the request itself, not the route.
   */
  async #alternateRoutes(send: Send, error: unknown, probeFirst: boolean): Promise<Response> {
    let access: NodeAccess;
    try {
      access = await this.nodes.accessNode(this.nodeId, { forceRefresh: true });
    } catch {
      throw error;
    }
    this.access = access;
    let last = error;
    for (const route of routes_from_access(access)) {
      const origin = route_origin(route);
      if (origin === this.origin) continue;
      try {
        if (probeFirst) await probe_node_status(origin, access.ticket);
        const response = await send(origin, access.ticket);
        this.#switchTo(route, origin);
        return this.#succeeded(response);
      } catch (failure) {
        if (!is_retryable_node_error(failure)) throw failure;
        last = failure;
      }
    }
    throw last;
  }

  /** The reply parsed as a JSON object or list; the time limit covers reading the body. */
  async json<T = unknown>(path: string, init: NodeRequestInit = {}, timeout = JSON_TIMEOUT_MS): Promise<T> {
    const response = await this.#read(path, init, timeout, 'body');
    let text: string;
    try {
      text = await readBodyText(response, NODE_REPLY_LIMIT);
    } catch (failure) {
      if (failure instanceof ReplyTooLargeError) throw new Error(INVALID_JSON);
      throw failure;
    }
    if (text.trim() === '') return {} as T;
    let value: unknown;
    try {
      value = parseBoundedJson(text);
    } catch {
      throw new Error(INVALID_JSON);
    }
    if (typeof value !== 'object' || value === null) throw new Error(INVALID_JSON);
    return value as T;
  }

  async blob(path: string, mimeType: string, timeout = REQUEST_TIMEOUT_MS): Promise<Blob> {
    const response = await this.fetch(path, {}, timeout);
    return new Blob([await response.arrayBuffer()], { type: mimeType });
  }

  /** An address carrying the ticket, for media elements that cannot send headers. */
  async streamUrl(path: string): Promise<string> {
    await this.validate();
    return `${this.origin}${path}?${new URLSearchParams({ access_token: this.access.ticket }).toString()}`;
  }

  uploadOnCurrentRoute(
    path: string,
    body: NodeBody,
    init: NodeRequestInit,
    onProgress: ProgressCallback | undefined,
    timeout: number,
  ): Promise<Response> {
    return upload_body(this.origin, this.access.ticket, path, body, init, onProgress, timeout).then((r) =>
      this.#succeeded(r),
    );
  }

  /** A whole body; unlike `fetch`, moves to other routes whatever its method. */
  async upload(
    path: string,
    body: NodeBody,
    init: NodeRequestInit = {},
    onProgress?: ProgressCallback,
    timeout = REQUEST_TIMEOUT_MS,
  ): Promise<Response> {
    await this.ensureFreshTicket();
    try {
      return await this.uploadOnCurrentRoute(path, body, init, onProgress, timeout);
    } catch (failure) {
      if (failure instanceof NodeRequestError && failure.status === 401) {
        await this.refreshTicket();
        try {
          return await this.uploadOnCurrentRoute(path, body, init, onProgress, timeout);
        } catch (second) {
          if (!is_retryable_node_error(second)) throw second;
          return this.retryUploadOnAlternateRoutes(path, body, init, onProgress, timeout, second);
        }
      }
      if (!is_retryable_node_error(failure)) throw failure;
      return this.retryUploadOnAlternateRoutes(path, body, init, onProgress, timeout, failure);
    }
  }

  /** One resumable-upload PATCH on the current route; the upload loop recovers from failures. */
  async patch(
    path: string,
    chunk: NodeBody,
    offset: number,
    onProgress?: ProgressCallback,
    reservationId?: string | null,
  ): Promise<number> {
    await this.ensureFreshTicket();
    const send = () => patch_upload_chunk(this.origin, this.access.ticket, path, chunk, offset, onProgress, reservationId);
    try {
      return this.#succeeded(await send());
    } catch (failure) {
      if (!(failure instanceof NodeRequestError && failure.status === 401)) throw failure;
      await this.refreshTicket();
      return this.#succeeded(await send());
    }
  }

  /** Tests the route before work that will not be repeated, unless it answered recently. */
  async validate(): Promise<void> {
    await this.ensureFreshTicket();
    if (Date.now() - this.lastSuccessfulAt < VALIDATION_WINDOW_MS) return;
    if (this.validatePromise) return this.validatePromise;
    const pending = this.#validate();
    this.validatePromise = pending;
    try {
      await pending;
    } finally {
      if (this.validatePromise === pending) this.validatePromise = null;
    }
  }

  async #validate(): Promise<void> {
    try {
      await probe_node_status(this.origin, this.access.ticket);
    } catch (first) {
      let failure = first;
      let passed = false;
      if (first instanceof NodeRequestError && first.status === 401) {
        await this.refreshTicket();
        try {
          await probe_node_status(this.origin, this.access.ticket);
          passed = true;
        } catch (second) {
          failure = second;
        }
      }
      if (!passed) {
        if (!is_retryable_node_error(failure)) throw failure;
        await this.retryReadOnAlternateRoutes('/v1/status', {}, 4000, failure, false).then((r) => r.arrayBuffer());
      }
    }
    this.lastSuccessfulAt = Date.now();
  }

  async ensureFreshTicket(): Promise<void> {
    if (this.access.expiresAt > Math.floor(Date.now() / 1000) + TICKET_REFRESH_MARGIN_S) return;
    await this.refreshTicket();
  }

  /** One forced access load shared by every caller that needs a new ticket now. */
  refreshTicket(): Promise<void> {
    if (this.refreshPromise) return this.refreshPromise;
    const pending = this.#refresh().finally(() => {
      if (this.refreshPromise === pending) this.refreshPromise = null;
    });
    this.refreshPromise = pending;
    return pending;
  }

  async #refresh(): Promise<void> {
    const access = await this.nodes.accessNode(this.nodeId, { forceRefresh: true });
    const routes = routes_from_access(access);
    const route = routes.find((r) => route_origin(r) === this.origin) ?? routes[0];
    if (!route) throw new Error(NO_REACHABLE_ROUTE);
    this.access = access;
    this.origin = route_origin(route);
    this.relay = route.kind === 'relay';
  }
}
