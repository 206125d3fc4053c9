import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { accessRecord, route, stubNodeFetch, type NodeOutcome, type SentRequest } from '../testing/nodeFakes.ts';
import { run_node_diagnostics, type DiagnosticProgress } from './diagnostics.ts';
import { BrowserDovrinGateway, DesktopDovrinGateway } from './DovrinGateway.ts';

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('window', undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const GOOD: Record<string, Record<string, unknown>> = {
  battery: { batteryPercent: 55, charging: false, completedAt: 10 },
  memory: { memoryAvailableBytes: 1, memoryTotalBytes: 2, storageAvailableBytes: 3, completedAt: 12 },
  network: { networkDownBps: 4, networkMetered: null, networkType: 'wifi', networkUpBps: null, completedAt: 11 },
  latency: { coordinatorLatencyMs: 40, completedAt: 15 },
  disk: { diskReadBps: 5, diskWriteBps: 6, completedAt: 13 },
};

const LAN = route('lan', '10.0.0.1', 1);
const LAN2 = route('lan', '10.0.0.2', 2);
const PUBLIC = route('public', '203.0.113.1', 3);
const RELAY = route('relay', 'relay.example', 4, 'https://relay.example');

type Script = {
  routes?: ReturnType<typeof route>[];
  /** By origin: the probe's outcome, or "hang". */
  probes?: Record<string, NodeOutcome>;
  /** By step name: an answer body, or an outcome. */
  steps?: Record<string, Record<string, unknown> | NodeOutcome>;
  /** By step name: milliseconds before the answer. */
  delays?: Record<string, number>;
};

async function run(script: Script) {
  const timeline: Array<{ at: number; request: SentRequest }> = [];
  const started = Date.now();
  const sent = stubNodeFetch(async (request) => {
    timeline.push({ at: Date.now() - started, request });
    if (request.path.startsWith('/v1/status')) return script.probes?.[request.origin] ?? 200;
    const name = request.path.split('?')[0]!.split('/').pop()!;
    const delay = script.delays?.[name] ?? 0;
    if (delay) await new Promise((r) => setTimeout(r, delay));
    const given = script.steps?.[name] ?? GOOD[name]!;
    if (typeof given === 'object' && !(given instanceof Response) && !('status' in given)) {
      return new Response(JSON.stringify(given), { status: 200 });
    }
    return given as NodeOutcome;
  });
  const progress: DiagnosticProgress[] = [];
  const outcome = run_node_diagnostics(accessRecord(script.routes ?? [LAN]), (p) => progress.push(p)).then(
    (value) => ({ value, error: null as string | null, at: Date.now() - started }),
    (error: Error) => ({ value: null, error: error.message, at: Date.now() - started }),
  );
  await vi.advanceTimersByTimeAsync(6_000);
  return { ...(await outcome), sent, timeline, progress };
}

const probesOf = (timeline: Array<{ at: number; request: SentRequest }>) =>
  timeline.filter((t) => t.request.path.startsWith('/v1/status')).map((t) => [t.request.origin, t.at]);

describe('run_node_diagnostics', () => {
  it('measures five groups over the first answering route and keeps the latest completion', async () => {
    const r = await run({});
    expect(r.error).toBeNull();
    expect(r.value).toEqual({
      batteryPercent: 55,
      charging: false,
      memoryAvailableBytes: 1,
      memoryTotalBytes: 2,
      storageAvailableBytes: 3,
      networkDownBps: 4,
      networkMetered: null,
      networkType: 'wifi',
      networkUpBps: null,
      coordinatorLatencyMs: 40,
      diskReadBps: 5,
      diskWriteBps: 6,
      completedAt: 15,
    });
    const steps = r.sent.filter((s) => s.method === 'POST');
    expect(steps.map((s) => s.path.split('?')[0])).toEqual(['battery', 'memory', 'network', 'latency', 'disk'].map((n) => `/v1/diagnostics/${n}`));
    const fresh = new Set(r.sent.map((s) => new URL(`http://x${s.path}`).searchParams.get('fresh')));
    expect(fresh.size).toBe(1);
    expect([...fresh][0]).toMatch(/^\d+-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    for (const s of r.sent) {
      expect(s.headers.get('cache-control')).toBe('no-cache, no-store');
      expect(s.headers.get('authorization')).toBe(`Bearer ${'T'.repeat(43)}`);
      expect(s.cache).toBe('no-store');
    }
    expect(r.progress.map((p) => p.fields.join('/'))).toEqual(['battery', 'memory', 'connection/download/upload', 'latency', 'read/write']);
  });

  it.each([
    {
      name: 'a silent first lan route is left after 850 ms, the public one probed with 650 ms, the second lan never',
      script: { routes: [LAN, LAN2, PUBLIC], probes: { 'http://10.0.0.1:1': 'hang' as const } },
      probes: [['http://10.0.0.1:1', 0], ['http://203.0.113.1:3', 850]],
      error: null,
    },
    {
      name: 'a 404 probe moves to the next route at once',
      script: { routes: [LAN, RELAY], probes: { 'http://10.0.0.1:1': 404 } },
      probes: [['http://10.0.0.1:1', 0], ['https://relay.example', 0]],
      error: null,
    },
    {
      name: 'three silent routes give up after about 2150 ms',
      script: { routes: [LAN, PUBLIC, RELAY], probes: { 'http://10.0.0.1:1': 'hang' as const, 'http://203.0.113.1:3': 'hang' as const, 'https://relay.example': 'hang' as const } },
      probes: [['http://10.0.0.1:1', 0], ['http://203.0.113.1:3', 850], ['https://relay.example', 1500]],
      error: 'The Dovrin did not respond before the telemetry deadline.',
      at: 2150,
    },
    {
      name: 'no route of a usable kind: nothing is sent',
      script: { routes: [route('bluetooth', 'x', 1)] },
      probes: [],
      error: 'The Dovrin has no reachable route.',
    },
  ] as Array<{ name: string; script: Script; probes: Array<[string, number]>; error: string | null; at?: number }>)('route choice: $name', async ({ script, probes, error, at }) => {
    const r = await run(script);
    expect(probesOf(r.timeline)).toEqual(probes);
    expect(r.error).toBe(error);
    if (at !== undefined) expect(r.at).toBe(at);
  });

  const failed = (text: string) => `Some Dovrin diagnostics could not be refreshed. ${text}`;
  const INVALID = 'Dovrin returned invalid telemetry.';
  it.each([
    { name: 'a disk read of 0', steps: { disk: { ...GOOD.disk, diskReadBps: 0 } }, error: failed(`read/write: ${INVALID}`) },
    { name: 'a battery of 101', steps: { battery: { ...GOOD.battery, batteryPercent: 101 } }, error: failed(`battery: ${INVALID}`) },
    { name: 'a battery answer without charging', steps: { battery: { batteryPercent: 5, completedAt: 1 } }, error: failed(`battery: ${INVALID}`) },
    { name: 'a battery of null and charging null', steps: { battery: { batteryPercent: null, charging: null, completedAt: 1 } }, error: null },
    { name: 'a network type in another case', steps: { network: { ...GOOD.network, networkType: 'Wifi' } }, error: failed(`connection/download/upload: ${INVALID}`) },
    { name: 'an absent upload rate', steps: { network: { networkDownBps: 1, networkMetered: true, networkType: 'wifi', completedAt: 1 } }, error: failed(`connection/download/upload: ${INVALID}`) },
    { name: 'a completion at 0', steps: { latency: { coordinatorLatencyMs: 1, completedAt: 0 } }, error: failed(`latency: ${INVALID}`) },
    { name: 'a figure sent as text', steps: { memory: { ...GOOD.memory, memoryTotalBytes: '2' } }, error: failed(`memory: ${INVALID}`) },
    { name: 'a fraction', steps: { latency: { coordinatorLatencyMs: 1.5, completedAt: 3 } }, error: failed(`latency: ${INVALID}`) },
    { name: 'an integer beyond 2^53 − 1', steps: { disk: { ...GOOD.disk, diskWriteBps: 2 ** 53 } }, error: failed(`read/write: ${INVALID}`) },
    { name: 'an answer that is a list', steps: { memory: { status: 200, body: '[1]' } }, error: failed(`memory: ${INVALID}`) },
    { name: '503 with an error text', steps: { memory: { status: 503, error: 'Host is busy.' } }, error: failed('memory: Host is busy.') },
    { name: '503 without JSON', steps: { memory: { status: 503, body: 'Service Unavailable' } }, error: failed('memory: Dovrin request failed (503).') },
    { name: '500 with a blank error text', steps: { disk: { status: 500, error: '' } }, error: failed('read/write: Dovrin request failed (500).') },
    { name: 'a network failure', steps: { battery: 'network' as const }, error: failed('battery: Failed to fetch') },
  ] as Array<{ name: string; steps: Script['steps']; error: string | null }>)('answers: $name', async ({ steps, error }) => {
    const r = await run({ steps });
    expect(r.error).toBe(error);
  });

  it('a latency answer after five seconds fails at 4900 ms; the others already reported', async () => {
    const r = await run({ delays: { latency: 5_500 } });
    expect(r.error).toBe('Some Dovrin diagnostics could not be refreshed. latency: Timed out after five seconds.');
    expect(r.at).toBe(4_900);
    expect(r.progress.at(-1)).toEqual({ error: 'Timed out after five seconds.', fields: ['latency'] });
    expect(r.progress.filter((p) => 'metrics' in p)).toHaveLength(4);
  });

  it('lists failures in the order they happened, not the table order', async () => {
    const r = await run({
      steps: { battery: { status: 502, error: 'Battery service stopped.' }, disk: { status: 500, body: '' } },
      delays: { battery: 300, disk: 100 },
    });
    expect(r.error).toBe(failed('read/write: Dovrin request failed (500). · battery: Battery service stopped.'));
  });
});

describe('requestQuickTest of the gateways', () => {
  const figures = { ...GOOD.battery, ...GOOD.memory, ...GOOD.network, ...GOOD.latency, ...GOOD.disk, completedAt: 15 };

  function nodeAnswers() {
    return stubNodeFetch(async (request) => {
      if (request.path.startsWith('/v1/status')) return 200;
      const name = request.path.split('?')[0]!.split('/').pop()!;
      return new Response(JSON.stringify(GOOD[name]), { status: 200 });
    });
  }

  it('browser: PATCH of the figures to the node\'s test path, the stored record answered as it came', async () => {
    vi.useRealTimers();
    nodeAnswers();
    const calls: Array<{ url: string; init: unknown }> = [];
    const gateway = new BrowserDovrinGateway(async <T>(url: string, init: unknown) => {
      calls.push({ url, init });
      if (url.endsWith('/access')) return accessRecord([LAN]) as T;
      return { stored: true } as T;
    });
    await expect(gateway.requestQuickTest('a/b')).resolves.toEqual({ stored: true });
    const sent = calls[1]!.init as { method: string; headers: unknown; body: string };
    expect([calls[1]!.url, sent.method, sent.headers]).toEqual(['/api/nodes/a%2Fb/test', 'PATCH', { 'content-type': 'application/json' }]);
    expect(JSON.parse(sent.body)).toEqual(figures);
  });

  it('desktop: the figures go to the completing command; a failed run delivers nothing', async () => {
    vi.useRealTimers();
    nodeAnswers();
    const invoke = vi.fn(async (name: string) => (name === 'dovrin_access' ? accessRecord([LAN]) : { stored: true }));
    const gateway = new DesktopDovrinGateway(invoke as never);
    await gateway.requestQuickTest('n1');
    expect(invoke).toHaveBeenLastCalledWith('dovrin_complete_quick_test', { nodeId: 'n1', result: figures });
    invoke.mockClear();
    stubNodeFetch(async () => 503);
    await expect(gateway.requestQuickTest('n1')).rejects.toThrow('The Dovrin did not respond before the telemetry deadline.');
    expect(invoke.mock.calls.map((c) => c[0])).toEqual([]);
  });
});
