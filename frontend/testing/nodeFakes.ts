// Fakes for the storage-node client's tests: a page fetch that answers as scripted nodes
// do, access records, and an access source that counts its loads.
import { vi } from 'vitest';
import type { NodeAccess, RouteCandidate } from '../dovrin/access.ts';

export interface SentRequest {
  origin: string;
  path: string;
  method: string;
  headers: Headers;
  body: unknown;
  cache: RequestCache | undefined;
}

/** A status (its body carries `error` when given), a network failure, or no answer at all. */
export type NodeOutcome = number | { status: number; error?: string; body?: string; headers?: Record<string, string> } | 'network' | 'hang' | Response;

function abortable(signal: AbortSignal | null | undefined): Promise<never> {
  return new Promise((_, reject) => {
    const fail = () => reject(new DOMException('This operation was aborted', 'AbortError'));
    if (signal?.aborted) fail();
    signal?.addEventListener('abort', fail);
  });
}

function toResponse(outcome: Exclude<NodeOutcome, 'network' | 'hang'>): Response {
  if (outcome instanceof Response) return outcome;
  const spec = typeof outcome === 'number' ? { status: outcome } : outcome;
  const body = spec.body ?? (spec.error !== undefined ? JSON.stringify({ error: spec.error }) : spec.status === 204 ? null : '{}');
  return new Response(body, { status: spec.status, headers: spec.headers });
}

/** Replaces the page's fetch; `reply` decides each request's outcome. */
export function stubNodeFetch(reply: (request: SentRequest) => NodeOutcome | Promise<NodeOutcome>): SentRequest[] {
  const sent: SentRequest[] = [];
  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
    const url = new URL(input);
    const request: SentRequest = {
      origin: url.origin,
      path: url.pathname + url.search,
      method: init.method ?? 'GET',
      headers: new Headers(init.headers),
      body: init.body,
      cache: init.cache,
    };
    sent.push(request);
    // A node that answers late still loses to the request's abort signal.
    const outcome = await Promise.race([reply(request), abortable(init.signal)]);
    if (outcome === 'network') throw new TypeError('Failed to fetch');
    if (outcome === 'hang') return abortable(init.signal);
    return toResponse(outcome);
  });
  return sent;
}

/** A reply whose head arrives at once and whose body never sends a byte. */
export function stalledBody(status = 200): Response {
  return new Response(new ReadableStream<Uint8Array>({ pull: () => new Promise(() => {}) }), { status });
}

export const TICKET = 'T'.repeat(43);

export function route(kind: string, address: string, port: number, origin?: string): RouteCandidate {
  return origin === undefined ? { kind, address, port } : { kind, address, port, origin };
}

export function accessRecord(candidates: RouteCandidate[], change: Partial<NodeAccess> = {}): NodeAccess {
  return {
    ticket: TICKET,
    expiresAt: Math.floor(Date.now() / 1000) + 3600,
    candidates,
    node: { id: 'node-1', deviceName: 'Attic' },
    ...change,
  };
}

/** Hands out records in turn (the last one repeats) and counts normal and forced loads. */
export class FakeAccessSource {
  readonly loads: Array<{ forceRefresh: boolean }> = [];
  #records: Array<NodeAccess | Error>;

  constructor(...records: Array<NodeAccess | Error>) {
    this.#records = records;
  }

  get forced(): number {
    return this.loads.filter((load) => load.forceRefresh).length;
  }

  async accessNode(_nodeId: string, options: { forceRefresh?: boolean } = {}): Promise<NodeAccess> {
    this.loads.push({ forceRefresh: options.forceRefresh === true });
    const next = this.#records.length > 1 ? this.#records.shift()! : this.#records[0]!;
    if (next instanceof Error) throw next;
    return next;
  }
}

/** An XMLHttpRequest that a test drives by hand; every one created is kept in `FakeXhr.all`. */
export class FakeXhr {
  static all: FakeXhr[] = [];
  method = '';
  url = '';
  headers: Array<[string, string]> = [];
  body: unknown = undefined;
  aborted = false;
  status = 0;
  statusText = '';
  responseText = '';
  responseHeaders = '';
  upload: { onprogress: ((event: { loaded: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;

  constructor() {
    FakeXhr.all.push(this);
  }
  open(method: string, url: string): void {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string): void {
    this.headers.push([name, value]);
  }
  send(body: unknown): void {
    this.body = body;
  }
  abort(): void {
    this.aborted = true;
    this.onabort?.();
  }
  getResponseHeader(name: string): string | null {
    for (const line of this.responseHeaders.split('\r\n')) {
      const [key, ...rest] = line.split(':');
      if (key?.trim().toLowerCase() === name.toLowerCase()) return rest.join(':').trim();
    }
    return null;
  }
  getAllResponseHeaders(): string {
    return this.responseHeaders;
  }
  progress(loaded: number): void {
    this.upload.onprogress?.({ loaded });
  }
  answer(status: number, responseText = '', responseHeaders = ''): void {
    this.status = status;
    this.responseText = responseText;
    this.responseHeaders = responseHeaders;
    this.onload?.();
  }
}

/** The desktop shell's bridge with a scripted command answer. */
export function stubDesktopBridge(invoke: (name: string, args: unknown) => Promise<unknown>) {
  const spy = vi.fn(invoke);
  vi.stubGlobal('window', { __QUORLEN__: { invoke: spy }, __QUORLEN_DESKTOP__: true });
  return spy;
}
