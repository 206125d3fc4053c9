// Storage-node hosts for the double's nodes: plain-HTTP listeners on loopback that speak the
// node protocol under /v1/ (status, items, clearing, tus uploads, content), answer the page's
// CORS preflights, check the access tickets the service side issued, record every request
// and play scripted faults. The desktop web view does not trust the double's test CA, so
// node origins are plain http, as a host on a user's network is.
import { defaultDiagnostics, diagnosticAnswer, type DiagnosticFigures } from './nodeDiagnostics.ts';
import { randomUUID } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { createServer as createTcpServer, type Server as TcpServer, type Socket } from 'node:net';
import type { DoubleState } from '../state.ts';
import { nodeState, type DoubleNode } from './nodes.ts';
import { handlePeltaNodeRequest } from './pelta-envelopes.ts';
import { releasePublicItem } from './publicPool.ts';
import { handleSarnetRoomRequest } from './sarnetRooms.ts';
import { handleStorageMoveRecord } from './storageMoveRecords.ts';
import { handleStrellNodeRequest } from './strell-posts.ts';
import { handleStrellPublishRequest } from './strell-publishing.ts';

export type ListenerKind = 'lan' | 'public' | 'public6' | 'relay' | 'silent';
export type ItemSpace = 'private' | 'public';
export type ItemKind = 'file' | 'strell-post' | 'pelta-envelope' | 'sarnet-message';

export interface HostItemInit {
  id: string;
  storageKey: string;
  kind: ItemKind;
  name: string;
  owner: string;
  createdAt: number;
  completed: boolean;
  deletable: boolean;
  mimeType: string | null;
  preview: string | null;
  bytes: Buffer;
  /** Declared length of an upload. */
  length: number;
}

/** A stored item; an upload's slices are kept apart and joined only when read. */
export class HostItem {
  id: string;
  storageKey: string;
  kind: ItemKind;
  name: string;
  owner: string;
  createdAt: number;
  completed: boolean;
  deletable: boolean;
  mimeType: string | null;
  preview: string | null;
  length: number;
  #parts: Buffer[];
  #size: number;

  constructor(init: HostItemInit) {
    this.id = init.id;
    this.storageKey = init.storageKey;
    this.kind = init.kind;
    this.name = init.name;
    this.owner = init.owner;
    this.createdAt = init.createdAt;
    this.completed = init.completed;
    this.deletable = init.deletable;
    this.mimeType = init.mimeType;
    this.preview = init.preview;
    this.length = init.length;
    this.#parts = [init.bytes];
    this.#size = init.bytes.length;
  }

  get size(): number {
    return this.#size;
  }

  get bytes(): Buffer {
    if (this.#parts.length !== 1) this.#parts = [Buffer.concat(this.#parts)];
    return this.#parts[0]!;
  }

  append(part: Buffer): void {
    this.#parts.push(part);
    this.#size += part.length;
  }
}

export interface NodeHostRequest {
  nodeId: string;
  listener: ListenerKind;
  method: string;
  path: string;
  headers: Record<string, string>;
  bodyLength: number;
}

/** A scripted misbehaviour for the next `times` matching requests. */
export interface NodeFault {
  method: string;
  /** Path without query; a trailing "*" matches by prefix. */
  path: string;
  nodeId?: string;
  listener?: ListenerKind;
  times?: number;
  status?: number;
  body?: string;
  headers?: Record<string, string>;
  delayMs?: number;
  /** Close the connection without a reply. */
  close?: boolean;
  /** Never answer. */
  hang?: boolean;
  /**
   * Send the head of a 200 reply, then nothing. `headers` replace the head's, and `body` is
   * sent before the silence (default "{", as if a JSON reply stopped at its first byte).
   */
  stallBody?: boolean;
  /** PATCH: keep this many bytes of the body, take in the rest without keeping it, never answer. */
  stallAfterBytes?: number;
}

interface Listener {
  kind: ListenerKind;
  address: string;
  port: number;
  server: Server | TcpServer;
}

export const TUS_HEADERS = [
  'authorization',
  'cache-control',
  'content-type',
  'tus-resumable',
  'upload-length',
  'upload-metadata',
  'upload-offset',
  'x-tessavine-chunk-length',
  'x-tessavine-public-reservation',
  'x-tessavine-sarnet-room',
  'x-tessavine-sarnet-space',
  'x-quorlen-chunk-length',
  'x-quorlen-storage-metadata',
  'x-quorlen-storage-move',
];

export class NodeHost {
  readonly nodeId: string;
  diagnostics: DiagnosticFigures = defaultDiagnostics();
  readonly listeners: Listener[] = [];
  /** Space → storage key → item. Unfinished uploads are items with `completed` false. */
  readonly items: Record<ItemSpace, Map<string, HostItem>> = { private: new Map(), public: new Map() };

