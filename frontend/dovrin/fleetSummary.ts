// The four figures above the node list.
import { format_bytes, percent_used } from './nodeFigures.ts';
import type { NodeRecord } from './records.ts';
import { space_mode } from './spaceSplit.ts';

export interface FleetSummary {
  count: number;
  online: number;
  allocated: string;
  stored: string;
  storedPercent: string;
  mode: string;
  modeNote: string;
}

export function fleet_summary(nodes: readonly NodeRecord[]): FleetSummary {
  const allocated = nodes.reduce((sum, node) => sum + node.quotaBytes, 0);
  const stored = nodes.reduce((sum, node) => sum + node.usedBytes, 0);
  const modes = new Set(nodes.map((node) => space_mode(node)));
  return {
    count: nodes.length,
    online: nodes.filter((node) => node.online).length,
    allocated: format_bytes(allocated),
    stored: format_bytes(stored),
    storedPercent: `${percent_used(stored, allocated).toFixed(1)}% of allocation`,
    mode: modes.size === 1 ? [...modes][0]! : 'Mixed modes',
    modeNote: nodes.length === 1 ? 'current node mode' : 'across your devices',
  };
}
