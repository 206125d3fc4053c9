// Bodies sent to a node: the resumable-upload PATCH, whole-body uploads with progress, and
// the desktop's native route for storage-move bodies.
import { in_desktop_shell } from './access.ts';
import { base64_of_bytes } from './encoding.ts';
import {
  NodeRequestError,
  headers_with_ticket,
  node_error_text,
  node_request,
  parse_json_or_null,
  public_reservation_header,
  request_failed_text,
  type NodeRequestInit,
} from './nodeRequest.ts';
import { invoke_command } from '../lib/transport/desktop.ts';

export type NodeBody = Blob | Uint8Array<ArrayBuffer>;

export const TUS_VERSION = '1.0.0';
export const PATCH_TIMEOUT_MS = 120_000;
export const PATCH_STALL_MS = 15_000;
/** Once the whole slice is out, the node's answer is due at once; waiting longer only delays recovery. */
export const PATCH_ANSWER_MS = 1_000;

export const UPLOAD_STALLED = 'Dovrin stopped responding during upload. Reconnecting…';
export const UPLOAD_INTERRUPTED = 'Dovrin upload connection was interrupted.';
export const UPLOAD_ABORTED = 'Dovrin upload connection was aborted.';
export const UPLOAD_TIMED_OUT = 'Dovrin upload timed out.';
export const UPLOAD_NOT_STARTED = 'Dovrin upload could not be started.';

export type ProgressCallback = (bytes: number) => void;

function body_size(body: NodeBody): number {
  return body instanceof Blob ? body.size : body.byteLength;
}

async function body_bytes(body: NodeBody): Promise<Uint8Array> {
  return body instanceof Blob ? new Uint8Array(await body.arrayBuffer()) : body;
}

/** The node's upload offset header; absent reads as 0, anything but digits as no number. */
export function offset_header(value: string | null): number {
  if (value === null) return 0;
  const text = value.trim();
  return /^[0-9]+$/.test(text) ? Number(text) : Number.NaN;
}

export function reply_error_text(request: Pick<XMLHttpRequest, 'responseText' | 'status'>): string {
  return node_error_text(parse_json_or_null(request.responseText), request.status);
}

export function response_headers_from_reply(request: Pick<XMLHttpRequest, 'getAllResponseHeaders'>): [string, string][] {
  const headers: [string, string][] = [];
  for (const line of request.getAllResponseHeaders().trim().split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    headers.push([line.slice(0, colon).trim(), line.slice(colon + 1).trim()]);
  }
  return headers;
}

function patch_headers(chunk: NodeBody, offset: number, reservationId?: string | null): Record<string, string> {
  return {
    'content-type': 'application/offset+octet-stream',
    'tus-resumable': TUS_VERSION,
    'upload-offset': String(offset),
    'x-tessavine-chunk-length': String(body_size(chunk)),
    ...public_reservation_header(reservationId),
  };
}

/** One PATCH of a resumable upload; answers the node's new offset. */
export async function patch_upload_chunk(
  origin: string,
  ticket: string,
  path: string,
  chunk: NodeBody,
  offset: number,
  onProgress?: ProgressCallback,
  reservationId?: string | null,
): Promise<number> {
  if (in_desktop_shell() && typeof XMLHttpRequest !== 'undefined') {
    return patch_chunk_with_progress(origin, ticket, path, chunk, offset, onProgress, reservationId);
  }
  const response = await node_request(
    origin,
    ticket,
    path,
    { method: 'PATCH', body: chunk, headers: patch_headers(chunk, offset, reservationId) },
    PATCH_TIMEOUT_MS,
  );
  const next = offset_header(response.headers.get('upload-offset'));
  await response.arrayBuffer();
  return next;
}

/** Settles once; a failure also stops the timer and the request. */
function settle_once<T>(request: XMLHttpRequest, resolve: (value: T) => void, reject: (failure: unknown) => void) {
  let settled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    get settled() {
      return settled;
    },
    arm(ms: number, failure: () => unknown) {
      clearTimeout(timer);
      timer = setTimeout(() => this.fail(failure()), ms);
    },
    succeed(value: T) {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(value);
    },
    fail(failure: unknown) {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      reject(failure);
      try {
        request.abort();
      } catch {
        // Already finished.
      }
    },
  };
}