  constructor(nodeId: string) {
    this.nodeId = nodeId;
  }

  usedBytes(space: ItemSpace): number {
    let total = 0;
    for (const item of this.items[space].values()) total += item.size;
    return total;
  }

  add(space: ItemSpace, init: Partial<HostItemInit> = {}): HostItem {
    const bytes = init.bytes ?? Buffer.alloc(0);
    const id = init.id ?? randomUUID();
    const item = new HostItem({
      id,
      storageKey: init.storageKey ?? id,
      kind: init.kind ?? 'file',
      name: init.name ?? 'item.bin',
      owner: init.owner ?? 'owner',
      createdAt: init.createdAt ?? Date.now(),
      completed: init.completed ?? true,
      deletable: init.deletable ?? true,
      mimeType: init.mimeType ?? null,
      preview: init.preview ?? null,
      bytes,
      length: init.length ?? bytes.length,
    });
    this.items[space].set(item.storageKey, item);
    return item;
  }

  /** Candidates as the access reply lists them, in the order the listeners were started. */
  candidates(): Array<Record<string, unknown>> {
    return this.listeners.map((l) => {
      const kind = l.kind === 'public6' ? 'public' : l.kind === 'silent' ? 'lan' : l.kind;
      if (l.kind === 'relay') return { kind, address: l.address, port: l.port, origin: `http://${l.address}:${l.port}/` };
      return { kind, address: l.address, port: l.port };
    });
  }

  origin(kind: ListenerKind): string {
    const l = this.listeners.find((x) => x.kind === kind);
    if (!l) throw new Error(`no ${kind} listener`);
    return l.address.includes(':') ? `http://[${l.address}]:${l.port}` : `http://${l.address}:${l.port}`;
  }
}

export class NodeHosts {
  readonly hosts = new Map<string, NodeHost>();
  readonly requests: NodeHostRequest[] = [];
  readonly faults: NodeFault[] = [];
  readonly #state: DoubleState;
  readonly #sockets = new Set<Socket>();

  constructor(state: DoubleState) {
    this.#state = state;
  }

  /** A host for the node with one listener per kind, in the order given. */
  async start(nodeId: string, kinds: ListenerKind[] = ['lan']): Promise<NodeHost> {
    const host = this.hosts.get(nodeId) ?? new NodeHost(nodeId);
    this.hosts.set(nodeId, host);
    for (const kind of kinds) host.listeners.push(await this.#listen(host, kind));
    this.syncUsage(host);
    return host;
  }

  fault(fault: NodeFault): void {
    this.faults.push({ times: 1, ...fault });
  }

  requestsTo(nodeId: string, pathPrefix = '/'): NodeHostRequest[] {
    return this.requests.filter((r) => r.nodeId === nodeId && r.path.startsWith(pathPrefix));
  }

  /** Keeps the service's node record in step with what the host stores. */
  syncUsage(host: NodeHost): void {
    const node = nodeState(this.#state).nodes.get(host.nodeId);
    if (!node) return;
    node.spaces.private.usedBytes = host.usedBytes('private');
    node.spaces.public.usedBytes = host.usedBytes('public');
  }

  async close(): Promise<void> {
    for (const socket of this.#sockets) socket.destroy();
    const closing: Promise<void>[] = [];
    for (const host of this.hosts.values()) {
      for (const l of host.listeners) closing.push(new Promise((r) => l.server.close(() => r())));
    }
    await Promise.all(closing);
  }

  async #listen(host: NodeHost, kind: ListenerKind): Promise<Listener> {
    const address = kind === 'public6' ? '::1' : '127.0.0.1';
    let server: Server | TcpServer;
    if (kind === 'silent') {
      // Takes connections and never says a word.
      server = createTcpServer((socket) => this.#track(socket));
    } else {
      const http = createServer((req, res) => {
        this.#handle(host, kind, req, res).catch((err: unknown) => {
          if (!res.headersSent) this.#send(req, res, 500, { error: String(err) });
        });
      });
      http.on('connection', (socket: Socket) => this.#track(socket));
      server = http;
    }
    await new Promise<void>((r) => server.listen(0, address, r));
    const info = server.address();
    const port = typeof info === 'object' && info ? info.port : 0;
    return { kind, address, port, server };
  }

  #track(socket: Socket): void {
    this.#sockets.add(socket);
    socket.on('close', () => this.#sockets.delete(socket));
  }

  #cors(req: IncomingMessage): Record<string, string> {
    return {
      'access-control-allow-origin': req.headers.origin ?? '*',
      'access-control-expose-headers': 'location, upload-offset, upload-length, content-length',
      vary: 'origin',
    };
  }

  #send(req: IncomingMessage, res: ServerResponse, status: number, json?: unknown, headers: Record<string, string> = {}): void {
    const body = json === undefined ? Buffer.alloc(0) : Buffer.from(JSON.stringify(json));
    const all: Record<string, string> = { ...this.#cors(req), 'cache-control': 'no-store', ...headers };
    if (json !== undefined) all['content-type'] = 'application/json';
    all['content-length'] = String(body.length);
    res.writeHead(status, all);
    res.end(req.method === 'HEAD' ? undefined : body);
  }

  #takeFault(host: NodeHost, kind: ListenerKind, method: string, path: string): NodeFault | undefined {
    const fault = this.faults.find(
      (f) =>
        (f.times ?? 1) > 0 &&
        f.method === method &&
        (f.path.endsWith('*') ? path.startsWith(f.path.slice(0, -1)) : f.path === path) &&
        (f.nodeId === undefined || f.nodeId === host.nodeId) &&
        (f.listener === undefined || f.listener === kind),
    );
    if (fault) fault.times = (fault.times ?? 1) - 1;
    return fault;
  }

