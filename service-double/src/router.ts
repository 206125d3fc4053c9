// Path routing for the double's API modules.
export interface DoubleRequest {
  method: string;
  /** Path with query, as received. */
  path: string;
  /** Path without query. */
  pathOnly: string;
  query: URLSearchParams;
  headers: Record<string, string>;
  body: Buffer;
}

export interface Reply {
  status: number;
  json?: unknown;
  body?: string | Buffer;
  headers?: Record<string, string>;
}

export type Params = Record<string, string>;
export type Handler = (req: DoubleRequest, params: Params) => Reply | Promise<Reply>;

interface Route {
  method: string;
  pattern: RegExp;
  names: string[];
  handler: Handler;
}

export class Router {
  #routes: Route[] = [];

  /** Pattern segments ":name" capture one path segment. */
  add(method: string, pattern: string, handler: Handler): void {
    const names: string[] = [];
    const source = pattern
      .split('/')
      .map((seg) => {
        if (seg.startsWith(':')) {
          names.push(seg.slice(1));
          return '([^/]+)';
        }
        return seg.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      })
      .join('/');
    this.#routes.push({ method, pattern: new RegExp(`^${source}$`), names, handler });
  }

  async route(req: DoubleRequest): Promise<Reply | undefined> {
    for (const r of this.#routes) {
      if (r.method !== req.method) continue;
      const m = r.pattern.exec(req.pathOnly);
      if (!m) continue;
      const params: Params = {};
      r.names.forEach((n, i) => (params[n] = decodeURIComponent(m[i + 1] ?? '')));
      return r.handler(req, params);
    }
    return undefined;
  }
}

export function jsonBody<T = unknown>(req: DoubleRequest): T | undefined {
  try {
    return JSON.parse(req.body.toString('utf8')) as T;
  } catch {
    return undefined;
  }
}

export const ok = (json: unknown, status = 200): Reply => ({ status, json });
export const error = (status: number, message: string): Reply => ({ status, json: { error: message } });
