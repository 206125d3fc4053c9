// Where messages wait: the user's storage nodes as the messaging views read them, the
// selected route and whether sending can use it.
import { asRecord } from '../lib/looseRecord.ts';
import type { PublicStorageStatus } from './nodeAccess.ts';

export const PUBLIC_ROUTE = 'public';
export const DEFAULT_PUBLIC_LIMIT = 1_073_741_824;
export const DEFAULT_PRIVATE_QUOTA = 1_048_576;
export const MEGABYTE = 1_048_576;

export interface RouteNode {
  id: string;
  deviceName: string;
  online: boolean;
  allowUploads: boolean;
  privateQuotaBytes: number;
  privateUsedBytes: number;
}


function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}

/** The engine keeps the node list as it came; anything without an identifier is skipped. */
export function routeNodes(nodes: readonly unknown[]): RouteNode[] {
  const out: RouteNode[] = [];
  for (const raw of nodes) {
    const node = asRecord(raw);
    if (!node || typeof node.id !== 'string') continue;
    const privateSpace = asRecord(asRecord(node.spaces)?.private);
    out.push({
      id: node.id,
      deviceName: typeof node.deviceName === 'string' ? node.deviceName : node.id,
      online: node.online === true,
      allowUploads: asRecord(node.policy)?.allowUploads === true,
      privateQuotaBytes: count(privateSpace?.quotaBytes),
      privateUsedBytes: count(privateSpace?.usedBytes),
    });
  }
  return out;
}

export function selectedStorageName(selectedNodeId: string, nodes: readonly RouteNode[]): string {
  if (selectedNodeId === PUBLIC_ROUTE) return 'Public Dovrin';
  return nodes.find((n) => n.id === selectedNodeId)?.deviceName ?? 'Dovrin unavailable';
}

export function destinationUsable(id: string, nodes: readonly RouteNode[], publicStorage: PublicStorageStatus | null): boolean {
  if (id === PUBLIC_ROUTE) return (publicStorage?.nodeCandidates.length ?? 0) > 0;
  const node = nodes.find((n) => n.id === id);
  return !!node && node.online && node.allowUploads;
}

export function canSend(routeAvailable: boolean, draft: string, fileCount: number): boolean {
  return routeAvailable && (draft.trim() !== '' || fileCount > 0);
}

export interface Destination {
  id: string;
  name: string;
  detail: string;
  usable: boolean;
}

/** The public reserve first, then every node with private room. */
export function destinations(nodes: readonly RouteNode[], publicStorage: PublicStorageStatus | null): Destination[] {
  return [
    { id: PUBLIC_ROUTE, name: 'Public Dovrin', detail: 'Shared 1 GB reserve', usable: destinationUsable(PUBLIC_ROUTE, nodes, publicStorage) },
    ...nodes
      .filter((n) => n.privateQuotaBytes > 0)
      .map((n) => ({
        id: n.id,
        name: n.deviceName,
        detail: n.online ? 'Private Dovrin' : 'Offline',
        usable: destinationUsable(n.id, nodes, publicStorage),
      })),
  ];
}

export interface Meter {
  capacity: number;
  used: number;
  percent: number;
  colour: string;
}

export function meterFor(id: string, nodes: readonly RouteNode[], publicStorage: PublicStorageStatus | null): Meter {
  let capacity: number;
  let used: number;
  if (id === PUBLIC_ROUTE) {
    capacity = publicStorage && publicStorage.limitBytes > 0 ? publicStorage.limitBytes : DEFAULT_PUBLIC_LIMIT;
    used = (publicStorage?.usedBytes ?? 0) + (publicStorage?.reservedBytes ?? 0);
  } else {
    const node = nodes.find((n) => n.id === id);
    capacity = node && node.privateQuotaBytes > 0 ? node.privateQuotaBytes : DEFAULT_PRIVATE_QUOTA;
    used = node?.privateUsedBytes ?? 0;
  }
  const percent = fillPercent(used, capacity);
  return { capacity, used, percent, colour: fillColour(percent) };
}

export function fillPercent(used: number, capacity: number): number {
  if (!(capacity > 0)) return 0;
  return Math.min(100, Math.max(0, (used / capacity) * 100));
}

export function fillColour(percent: number): string {
  const hue = 122 - 1.22 * Math.min(100, Math.max(0, percent));
  return `hsl(${Math.round(hue * 100) / 100} 58% 42%)`;
}

export interface WindowSlider {
  min: number;
  max: number;
  start: number;
}

/** The transit window in whole megabytes, from 1 to the capacity. */
export function windowSlider(capacityBytes: number, stackLimitBytes: number): WindowSlider {
  const max = Math.max(1, Math.floor(capacityBytes / MEGABYTE));
  const start = Math.min(max, Math.max(1, Math.round(stackLimitBytes / MEGABYTE)));
  return { min: 1, max, start };
}

/** The bytes a save would drop from the oldest cloud copies, or null when all fit. */
export function removalBytes(stackUsedBytes: number, windowBytes: number): number | null {
  return stackUsedBytes > windowBytes ? stackUsedBytes - windowBytes : null;
}

export function removalWarning(stackUsedBytes: number, windowBytes: number, size: (n: number) => string): string | null {
  const bytes = removalBytes(stackUsedBytes, windowBytes);
  return bytes === null ? null : `Saving will remove approximately ${size(bytes)} of the oldest cloud messages.`;
}
