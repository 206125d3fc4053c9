// The figures of the capacity section, worked out from the plan ceilings and the live usage.
import { bytes, clockTime, compact, percentOf, plainNumber, relativeTime } from './formats.ts';
import type { AdminCapacity, CloudflareUsage } from './types.ts';

/** Shown while no usage report has arrived: every figure 0. */
export const PLACEHOLDER_USAGE: CloudflareUsage = Object.freeze({
  d1: {
    databaseCount: 0,
    queryLatencyP90Ms: 0,
    readQueriesToday: 0,
    responseBytesToday: 0,
    rowsReadToday: 0,
    rowsWrittenToday: 0,
    storageBytes: 0,
    writeQueriesToday: 0,
  },
  periods: { dailyResetAt: 0, monthlyStartedAt: 0 },
  r2: {
    bucketCount: 0,
    classAOperationsThisMonth: 0,
    classBOperationsThisMonth: 0,
    objectCount: 0,
    storageBytes: 0,
    unclassifiedOperationsThisMonth: 0,
  },
  sampledAt: 0,
  turn: { averageConcurrentConnections: 0, egressBytesThisMonth: 0, ingressBytesThisMonth: 0 },
  worker: { cpuTimeP50Ms: 0, cpuTimeP99Ms: 0, errorsToday: 0, requestsToday: 0, subrequestsToday: 0 },
});

export interface Meter {
  label: string;
  used: string;
  limit: string;
  percent: number;
}

/** A figure with its caption beneath or beside it. */
export interface Fact {
  value: string;
  label: string;
}

export interface CapacityFigures {
  ring: { percentText: string; degrees: number; used: string; limit: string; resetsAt: string };
  sampled: string;
  workers: { meters: Meter[]; totals: string[]; cpu: Fact[]; limits: string[] };
  database: { meters: Meter[]; totals: string[] };
  objectStorage: { meters: Meter[]; totals: string[] };
  turn: { meter: Meter; facts: Fact[]; notes: string[] };
  ceilings: Fact[];
}

export interface FigureOptions {
  nowMs?: number;
  locale?: string;
  timeZone?: string;
}

function samplingText(usage: CloudflareUsage | null, nowMs?: number): string {
  return `Sampled ${relativeTime((usage ?? PLACEHOLDER_USAGE).sampledAt, nowMs)} · refreshes at most once per minute`;
}

function meter(label: string, used: number, limit: number, format: (n: number) => string): Meter {
  return { label, used: format(used), limit: format(limit), percent: percentOf(used, limit) };
}

export function capacityFigures(
  capacity: AdminCapacity,
  usage: CloudflareUsage | null,
  options: FigureOptions = {},
): CapacityFigures {
  const u = usage ?? PLACEHOLDER_USAGE;
  const c = capacity;
  const { locale, timeZone } = options;
  const cmp = (n: number) => compact(n, locale);
  const num = (n: number) => plainNumber(n, locale);
  const requestsPercent = percentOf(u.worker.requestsToday, c.worker.requestsDaily);
  const egress = meter('Billable egress', u.turn.egressBytesThisMonth, c.turn.egressBytesMonthly, bytes);

  return {
    ring: {
      percentText: `${requestsPercent.toFixed(1)}%`,
      degrees: requestsPercent * 3.6,
      used: cmp(u.worker.requestsToday),
      limit: `of ${cmp(c.worker.requestsDaily)}`,
      resetsAt: `Daily account usage · resets ${clockTime(u.periods.dailyResetAt, locale, timeZone)}`,
    },
    sampled: samplingText(usage, options.nowMs),
    workers: {
      meters: [meter('Requests', u.worker.requestsToday, c.worker.requestsDaily, cmp)],
      totals: [`${cmp(u.worker.errorsToday)} errors`, `${cmp(u.worker.subrequestsToday)} subrequests`],
      cpu: [
        { value: `${num(u.worker.cpuTimeP50Ms)} ms`, label: 'CPU p50' },
        { value: `${num(u.worker.cpuTimeP99Ms)} ms`, label: 'CPU p99' },
      ],
      limits: [
        `${c.worker.cpuMsPerRequest} ms CPU/request`,
        `${bytes(c.worker.memoryBytes)} memory`,
        `${c.worker.subrequestsPerRequest} subrequests/request`,
      ],
    },
    database: {
      meters: [
        meter('Rows read', u.d1.rowsReadToday, c.d1.rowsReadDaily, cmp),
        meter('Rows written', u.d1.rowsWrittenToday, c.d1.rowsWrittenDaily, cmp),
        meter('Account storage', u.d1.storageBytes, c.d1.accountStorageBytes, bytes),
      ],
      totals: [
        `${u.d1.readQueriesToday} read queries`,
        `${u.d1.writeQueriesToday} writes`,
        `${num(u.d1.queryLatencyP90Ms)} ms p90`,
      ],
    },
    objectStorage: {
      meters: [
        meter('Storage', u.r2.storageBytes, c.r2.storageBytesMonthly, bytes),
        meter('Class A operations', u.r2.classAOperationsThisMonth, c.r2.classAOperationsMonthly, cmp),
        meter('Class B operations', u.r2.classBOperationsThisMonth, c.r2.classBOperationsMonthly, cmp),
      ],
      totals: [`${u.r2.bucketCount} buckets`, `${cmp(u.r2.objectCount)} objects`, 'Free egress'],
    },
    turn: {
      meter: egress,
      facts: [
        { value: bytes(Math.max(0, c.turn.egressBytesMonthly - u.turn.egressBytesThisMonth)), label: 'free egress left' },
        { value: bytes(u.turn.ingressBytesThisMonth), label: 'free ingress' },
      ],
      notes: [
        `${egress.percent.toFixed(3)}% used`,
        `${num(u.turn.averageConcurrentConnections)} avg connections`,
        `$${c.turn.overageUsdPerGb.toFixed(2)}/GB after free tier`,
      ],
    },
    ceilings: [
      { value: String(c.worker.scripts), label: 'Worker scripts' },
      { value: String(c.worker.cronTriggers), label: 'Cron triggers' },
      { value: bytes(c.worker.workerBytes), label: 'Worker size' },
      { value: `${c.worker.startupMs} ms`, label: 'Startup time' },
      { value: String(c.d1.databases), label: 'D1 databases' },
      { value: `${c.d1.timeTravelDays} days`, label: 'Time Travel' },
    ],
  };
}

/**
 * Keeps the figures while the ceilings and the usage stay the same: a refreshed dashboard
 * whose plan did not change costs no number formatting. Only the relative sampling time
 * is written again.
 */
export class CapacityFiguresCache {
  #key = '';
  #figures: CapacityFigures | null = null;

  figures(capacity: AdminCapacity, usage: CloudflareUsage | null, options: FigureOptions = {}): CapacityFigures {
    const key = JSON.stringify([capacity, usage, options.locale ?? null, options.timeZone ?? null]);
    if (this.#figures && key === this.#key) {
      const sampled = samplingText(usage, options.nowMs);
      if (sampled !== this.#figures.sampled) this.#figures = { ...this.#figures, sampled };
      return this.#figures;
    }
    this.#key = key;
    this.#figures = capacityFigures(capacity, usage, options);
    return this.#figures;
  }
}
