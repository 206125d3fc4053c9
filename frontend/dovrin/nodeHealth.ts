// Health scores of a node's telemetry, their grades and the tint the page gives them.
import type { TelemetryField } from './DovrinState.ts';
import type { NodeRecord } from './records.ts';
import { is_batteryless_linux_host } from './nodeFigures.ts';

const clamp = (value: number) => Math.min(1, Math.max(0, value));

/** Logarithmic position of `value` between `low` and `high`, none without a value. */
function log_score(value: number | null, low: number, high: number): number | null {
  if (value === null) return null;
  return clamp((Math.log(Math.max(1, value)) - Math.log(low)) / (Math.log(high) - Math.log(low)));
}

// Types outside this table score as "other": a host newer than the page still gets a tint.
const CONNECTION_SCORES: Record<string, number> = { cellular: 0.48, ethernet: 1, offline: 0, other: 0.42, wifi: 0.9 };

export function health_score(node: NodeRecord, field: TelemetryField): number | null {
  if (!node.online) return 0;
  const m = node.metrics;
  switch (field) {
    case 'battery':
      if (m.batteryPercent === null) return null;
      return clamp(clamp((m.batteryPercent - 8) / 70) + (m.charging ? 0.2 : 0));
    case 'memory':
      if (m.memoryAvailableBytes === null || m.memoryTotalBytes === null) return null;
      return clamp((m.memoryAvailableBytes / Math.max(1, m.memoryTotalBytes) - 0.04) / 0.36);
    case 'connection': {
      const base = m.networkType === null ? 0 : (CONNECTION_SCORES[m.networkType] ?? CONNECTION_SCORES.other!);
      return clamp(base - (m.networkMetered ? 0.25 : 0));
    }
    case 'latency': {
      const score = log_score(m.coordinatorLatencyMs, 18, 650);
      return score === null ? null : 1 - score;
    }
    case 'download':
      return log_score(m.networkDownBps, 500_000, 120_000_000);
    case 'upload':
      return log_score(m.networkUpBps, 250_000, 60_000_000);
    case 'read':
      return log_score(m.diskReadBps, 8_000_000, 500_000_000);
    case 'write':
      return log_score(m.diskWriteBps, 4_000_000, 250_000_000);
  }
}

export function grade(score: number | null): string {
  if (score === null) return 'Waiting for data';
  if (score >= 0.85) return 'Excellent';
  if (score >= 0.65) return 'Good';
  if (score >= 0.45) return 'Fair';
  if (score >= 0.25) return 'Weak';
  return 'Poor';
}

export function field_grade(node: NodeRecord, field: TelemetryField): string {
  if (field === 'battery' && is_batteryless_linux_host(node)) return 'Not applicable';
  return grade(health_score(node, field));
}

const HUE_STOPS: ReadonlyArray<readonly [number, number]> = [
  [0, 342],
  [0.14, 8],
  [0.36, 46],
  [0.58, 76],
  [1, 145],
];

/** Red through amber to green; the first span wraps from magenta past 360 to red. */
export function health_hue(score: number): number {
  const s = clamp(score);
  let index = HUE_STOPS.findIndex(([at], i) => i > 0 && at >= s);
  if (index < 0) index = HUE_STOPS.length - 1;
  const [fromScore, fromHue] = HUE_STOPS[index - 1]!;
  const [toScore, rawToHue] = HUE_STOPS[index]!;
  const toHue = fromHue > 300 && rawToHue < 30 ? rawToHue + 360 : rawToHue;
  const hue = fromHue + ((toHue - fromHue) * (s - fromScore)) / (toScore - fromScore);
  return Math.round(hue) % 360;
}

/** The four style properties of a telemetry card. */
export function health_tint(score: number | null): Record<string, string> {
  if (score === null) {
    return {
      '--health-bg': 'var(--sui-bg)',
      '--health-border': 'transparent',
      '--health-accent': 'var(--sui-text-light)',
      '--health-icon': 'var(--sui-bg)',
    };
  }
  const hue = health_hue(score);
  return {
    '--health-bg': `color-mix(in srgb, hsl(${hue} 52% 62%) 9%, var(--sui-bg))`,
    '--health-border': 'transparent',
    '--health-accent': `hsl(${hue} 43% 42%)`,
    '--health-icon': `color-mix(in srgb, hsl(${hue} 52% 62%) 14%, var(--sui-bg))`,
  };
}

export function storage_score(node: NodeRecord): number {
  return 1 - clamp(node.usedBytes / Math.max(1, node.quotaBytes));
}

export function style_text(properties: Record<string, string>): string {
  return Object.entries(properties)
    .map(([name, value]) => `${name}: ${value}`)
    .join('; ');
}
