// What a node host answers to the quick test's five measurements. A test changes a host's
// figures through `host.diagnostics`; refusals, delays and silence come from the hosts'
// faults like every other node request.

export type DiagnosticGroup = 'battery' | 'memory' | 'network' | 'latency' | 'disk';

export type DiagnosticFigures = Record<DiagnosticGroup, Record<string, unknown>>;

const GiB = 1024 ** 3;

export function defaultDiagnostics(): DiagnosticFigures {
  return {
    battery: { batteryPercent: 76, charging: false },
    memory: { memoryAvailableBytes: 3 * GiB, memoryTotalBytes: 8 * GiB, storageAvailableBytes: 48 * GiB },
    network: { networkDownBps: 54_000_000, networkMetered: false, networkType: 'wifi', networkUpBps: 12_000_000 },
    latency: { coordinatorLatencyMs: 42 },
    disk: { diskReadBps: 180_000_000, diskWriteBps: 95_000_000 },
  };
}

const GROUPS: ReadonlySet<string> = new Set(['battery', 'memory', 'network', 'latency', 'disk']);

/** The answer to POST /v1/diagnostics/{group}, or undefined for a path that is none of them. */
export function diagnosticAnswer(figures: DiagnosticFigures, path: string): Record<string, unknown> | undefined {
  const match = /^\/v1\/diagnostics\/([a-z]+)$/.exec(path);
  if (!match || !GROUPS.has(match[1]!)) return undefined;
  // Seconds since the epoch, as a host reports when it finished measuring.
  return { ...figures[match[1] as DiagnosticGroup], completedAt: Math.floor(Date.now() / 1000) };
}