export function patch_chunk_with_progress(
  origin: string,
  ticket: string,
  path: string,
  chunk: NodeBody,
  offset: number,
  onProgress?: ProgressCallback,
  reservationId?: string | null,
): Promise<number> {
  return new Promise<number>((resolve, reject) => {
    const request = new XMLHttpRequest();
    const outcome = settle_once<number>(request, resolve, reject);
    const length = body_size(chunk);
    const stalled = () => new Error(UPLOAD_STALLED);
    try {
      request.open('PATCH', origin + path, true);
      request.setRequestHeader('authorization', `Bearer ${ticket}`);
      for (const [name, value] of Object.entries(patch_headers(chunk, offset, reservationId))) {
        request.setRequestHeader(name, value);
      }
      request.upload.onprogress = (event) => {
        if (outcome.settled) return;
        outcome.arm(event.loaded >= length ? PATCH_ANSWER_MS : PATCH_STALL_MS, stalled);
        onProgress?.(offset + Math.min(length, event.loaded));
      };
      request.onload = () => {
        if (request.status >= 200 && request.status <= 299) {
          outcome.succeed(offset_header(request.getResponseHeader('upload-offset')));
        } else {
          outcome.fail(new NodeRequestError(request.status, reply_error_text(request)));
        }
      };
      request.onerror = () => outcome.fail(new Error(UPLOAD_INTERRUPTED));
      request.onabort = () => outcome.fail(new Error(UPLOAD_ABORTED));
      outcome.arm(PATCH_STALL_MS, stalled);
      request.send(chunk);
    } catch (failure) {
      outcome.fail(failure instanceof Error && failure.message ? failure : new Error(UPLOAD_NOT_STARTED));
    }
  });
}

/** A whole-body upload with the platform's progress events. */
export function upload_body_with_progress(
  origin: string,
  ticket: string,
  path: string,
  body: NodeBody,
  init: NodeRequestInit,
  onProgress: ProgressCallback | undefined,
  timeout: number,
): Promise<Response> {
  return new Promise<Response>((resolve, reject) => {
    const request = new XMLHttpRequest();
    const outcome = settle_once<Response>(request, resolve, reject);
    const length = body_size(body);
    try {
      request.open(init.method ?? 'PUT', origin + path, true);
      headers_with_ticket(init.headers, ticket).forEach((value, name) => request.setRequestHeader(name, value));
      request.upload.onprogress = (event) => {
        if (!outcome.settled) onProgress?.(Math.min(length, event.loaded));
      };
      request.onload = () => {
        if (request.status < 200 || request.status > 299) {
          outcome.fail(new NodeRequestError(request.status, reply_error_text(request)));
          return;
        }
        onProgress?.(length);
        let headers: Headers;
        try {
          headers = new Headers(response_headers_from_reply(request));
        } catch {
          headers = new Headers();
        }
        const text = request.responseText;
        const nullBody = request.status === 204 || request.status === 205;
        outcome.succeed(
          new Response(text === '' || nullBody ? null : text, {
            status: request.status,
            statusText: request.statusText,
            headers,
          }),
        );
      };
      request.onerror = () => outcome.fail(new Error(UPLOAD_INTERRUPTED));
      request.onabort = () => outcome.fail(new Error(UPLOAD_ABORTED));
      outcome.arm(timeout, () => new Error(UPLOAD_TIMED_OUT));
      request.send(body);
    } catch (failure) {
      outcome.fail(failure instanceof Error && failure.message ? failure : new Error(UPLOAD_NOT_STARTED));
    }
  });
}

export const STORAGE_MOVE_PREFIX = '/v1/storage/move/';
export const AUTHENTICATION_REQUIRED = 'Authentication is required.';
const CONTENT_TYPE_LIMIT = 256;

// The sentences with which the native upload command refuses its input. Any other rejection
// comes from the channel between page and shell, and the page then sends the body itself.
const NATIVE_UPLOAD_REFUSALS = new Set([
  AUTHENTICATION_REQUIRED,
  'The Dovrin access ticket is invalid.',
  'Dovrin storage move upload metadata is invalid.',
  'Dovrin storage move content type is invalid.',
  'The Dovrin route is invalid.',
  'Dovrin storage move payload is invalid.',
  'Dovrin storage move payload length is invalid.',
]);

