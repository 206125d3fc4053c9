// The quick test's measurement: one short probe per route kind to find a node that answers,
// then five groups of figures at once, every figure checked, all within one deadline.
import { NODE_REPLY_LIMIT, parseBoundedJson, readBodyText } from '../lib/transport/boundedBody.ts';
import { route_origin, routes_from_access, type NodeAccess, type RouteCandidate } from './access.ts';
import type { TelemetryField } from './DovrinState.ts';

export const RUN_DEADLINE_MS = 4_900;
export const FIRST_PROBE_MS = 850;
export const LATER_PROBE_MS = 650;

export const NO_ROUTE = 'The Dovrin has no reachable route.';
export const NO_ANSWER = 'The Dovrin did not respond before the telemetry deadline.';
export const INVALID_TELEMETRY = 'Dovrin returned invalid telemetry.';
export const TIMED_OUT = 'Timed out after five seconds.';
export const NETWORK_ERROR = 'Network error.';
export const SOME_FAILED = 'Some Dovrin diagnostics could not be refreshed. ';

const NETWORK_TYPES: ReadonlySet<unknown> = new Set(['cellular', 'ethernet', 'offline', 'other', 'wifi']);

/** The figures of one quick test, as the service stores them. */
export interface NodeQuickTest {
  batteryPercent: number | null;
  charging: boolean | null;
  completedAt: number;
  coordinatorLatencyMs: number;
  diskReadBps: number;
  diskWriteBps: number;
  memoryAvailableBytes: number;
  memoryTotalBytes: number;
  networkDownBps: number | null;
  networkMetered: boolean | null;
  networkType: string;
  networkUpBps: number | null;
  storageAvailableBytes: number;
}

export type DiagnosticMetrics = Partial<Omit<NodeQuickTest, 'completedAt'>>;

export type DiagnosticProgress =
  | { fields: TelemetryField[]; metrics: DiagnosticMetrics }
  | { error: string; fields: TelemetryField[] };

function invalid(): never {
  throw new Error(INVALID_TELEMETRY);
}

export function telemetry_object(value: unknown): Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) invalid();
  return value as Record<string, unknown>;
}

export function telemetry_integer(value: unknown, minimum = 0): number {
  if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < minimum) invalid();
  return value;
}

export function optional_telemetry_integer(value: unknown, minimum = 0, maximum = Number.MAX_SAFE_INTEGER): number | null {
  if (value === null) return null;
  const number = telemetry_integer(value, minimum);
  if (number > maximum) invalid();
  return number;
}

export function optional_telemetry_flag(value: unknown): boolean | null {
  if (value === null) return null;
  if (typeof value !== 'boolean') invalid();
  return value;
}

export function telemetry_network_type(value: unknown): string {
  if (!NETWORK_TYPES.has(value)) invalid();
  return value as string;
}

interface DiagnosticStep {
  path: string;
  fields: TelemetryField[];
  read(answer: Record<string, unknown>): DiagnosticMetrics;
}

// An absent key is a broken answer; only an explicit null says the node has no figure.
const present = (answer: Record<string, unknown>, key: string): unknown => (key in answer ? answer[key] : undefined);

export const DIAGNOSTIC_STEPS: readonly DiagnosticStep[] = [
  {
    path: '/v1/diagnostics/battery',
    fields: ['battery'],
    read: (a) => ({
      batteryPercent: optional_telemetry_integer(present(a, 'batteryPercent'), 0, 100),
      charging: optional_telemetry_flag(present(a, 'charging')),
    }),
  },
  {
    path: '/v1/diagnostics/memory',
    fields: ['memory'],
    read: (a) => ({
      memoryAvailableBytes: telemetry_integer(a.memoryAvailableBytes),
      memoryTotalBytes: telemetry_integer(a.memoryTotalBytes),
      storageAvailableBytes: telemetry_integer(a.storageAvailableBytes),
    }),
  },
  {
    path: '/v1/diagnostics/network',
    fields: ['connection', 'download', 'upload'],
    read: (a) => ({
      networkDownBps: optional_telemetry_integer(present(a, 'networkDownBps')),
      networkMetered: optional_telemetry_flag(present(a, 'networkMetered')),
      networkType: telemetry_network_type(a.networkType),
      networkUpBps: optional_telemetry_integer(present(a, 'networkUpBps')),
    }),
  },
  {
    path: '/v1/diagnostics/latency',
    fields: ['latency'],
    read: (a) => ({ coordinatorLatencyMs: telemetry_integer(a.coordinatorLatencyMs) }),
  },
  {
    path: '/v1/diagnostics/disk',
    fields: ['read', 'write'],
    read: (a) => ({ diskReadBps: telemetry_integer(a.diskReadBps, 1), diskWriteBps: telemetry_integer(a.diskWriteBps, 1) }),
  },
];