  #ticketFor(host: NodeHost, req: IncomingMessage, url: URL): boolean {
    const auth = req.headers.authorization ?? '';
    const ticket = auth.startsWith('Bearer ') ? auth.slice(7) : url.searchParams.get('access_token') ?? '';
    const issued = nodeState(this.#state).tickets.get(ticket);
    return issued !== undefined && issued.nodeId === host.nodeId && issued.expiresAt * 1000 > Date.now();
  }

  async #handle(host: NodeHost, kind: ListenerKind, req: IncomingMessage, res: ServerResponse): Promise<void> {
    const method = req.method ?? 'GET';
    const url = new URL(req.url ?? '/', 'http://node');
    const path = url.pathname;
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(req.headers)) if (v !== undefined) headers[k] = Array.isArray(v) ? v.join(', ') : v;
    const record: NodeHostRequest = { nodeId: host.nodeId, listener: kind, method, path: req.url ?? '/', headers, bodyLength: 0 };
    this.requests.push(record);

    if (method === 'OPTIONS') {
      res.writeHead(204, {
        ...this.#cors(req),
        'access-control-allow-methods': 'GET, HEAD, POST, PUT, PATCH, DELETE',
        'access-control-allow-headers': TUS_HEADERS.join(', '),
        'access-control-max-age': '600',
        'content-length': '0',
      });
      res.end();
      return;
    }

