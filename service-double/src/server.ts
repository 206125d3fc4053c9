// The local service double: an HTTPS server on loopback that stands in for the Quorlen
// service in tests and when trying the client. It keeps its state in memory, records
// every request it receives, lets a test script replies, and serves the built front end.
import { readFileSync, existsSync, statSync } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createServer, type Server } from 'node:https';
import { extname, join, normalize, resolve } from 'node:path';
import type { Socket } from 'node:net';
import { DoubleState } from './state.ts';
import { Router, type DoubleRequest, type Reply } from './router.ts';
import { registerAllRoutes } from './routes/index.ts';
import { attachPeltaLive } from './routes/pelta-live.ts';
import { startPublicPool } from './routes/publicPool.ts';

export interface RecordedRequest {
  method: string;
  /** Path with its query, exactly as received. */
  path: string;
  headers: Record<string, string>;
  body: Buffer;
}

export interface ScriptedReply {
  status: number;
  body?: string | Buffer;
  headers?: Record<string, string>;
  /** Wait this long before answering. */
  delayMs?: number;
  /** Close the connection without answering. */
  close?: boolean;
  /** Send the head with a Content-Length this many bytes past the body, then close. */
  cutShort?: number;
  /** Send the head, then a body without end: `bytes` more every `everyMs`, until the client goes. */
  endless?: { bytes: number; everyMs: number };
}

export interface StartOptions {
  port?: number;
  host?: string;
  /** Folder with server.pem and server.key (see make-certs.sh). */
  certDir: string;
  /** Built front end served at "/" for the page's browser mode. */
  staticDir?: string;
}

export interface ServiceDouble {
  url: string;
  port: number;
  state: DoubleState;
  requests: RecordedRequest[];
  /** Answers the next `times` requests to method and path (query included when given). */
  script(method: string, path: string, reply: ScriptedReply, times?: number): void;
  clearRequests(): void;
  /** Requests whose path starts with the prefix. */
  requestsTo(prefix: string): RecordedRequest[];
  close(): Promise<void>;
}

interface Script {
  method: string;
  path: string;
  reply: ScriptedReply;
  remaining: number;
}

const MIME: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

function lowerHeaders(req: IncomingMessage): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(req.headers)) {
    if (v !== undefined) out[k.toLowerCase()] = Array.isArray(v) ? v.join(', ') : String(v);
  }
  return out;
}

function readBody(req: IncomingMessage): Promise<Buffer> {
  return new Promise((resolveBody, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => resolveBody(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function send(res: ServerResponse, reply: Reply): void {
  const headers: Record<string, string> = { ...(reply.headers ?? {}) };
  let body: Buffer;
  if (reply.json !== undefined) {
    body = Buffer.from(JSON.stringify(reply.json));
    headers['content-type'] ??= 'application/json';
  } else if (reply.body !== undefined) {
    body = typeof reply.body === 'string' ? Buffer.from(reply.body) : reply.body;
  } else {
    body = Buffer.alloc(0);
  }
  headers['content-length'] = String(body.length);
  res.writeHead(reply.status, headers);
  res.end(body);
}

// A JSON array that never closes, in pieces as large as asked; stops when the client has gone.
function streamEndlessly(res: ServerResponse, socket: Socket, status: number, pace: { bytes: number; everyMs: number }): void {
  res.writeHead(status, { 'content-type': 'application/json' });
  const piece = Buffer.alloc(pace.bytes, '0,');
  res.write('[');
  const timer = setInterval(() => {
    if (socket.destroyed || res.writableEnded) {
      clearInterval(timer);
      return;
    }
    // Only as fast as the client reads: a stalled reader is not buffered for without end.
    if (res.writableLength < 4 * pace.bytes) res.write(piece);
  }, pace.everyMs);
  socket.once('close', () => clearInterval(timer));
}

function serveStatic(root: string, path: string, res: ServerResponse): boolean {
  const clean = decodeURIComponent(path.split('?')[0] ?? '/');
  const target = normalize(join(root, clean));
  if (!target.startsWith(resolve(root))) return false;
  let file = target;
  if (!existsSync(file) || statSync(file).isDirectory()) file = join(root, 'index.html');
  if (!existsSync(file)) return false;
  const body = readFileSync(file);
  res.writeHead(200, {
    'content-type': MIME[extname(file)] ?? 'application/octet-stream',
    'content-length': String(body.length),
  });
  res.end(body);
  return true;
}

export async function startServiceDouble(options: StartOptions): Promise<ServiceDouble> {
  const state = new DoubleState();
  const router = new Router();
  registerAllRoutes(router, state);
  const requests: RecordedRequest[] = [];
  const scripts: Script[] = [];
  const sockets = new Set<Socket>();

  const handle = async (req: IncomingMessage, res: ServerResponse): Promise<void> => {
    const body = await readBody(req);
    const method = req.method ?? 'GET';
    const path = req.url ?? '/';
    const headers = lowerHeaders(req);
    requests.push({ method, path, headers, body });

    const pathOnly = path.split('?')[0] ?? path;
    const script = scripts.find(
      (s) => s.method === method && (s.path === path || s.path === pathOnly) && s.remaining > 0,
    );
    if (script) {
      script.remaining -= 1;
      const { reply } = script;
      if (reply.delayMs) await new Promise((r) => setTimeout(r, reply.delayMs));
      if (reply.close) {
        req.socket.destroy();
        return;
      }
      if (reply.endless) {
        streamEndlessly(res, req.socket, reply.status, reply.endless);
        return;
      }
      if (reply.cutShort) {
        const cut = Buffer.from(reply.body ?? '');
        res.writeHead(reply.status, { ...(reply.headers ?? {}), 'content-length': String(cut.length + reply.cutShort) });
        res.write(cut, () => setTimeout(() => req.socket.destroy(), 20));
        return;
      }
      send(res, { status: reply.status, body: reply.body, headers: reply.headers });
      return;
    }

    const request: DoubleRequest = { method, path, pathOnly, headers, body, query: new URL(path, 'https://double').searchParams };
    const reply = await router.route(request);
    if (reply) {
      send(res, reply);
      return;
    }
    if (method === 'GET' && options.staticDir && !pathOnly.startsWith('/api/') && serveStatic(options.staticDir, path, res)) return;
    send(res, { status: 404, json: { error: 'Not found.' } });
  };

  const server: Server = createServer(
    {
      cert: readFileSync(join(options.certDir, 'server.pem')),
      key: readFileSync(join(options.certDir, 'server.key')),
    },
    (req, res) => {
      handle(req, res).catch((err: unknown) => {
        if (!res.headersSent) send(res, { status: 500, json: { error: String(err) } });
      });
    },
  );
  server.on('connection', (s: Socket) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  state.attachServer(server);
  attachPeltaLive(server, state);

  const host = options.host ?? '127.0.0.1';
  await new Promise<void>((r) => server.listen(options.port ?? 0, host, r));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  await startPublicPool(state);

  return {
    url: `https://${host}:${port}`,
    port,
    state,
    requests,
    script(method, path, reply, times = 1) {
      scripts.push({ method, path, reply, remaining: times });
    },
    clearRequests() {
      requests.length = 0;
    },
    requestsTo(prefix) {
      return requests.filter((r) => r.path.startsWith(prefix));
    },
    async close() {
      for (const s of sockets) s.destroy();
      await state.closeFeatures();
      await new Promise<void>((r) => server.close(() => r()));
    },
  };
}