/**
 * A refusal's own sentence when it carries one, else the status. A blank `error` is no
 * sentence: passed on, it would read as "Network error." for a node that did answer.
 */
export function diagnostic_reply_error_text(body: unknown, status: number): string {
  if (typeof body === 'object' && body !== null) {
    const error = (body as { error?: unknown }).error;
    if (typeof error === 'string' && error.trim() !== '') return error;
  }
  return `Dovrin request failed (${status}).`;
}

export function diagnostic_failure_text(failure: unknown, runSignal: AbortSignal): string {
  if (runSignal.aborted && failure instanceof Error && failure.name === 'AbortError') return TIMED_OUT;
  const message = failure instanceof Error ? failure.message.trim() : '';
  return message !== '' ? message : NETWORK_ERROR;
}

export function make_run_id(): string {
  return `${Date.now()}-${crypto.randomUUID()}`;
}

function node_headers(ticket: string): Record<string, string> {
  return { authorization: `Bearer ${ticket}`, 'cache-control': 'no-cache, no-store' };
}

/** Only the first route of each kind is worth a probe inside a five-second budget. */
export function diagnostic_routes(access: NodeAccess): RouteCandidate[] {
  const kinds = new Set<string>();
  return routes_from_access(access).filter((route) => {
    if (kinds.has(route.kind)) return false;
    kinds.add(route.kind);
    return true;
  });
}

export async function choose_diagnostic_route(access: NodeAccess, signal: AbortSignal, runId: string): Promise<RouteCandidate> {
  const routes = diagnostic_routes(access);
  if (routes.length === 0) throw new Error(NO_ROUTE);
  for (const [index, route] of routes.entries()) {
    if (signal.aborted) break;
    const probe = new AbortController();
    const follow = () => probe.abort();
    signal.addEventListener('abort', follow);
    const timer = setTimeout(follow, index === 0 ? FIRST_PROBE_MS : LATER_PROBE_MS);
    try {
      const reply = await fetch(`${route_origin(route)}/v1/status?fresh=${encodeURIComponent(runId)}`, {
        method: 'GET',
        headers: node_headers(access.ticket),
        cache: 'no-store',
        signal: probe.signal,
      });
      if (reply.ok) {
        // The status body is not needed; reading it would only spend the budget.
        await reply.body?.cancel().catch(() => {});
        return route;
      }
    } catch {
      // A silent or refusing route: the next kind is tried.
    } finally {
      clearTimeout(timer);
      signal.removeEventListener('abort', follow);
      probe.abort();
    }
  }
  throw new Error(NO_ANSWER);
}

async function run_step(
  origin: string,
  step: DiagnosticStep,
  access: NodeAccess,
  runId: string,
  signal: AbortSignal,
): Promise<{ completedAt: number; metrics: DiagnosticMetrics }> {
  const reply = await fetch(`${origin}${step.path}?fresh=${encodeURIComponent(runId)}`, {
    method: 'POST',
    headers: node_headers(access.ticket),
    cache: 'no-store',
    signal,
  });
  const text = await readBodyText(reply, NODE_REPLY_LIMIT).catch(() => '');
  let body: unknown = null;
  try {
    body = parseBoundedJson(text);
  } catch {
    body = null;
  }
  if (!reply.ok) throw new Error(diagnostic_reply_error_text(body, reply.status));
  const answer = telemetry_object(body);
  const completedAt = telemetry_integer(answer.completedAt, 1);
  return { completedAt, metrics: step.read(answer) };
}

export async function run_node_diagnostics(
  access: NodeAccess,
  onProgress?: (progress: DiagnosticProgress) => void,
): Promise<NodeQuickTest> {
  const run = new AbortController();
  const deadline = setTimeout(() => run.abort(), RUN_DEADLINE_MS);
  try {
    const runId = make_run_id();
    const origin = route_origin(await choose_diagnostic_route(access, run.signal, runId));
    const failures: string[] = [];
    const result: Record<string, unknown> = {};
    let completedAt = 0;
    await Promise.all(
      DIAGNOSTIC_STEPS.map(async (step) => {
        try {
          const answer = await run_step(origin, step, access, runId, run.signal);
          completedAt = Math.max(completedAt, answer.completedAt);
          Object.assign(result, answer.metrics);
          onProgress?.({ fields: step.fields, metrics: answer.metrics });
        } catch (failure) {
          const text = diagnostic_failure_text(failure, run.signal);
          failures.push(`${step.fields.join('/')}: ${text}`);
          onProgress?.({ error: text, fields: step.fields });
        }
      }),
    );
    if (failures.length > 0) throw new Error(SOME_FAILED + failures.join(' · '));
    return { ...result, completedAt } as NodeQuickTest;
  } finally {
    clearTimeout(deadline);
  }
}