function is_native_refusal(failure: unknown): failure is string {
  if (typeof failure !== 'string') return false;
  return (
    NATIVE_UPLOAD_REFUSALS.has(failure) ||
    failure.startsWith('invalid args `') ||
    failure.startsWith('command dovrin_storage_move_upload missing required key')
  );
}

function header_of(headers: NodeRequestInit['headers'], name: string): string | null {
  return new Headers(headers).get(name);
}

/**
 * Whether the native command can take this body. It refuses empty bodies, paths that need
 * percent escapes and content types it cannot carry; asking it anyway would push the whole
 * body across the channel as base64 only to send it again from the page.
 */
export function suits_native_route(path: string, body: NodeBody, init: NodeRequestInit): boolean {
  if (body_size(body) === 0 || path.includes('%')) return false;
  const contentType = header_of(init.headers, 'content-type');
  if (contentType === null) return true;
  const bytes = new TextEncoder().encode(contentType).length;
  return bytes > 0 && bytes <= CONTENT_TYPE_LIMIT;
}

interface NativeUploadAnswer {
  ok: boolean;
  status: unknown;
  error: string | null;
}

export async function upload_storage_move_natively(
  origin: string,
  ticket: string,
  path: string,
  body: NodeBody,
  init: NodeRequestInit,
  onProgress?: ProgressCallback,
): Promise<Response> {
  const size = body_size(body);
  const answer = await invoke_command<NativeUploadAnswer>('dovrin_storage_move_upload', {
    input: {
      bodyBase64: base64_of_bytes(await body_bytes(body)),
      chunkLength: size,
      contentType: header_of(init.headers, 'content-type') ?? 'application/octet-stream',
      origin,
      path,
      storageMetadata: header_of(init.headers, 'x-quorlen-storage-metadata') ?? '',
      storageMove: header_of(init.headers, 'x-quorlen-storage-move') ?? '',
      ticket,
    },
  });
  if (!answer.ok) {
    const status = Number.isInteger(answer.status) ? (answer.status as number) : 500;
    throw new NodeRequestError(status, answer.error ?? request_failed_text(status));
  }
  onProgress?.(size);
  const status = Number.isInteger(answer.status) && (answer.status as number) >= 200 ? (answer.status as number) : 200;
  return new Response(null, { status: status > 599 ? 200 : status });
}

async function upload_through_fetch(
  origin: string,
  ticket: string,
  path: string,
  body: NodeBody,
  init: NodeRequestInit,
  onProgress: ProgressCallback | undefined,
  timeout: number,
): Promise<Response> {
  const response = await node_request(origin, ticket, path, { ...init, method: init.method ?? 'PUT', body }, timeout);
  onProgress?.(body_size(body));
  return response;
}

/** Sends a whole body (PUT unless init names a method) and answers the node's reply. */
export async function upload_body(
  origin: string,
  ticket: string,
  path: string,
  body: NodeBody,
  init: NodeRequestInit = {},
  onProgress?: ProgressCallback,
  timeout: number = 60_000,
): Promise<Response> {
  if (in_desktop_shell() && path.startsWith(STORAGE_MOVE_PREFIX) && suits_native_route(path, body, init)) {
    try {
      return await upload_storage_move_natively(origin, ticket, path, body, init, onProgress);
    } catch (failure) {
      if (failure instanceof NodeRequestError) throw failure;
      if (is_native_refusal(failure)) throw new Error(failure);
      // The connection broke or the channel failed: the page sends the body itself.
    }
  }
  if (typeof XMLHttpRequest === 'undefined') {
    return upload_through_fetch(origin, ticket, path, body, init, onProgress, timeout);
  }
  try {
    return await upload_body_with_progress(origin, ticket, path, body, init, onProgress, timeout);
  } catch (failure) {
    if (failure instanceof NodeRequestError) throw failure;
    return upload_through_fetch(origin, ticket, path, body, init, onProgress, timeout);
  }
}
