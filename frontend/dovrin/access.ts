// Access records and the routes they offer. A record is passed on exactly as the service
// sent it; only the route list is derived from it, afresh each time.

export type RouteKind = 'lan' | 'public' | 'relay';

export interface RouteCandidate {
  kind: string;
  address: string;
  port: number;
  origin?: string | null;
}

export interface NodeAccess {
  ticket: string;
  /** Unix seconds. */
  expiresAt: number;
  candidates: RouteCandidate[];
  node: { id: string; deviceName: string };
}

export const NO_USABLE_ROUTES = 'Dovrin access returned no usable routes.';

const ROUTE_KINDS: ReadonlySet<string> = new Set<RouteKind>(['lan', 'public', 'relay']);

/** The page runs inside the desktop shell: its command bridge is present. */
export function in_desktop_shell(): boolean {
  return typeof window !== 'undefined' && window.__QUORLEN__ !== undefined;
}

/**
 * Checks what the node client itself relies on before a record is cached or used: the
 * ticket must be text and the candidates a list. Anything else is no usable record.
 */
export function checked_access(value: unknown): NodeAccess {
  if (typeof value !== 'object' || value === null) throw new Error(NO_USABLE_ROUTES);
  const record = value as Partial<NodeAccess>;
  if (typeof record.ticket !== 'string' || !Array.isArray(record.candidates)) throw new Error(NO_USABLE_ROUTES);
  return value as NodeAccess;
}

export function route_priority(candidate: RouteCandidate, preferRelay: boolean): number {
  if (candidate.kind === 'lan') return 3;
  if (candidate.kind === 'relay') return preferRelay ? 2 : 1;
  return preferRelay ? 1 : 2;
}

export function routes_from_access(access: NodeAccess, desktop: boolean = in_desktop_shell()): RouteCandidate[] {
  const seen = new Set<string>();
  const kept: RouteCandidate[] = [];
  for (const candidate of access.candidates) {
    if (!candidate || !ROUTE_KINDS.has(candidate.kind)) continue;
    const key = `${candidate.address}:${candidate.port}:${candidate.origin ?? ''}`;
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(candidate);
  }
  const preferRelay =
    desktop &&
    !kept.some((c) => c.kind === 'lan') &&
    kept.some((c) => c.kind === 'relay') &&
    kept.some((c) => c.kind === 'public' && String(c.address).includes(':'));
  // Array.prototype.sort is stable, so equal priorities keep the service's order.
  return kept
    .map((candidate) => ({ candidate, priority: route_priority(candidate, preferRelay) }))
    .sort((a, b) => b.priority - a.priority)
    .map((entry) => entry.candidate);
}

export function route_origin(candidate: RouteCandidate): string {
  const origin = candidate.origin;
  if (typeof origin === 'string' && origin !== '') return origin.endsWith('/') ? origin.slice(0, -1) : origin;
  const address = String(candidate.address);
  const host = address.includes(':') ? `[${address}]` : address;
  return `http://${host}:${candidate.port}`;
}

export function is_relay_route(candidate: RouteCandidate): boolean {
  return candidate.kind === 'relay';
}
