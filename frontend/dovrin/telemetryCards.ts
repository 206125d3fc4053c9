// The eight telemetry cards of a node: icon, label, value text, grade and tint.
import { TELEMETRY_FIELDS, type TelemetryField, type TelemetryTest } from './DovrinState.ts';
import { format_bytes, is_linux_host } from './nodeFigures.ts';
import { field_grade, health_score, health_tint } from './nodeHealth.ts';
import type { NodeRecord } from './records.ts';

export interface TelemetryCard {
  field: TelemetryField;
  icon: string;
  label: string;
  value: string;
  grade: string;
  tint: Record<string, string>;
  state: 'loading' | 'ready' | 'error' | null;
}

const FACES: Record<TelemetryField, { icon: string; label: string }> = {
  battery: { icon: '↯', label: 'Battery' },
  memory: { icon: 'M', label: 'Memory' },
  connection: { icon: '⌁', label: 'Connection' },
  latency: { icon: '◷', label: 'Latency' },
  download: { icon: '⇣', label: 'Link download' },
  upload: { icon: '⇡', label: 'Link upload' },
  read: { icon: '↓', label: 'Disk read' },
  write: { icon: '↑', label: 'Disk write' },
};

function value_text(node: NodeRecord, field: TelemetryField): string {
  const m = node.metrics;
  const waiting = is_linux_host(node) ? 'Awaiting telemetry' : 'Waiting for host';
  const rate = (value: number | null, none: string) => (value === null ? none : format_bytes(value, true));
  switch (field) {
    case 'battery':
      if (m.batteryPercent === null) return is_linux_host(node) ? 'Not available on Linux' : 'Waiting for host';
      return `${m.batteryPercent}%${m.charging ? ' · charging' : ''}`;
    case 'memory':
      if (m.memoryAvailableBytes === null || m.memoryTotalBytes === null) return waiting;
      return `${format_bytes(m.memoryAvailableBytes)} free of ${format_bytes(m.memoryTotalBytes)}`;
    case 'connection': {
      if (m.networkType === null) return waiting;
      const type = m.networkType === 'wifi' ? 'Wi-Fi' : m.networkType.charAt(0).toUpperCase() + m.networkType.slice(1);
      return `${type}${m.networkMetered ? ' · metered' : ''}`;
    }
    case 'latency':
      return m.coordinatorLatencyMs === null ? waiting : `${m.coordinatorLatencyMs} ms to coordinator`;
    case 'download':
      return rate(m.networkDownBps, waiting);
    case 'upload':
      return rate(m.networkUpBps, waiting);
    case 'read':
      return rate(m.diskReadBps, 'Run quick test');
    case 'write':
      return rate(m.diskWriteBps, 'Run quick test');
  }
}

export function telemetry_cards(node: NodeRecord, test: TelemetryTest | null): TelemetryCard[] {
  return TELEMETRY_FIELDS.map((field) => {
    const score = health_score(node, field);
    return {
      field,
      ...FACES[field],
      value: value_text(node, field),
      grade: field_grade(node, field),
      tint: health_tint(field === 'battery' && field_grade(node, field) === 'Not applicable' ? null : score),
      state: test && test.nodeId === node.id ? test.fields[field] : null,
    };
  });
}
