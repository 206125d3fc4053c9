// The browser-mode transport: direct HTTPS requests to the service paths, with the
// browser session's cookie.
import { parseBoundedJson, readBodyText, SERVICE_REPLY_LIMIT } from './boundedBody.ts';

export interface RequestOptions extends RequestInit {
  headers?: Record<string, string>;
}

export function timeoutText(timeoutMs: number): string {
  return `Request timed out after ${timeoutMs} ms.`;
}

export async function requestWithTimeout(
  url: string,
  init: RequestOptions = {},
  timeoutMs?: number,
): Promise<Response> {
  const headers: Record<string, string> = { ...(init.headers ?? {}) };
  if (!Object.keys(headers).some((name) => name.toLowerCase() === 'accept')) {
    headers['accept'] = 'application/json';
  }
  const request: RequestInit = { ...init, headers, credentials: 'include' };
  if (!timeoutMs || timeoutMs <= 0) return fetch(url, request);

  const controller = new AbortController();
  const callerSignal = init.signal ?? undefined;
  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) controller.abort(callerSignal.reason);
  else callerSignal?.addEventListener('abort', onCallerAbort, { once: true });

  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      // Settle with the timeout sentence before the aborted request can reject on its own.
      reject(new Error(timeoutText(timeoutMs)));
      controller.abort();
    }, timeoutMs);
  });
  try {
    return await Promise.race([fetch(url, { ...request, signal: controller.signal }), timedOut]);
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
  }
}

/** A reply outside the success range; the message is the sentence to show. */
export class ServiceReplyError extends Error {
  readonly status: number;

  constructor(status: number, message: string) {
    super(message);
    this.name = 'ServiceReplyError';
    this.status = status;
  }
}

/** The reply's own sentence when it has one that is not blank, else the caller's. */
export function replyErrorText(body: unknown, fallbackMessage: string): string {
  if (body && typeof body === 'object' && 'error' in body) {
    const text = (body as { error: unknown }).error;
    if (typeof text === 'string' && text.trim() !== '') return text;
  }
  return fallbackMessage;
}

/**
 * One service request read as JSON. The time limit covers the reply's body as well as its
 * head, and the body is read only up to the service's reply limit: a body past it, nested
 * past the depth limit or not JSON reads as no body.
 */
export async function fetch_json<T = unknown>(
  url: string,
  init: RequestOptions = {},
  fallbackMessage: string,
  timeoutMs?: number,
): Promise<T> {
  const { status, ok, text } = await requestTextWithTimeout(url, init, timeoutMs);
  let body: unknown = null;
  try {
    body = text === '' || text === null ? null : parseBoundedJson(text);
  } catch {
    body = null;
  }
  if (!ok) throw new ServiceReplyError(status, replyErrorText(body, fallbackMessage));
  return body as T;
}

/**
 * The request and the reading of its body (up to `limit` bytes; null past it) under one time
 * limit: a body that stops arriving fails with the time-out sentence like a head that never came.
 */
export async function requestTextWithTimeout(
  url: string,
  init: RequestOptions = {},
  timeoutMs?: number,
  limit = SERVICE_REPLY_LIMIT,
): Promise<{ status: number; ok: boolean; text: string | null }> {
  const controller = new AbortController();
  const callerSignal = init.signal ?? undefined;
  const onCallerAbort = () => controller.abort(callerSignal?.reason);
  if (callerSignal?.aborted) controller.abort(callerSignal.reason);
  else callerSignal?.addEventListener('abort', onCallerAbort, { once: true });
  const read = async () => {
    const response = await requestWithTimeout(url, { ...init, signal: controller.signal });
    let text: string | null;
    try {
      text = await readBodyText(response, limit);
    } catch (failure) {
      if (controller.signal.aborted) throw failure;
      text = null;
    }
    return { status: response.status, ok: response.ok, text };
  };
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    if (!timeoutMs || timeoutMs <= 0) return await read();
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        reject(new Error(timeoutText(timeoutMs)));
        controller.abort();
      }, timeoutMs);
    });
    return await Promise.race([read(), timedOut]);
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
  }
}

/** A JSON request body with its content type. */
export function jsonRequest(method: string, body?: unknown): RequestOptions {
  if (body === undefined) return { method };
  return { method, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) };
}
