// One request to a storage node, the error of a node's refusal, and the status probe.
import { isRecord } from '../lib/looseRecord.ts';
import { NODE_REPLY_LIMIT, parseBoundedJson, readBodyText } from '../lib/transport/boundedBody.ts';

export class NodeRequestError extends Error {
  readonly status: number;

  constructor(status: number, message: string) {
    super(message);
    this.name = 'NodeRequestError';
    this.status = status;
  }
}

export type NodeHeaders = Record<string, string> | Headers;

export interface NodeRequestInit {
  method?: string;
  headers?: NodeHeaders;
  body?: BodyInit | null;
}

export const DEFAULT_NODE_TIMEOUT_MS = 60_000;
export const STATUS_PROBE_TIMEOUT_MS = 4_000;
/** A reply body that stops arriving for this long is given up. */
export const BODY_STALL_MS = 15_000;
export const BODY_STALLED = 'Dovrin stopped sending its reply.';

/**
 * How long the request's time limit runs: until the reply's head is in (the body then has
 * the stall limit only), or until the whole body has been read.
 */
export type TimeLimitSpan = 'head' | 'body';

export function request_failed_text(status: number): string {
  return `Dovrin request failed (${status}).`;
}

/** A node's own `error` text; a blank one says nothing and counts as none. */
export function node_error_text(body: unknown, status: number): string {
  const text = isRecord(body) ? body.error : undefined;
  if (typeof text === 'string' && text.trim() !== '') return text;
  return request_failed_text(status);
}

export function parse_json_or_null(text: string): unknown {
  try {
    return parseBoundedJson(text);
  } catch {
    return null;
  }
}

export function is_retryable_node_error(failure: unknown): boolean {
  return !(failure instanceof NodeRequestError) || failure.status >= 500;
}

export function headers_with_ticket(given: NodeHeaders | undefined, ticket: string): Headers {
  const headers = new Headers(given);
  headers.set('authorization', `Bearer ${ticket}`);
  return headers;
}

export function public_reservation_header(reservationId?: string | null): Record<string, string> {
  return reservationId ? { 'x-tessavine-public-reservation': reservationId } : {};
}

export function sleep_ms(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * The reply with a body that fails instead of waiting for ever: after `BODY_STALL_MS`
 * without a byte, or when a request timer still running aborts it. `finish` stops that
 * timer once the body is read, failed or cancelled.
 */
// A reply of these statuses has no body to wait for, and Chromium's Response constructor
// refuses to give it one (its fetch still hands out an empty stream).
const NULL_BODY_STATUSES: ReadonlySet<number> = new Set([101, 103, 204, 205, 304]);

function guarded_reply(response: Response, controller: AbortController, finish: () => void): Response {
  const source = response.body;
  if (!source || NULL_BODY_STATUSES.has(response.status)) {
    finish();
    return response;
  }
  const reader = source.getReader();
  const signal = controller.signal;
  const stream = new ReadableStream<Uint8Array>({
    async pull(sink) {
      let idle: ReturnType<typeof setTimeout> | undefined;
      let onAbort = () => {};
      // The platform does not always end a pending read on abort: settle it here either way.
      const interrupted = new Promise<never>((_, reject) => {
        idle = setTimeout(() => {
          reject(new Error(BODY_STALLED));
          controller.abort();
        }, BODY_STALL_MS);
        onAbort = () => reject(signal.reason);
        if (signal.aborted) onAbort();
        else signal.addEventListener('abort', onAbort, { once: true });
      });
      try {
        const { done, value } = await Promise.race([reader.read(), interrupted]);
        if (done) {
          finish();
          sink.close();
        } else {
          sink.enqueue(value);
        }
      } catch (failure) {
        finish();
        sink.error(failure);
        reader.cancel(failure).catch(() => undefined);
      } finally {
        clearTimeout(idle);
        signal.removeEventListener('abort', onAbort);
      }
    },
    cancel(reason) {
      finish();
      return reader.cancel(reason);
    },
  });
  return new Response(stream, { status: response.status, statusText: response.statusText, headers: response.headers });
}

/**
 * Sends to origin + path with the ticket as bearer credential (replacing any caller's
 * "authorization"), never from the page's cache. Answers a 2xx reply with its body unread;
 * any other status fails with `NodeRequestError`.
 */
export async function node_request(
  origin: string,
  ticket: string,
  path: string,
  init: NodeRequestInit = {},
  timeout: number = DEFAULT_NODE_TIMEOUT_MS,
  span: TimeLimitSpan = 'head',
): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeout);
  const stop = () => clearTimeout(timer);
  let response: Response;
  try {
    response = await fetch(origin + path, {
      method: init.method,
      body: init.body,
      headers: headers_with_ticket(init.headers, ticket),
      cache: 'no-store',
      signal: controller.signal,
    });
  } catch (failure) {
    stop();
    throw failure;
  }
  if (response.status < 200 || response.status > 299) {
    let body: unknown = null;
    try {
      body = parse_json_or_null(await readBodyText(response, NODE_REPLY_LIMIT));
    } catch {
      body = null;
    } finally {
      stop();
    }
    throw new NodeRequestError(response.status, node_error_text(body, response.status));
  }
  if (span === 'head') stop();
  return guarded_reply(response, controller, stop);
}

/** Succeeds when the node answers its status path; the reply is read and dropped. */
export async function probe_node_status(origin: string, ticket: string): Promise<void> {
  const response = await node_request(origin, ticket, '/v1/status', {}, STATUS_PROBE_TIMEOUT_MS, 'body');
  await response.arrayBuffer();
}