    const fault = this.#takeFault(host, kind, method, path);
    if (fault?.stallAfterBytes !== undefined) {
      await this.#stallPatch(host, req, path, fault.stallAfterBytes, record);
      return;
    }
    const body = await readAll(req);
    record.bodyLength = body.length;
    if (fault) {
      if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
      if (fault.close) {
        req.socket.destroy();
        return;
      }
      if (fault.hang) return;
      if (fault.stallBody) {
        res.writeHead(200, { ...this.#cors(req), 'content-type': 'application/json', 'content-length': '1000', ...(fault.headers ?? {}) });
        res.write(fault.body ?? '{');
        return;
      }
      if (fault.status !== undefined) {
        const out = Buffer.from(fault.body ?? '');
        res.writeHead(fault.status, { ...this.#cors(req), ...(fault.headers ?? {}), 'content-length': String(out.length) });
        res.end(out);
        return;
      }
    }

    if (!this.#ticketFor(host, req, url)) {
      this.#send(req, res, 401, { error: 'Dovrin access ticket expired.' });
      return;
    }
    this.#protocol(host, req, res, method, path, body);
  }

  #node(host: NodeHost): DoubleNode | undefined {
    return nodeState(this.#state).nodes.get(host.nodeId);
  }

  #protocol(host: NodeHost, req: IncomingMessage, res: ServerResponse, method: string, path: string, body: Buffer): void {
    const send = (status: number, json?: unknown, headers?: Record<string, string>) => this.#send(req, res, status, json, headers);
    const node = this.#node(host);
    let m: RegExpExecArray | null;

    if (method === 'GET' && path === '/v1/status') {
      const priv = host.usedBytes('private');
      const pub = host.usedBytes('public');
      send(200, {
        nodeId: host.nodeId,
        usedBytes: priv + pub,
        spaces: {
          private: { quotaBytes: node?.spaces.private.quotaBytes ?? 0, usedBytes: priv },
          public: { quotaBytes: node?.spaces.public.quotaBytes ?? 0, usedBytes: pub },
        },
      });
      return;
    }
    if (method === 'POST' && path.startsWith('/v1/diagnostics/')) {
      const answer = diagnosticAnswer(host.diagnostics, path);
      send(answer ? 200 : 404, answer ?? { error: 'Unknown diagnostic.' });
      return;
    }
    if (method === 'GET' && (m = /^\/v1\/storage\/items\/(private|public)$/.exec(path))) {
      const space = m[1] as ItemSpace;
      send(200, { items: [...host.items[space].values()].map(listed) });
      return;
    }
    if (method === 'DELETE' && (m = /^\/v1\/storage\/items\/(private|public)\/([^/]+)\/([^/]+)$/.exec(path))) {
      const space = m[1] as ItemSpace;
      const key = decodeURIComponent(m[3]!);
      const item = host.items[space].get(key);
      if (!item || item.kind !== decodeURIComponent(m[2]!)) return send(404, { error: 'Storage item not found.' });
      host.items[space].delete(key);
      if (space === 'public') releasePublicItem(this.#state, host.nodeId, key);
      this.syncUsage(host);
      send(200, { ok: true });
      return;
    }
    if (method === 'DELETE' && (path === '/v1/storage' || path === '/v1/spaces/private/storage')) {
      const spaces: ItemSpace[] = path === '/v1/storage' ? ['private', 'public'] : ['private'];
      const result = { deletedBytes: 0, deletedPosts: 0, deletedUploads: 0 };
      for (const space of spaces) {
        for (const item of host.items[space].values()) {
          result.deletedBytes += item.size;
          if (item.kind === 'strell-post') result.deletedPosts += 1;
          if (!item.completed) result.deletedUploads += 1;
        }
        host.items[space].clear();
      }
      this.syncUsage(host);
      send(200, result);
      return;
    }
    if (handleStrellPublishRequest(this.#state, host, req, method, path, body, send)) return;
    if (handleStrellNodeRequest(this.#state, host, req, res, method, path, send)) return;
    if (handlePeltaNodeRequest(this.#state, host, req, method, path, body, send)) return;
    if (handleSarnetRoomRequest(this.#state, host, req, method, path, body, send)) return;
    const uploads = uploadsSpace(path);
    if (uploads && method === 'POST' && uploads.id === undefined) {
      const length = Number(req.headers['upload-length']);
      if (!Number.isSafeInteger(length) || length < 0) return send(400, { error: 'Upload length is invalid.' });
      const meta = parseMetadata(String(req.headers['upload-metadata'] ?? ''));
      const item = host.add(uploads.space, {
        name: meta.filename ?? 'upload.bin',
        mimeType: meta.filetype ?? null,
        owner: 'uploader',
        completed: length === 0,
        length,
      });
      send(201, undefined, { location: `${uploads.base}/${item.storageKey}`, 'upload-offset': '0', 'tus-resumable': '1.0.0' });
      return;
    }
    if (uploads && uploads.id !== undefined) {
      const item = host.items[uploads.space].get(uploads.id);
      if (!item) return send(404, { error: 'Upload not found.' });
      if (method === 'HEAD') {
        send(200, undefined, { 'upload-offset': String(item.size), 'upload-length': String(item.length), 'tus-resumable': '1.0.0' });
        return;
      }
      if (method === 'DELETE') {
        host.items[uploads.space].delete(uploads.id);
        this.syncUsage(host);
        send(204);
        return;
      }
      if (method === 'PATCH') {
        if (req.headers['content-type'] !== 'application/offset+octet-stream') return send(415, { error: 'Upload content type is invalid.' });
        if (Number(req.headers['upload-offset']) !== item.size) return send(409, { error: 'Upload offset does not match.' });
        if (Number(req.headers['x-tessavine-chunk-length']) !== body.length) return send(400, { error: 'Chunk length does not match the body.' });
        if (item.size + body.length > item.length) return send(413, { error: 'Upload is longer than declared.' });
        item.append(body);
        item.completed = item.size === item.length;
        this.syncUsage(host);
        send(204, undefined, { 'upload-offset': String(item.size), 'tus-resumable': '1.0.0' });
        return;
      }
    }
    if (handleStorageMoveRecord(this.#state, host, req, method, path, body, send, () => this.syncUsage(host))) return;
    if (method === 'PUT' && (m = /^\/v1\/storage\/move\/(private|public)\/(.+)$/.exec(path))) {
      // One whole body of a storage move, which must be open with this host as its target.
      const nodes = nodeState(this.#state);
      const move = nodes.moves.get(String(req.headers['x-quorlen-storage-move'] ?? ''));
      if (!move || move.targetNodeId !== host.nodeId) return send(409, { error: 'Storage move is not open on this Dovrin.' });
      if (Number(req.headers['x-quorlen-chunk-length']) !== body.length) return send(400, { error: 'Chunk length does not match the body.' });
      const headers: Record<string, string> = {};
      for (const [k, v] of Object.entries(req.headers)) if (typeof v === 'string') headers[k] = v;
      nodes.uploads.push({ nodeId: host.nodeId, path, headers, body });
      const meta = moveMetadata(String(req.headers['x-quorlen-storage-metadata'] ?? ''));
      const key = decodeURIComponent(m[2]!.split('/').at(-1)!);
      host.add(m[1] as ItemSpace, {
        storageKey: key,
        id: key,
        bytes: body,
        name: typeof meta.name === 'string' ? meta.name : key,
        owner: typeof meta.owner === 'string' ? meta.owner : 'owner',
        mimeType: typeof meta.mimeType === 'string' ? meta.mimeType : null,
        createdAt: typeof meta.createdAt === 'number' ? meta.createdAt : Date.now(),
      });
      this.syncUsage(host);
      send(201, { stored: body.length });
      return;
    }
    if (method === 'GET' && (m = /^\/v1\/(files|spaces\/public\/content)\/([^/]+)$/.exec(path))) {
      const space: ItemSpace = m[1] === 'files' ? 'private' : 'public';
      const wanted = decodeURIComponent(m[2]!);
      const item = host.items[space].get(wanted) ?? [...host.items[space].values()].find((entry) => entry.id === wanted);
      if (!item || !item.completed) return send(404, { error: 'File not found.' });
      res.writeHead(200, {
        ...this.#cors(req),
        'content-type': item.mimeType ?? 'application/octet-stream',
        'content-length': String(item.bytes.length),
      });
      res.end(item.bytes);
      return;
    }
    send(404, { error: 'Not found.' });
  }

  /** Keeps the first bytes of a PATCH, swallows the rest and never answers. */
  async #stallPatch(host: NodeHost, req: IncomingMessage, path: string, keep: number, record: NodeHostRequest): Promise<void> {
    const uploads = uploadsSpace(path);
    const item = uploads?.id === undefined ? undefined : host.items[uploads.space].get(uploads.id);
    let taken = 0;
    req.on('data', (chunk: Buffer) => {
      record.bodyLength += chunk.length;
      if (!item || taken >= keep) return;
      const part = chunk.subarray(0, keep - taken);
      taken += part.length;
      item.append(Buffer.from(part));
      this.syncUsage(host);
    });
  }
}

function listed(item: HostItem): Record<string, unknown> {
  return {
    id: item.id,
    storageKey: item.storageKey,
    kind: item.kind,
    name: item.name,
    owner: item.owner,
    sizeBytes: item.completed ? item.size : item.length,
    createdAt: item.createdAt,
    completed: item.completed,
    deletable: item.deletable,
    mimeType: item.mimeType,
    preview: item.preview,
  };
}

function uploadsSpace(path: string): { space: ItemSpace; base: string; id?: string } | undefined {
  for (const [base, space] of [
    ['/files', 'private'],
    ['/v1/spaces/public/files', 'public'],
  ] as const) {
    if (path === base) return { space, base };
    if (path.startsWith(`${base}/`) && !path.slice(base.length + 1).includes('/')) {
      return { space, base, id: decodeURIComponent(path.slice(base.length + 1)) };
    }
  }
  return undefined;
}

function parseMetadata(text: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const pair of text.split(',')) {
    const [key, value] = pair.trim().split(' ');
    if (key) out[key] = Buffer.from(value ?? '', 'base64').toString('utf8');
  }
  return out;
}

function moveMetadata(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(Buffer.from(text, 'base64url').toString('utf8'));
    return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

function readAll(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

export function nodeHosts(state: DoubleState): NodeHosts {
  return state.feature('node-hosts', () => {
    const hosts = new NodeHosts(state);
    state.onClose(() => hosts.close());
    return hosts;
  });
}
