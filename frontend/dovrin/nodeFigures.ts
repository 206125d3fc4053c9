// How the node page writes sizes, rates, shares and times.
import { byteSize } from '../lib/byteSize.ts';
import type { NodeRecord } from './records.ts';

export const WAITING_FOR_HOST = 'Waiting for host';

export function format_bytes(value: number | null, rate = false): string {
  if (value === null) return WAITING_FOR_HOST;
  return `${byteSize(value)}${rate ? '/s' : ''}`;
}

/** `used` in percent of `total`, held within 0..100. */
export function percent_used(used: number, total: number): number {
  return Math.min(100, Math.max(0, (used / Math.max(1, total)) * 100));
}

/** Relative time of a Unix-seconds time against `nowMs`. */
export function relative_time(seconds: number, nowMs: number = Date.now()): string {
  const t = Math.max(0, Math.floor(nowMs / 1000 - seconds));
  if (t < 45) return 'Just now';
  if (t < 3600) return `${Math.floor(t / 60)}m ago`;
  if (t < 86_400) return `${Math.floor(t / 3600)}h ago`;
  return `${Math.floor(t / 86_400)}d ago`;
}

/** A host that reports a version but no Android level runs the Linux host. */
export function is_linux_host(node: NodeRecord): boolean {
  return node.metrics.androidSdk === null && node.metrics.appVersion !== null;
}

export function is_batteryless_linux_host(node: NodeRecord): boolean {
  return is_linux_host(node) && node.metrics.batteryPercent === null && node.metrics.charging === null;
}

/**
 * Free room inside the node's limit. An over-full node (a lowered limit, a quota the host
 * enforced late) has none, never a negative amount.
 */
export function free_bytes(node: NodeRecord): number {
  return Math.max(0, node.quotaBytes - node.usedBytes);
}

export function host_version_text(node: NodeRecord): string {
  const version = node.metrics.appVersion;
  if (version === null) return 'Legacy host';
  return is_linux_host(node) ? `Linux Dovrin ${version}` : `Dovrin ${version}`;
}

export function host_platform_text(node: NodeRecord): string {
  if (is_linux_host(node)) return 'Linux host · server telemetry';
  if (node.metrics.androidSdk !== null) return `Android API ${node.metrics.androidSdk}`;
  return 'Basic telemetry';
}

/** "{free} remains inside …", with the device's own free space before the first full stop. */
export function storage_note(node: NodeRecord): string {
  const device =
    node.metrics.storageAvailableBytes === null ? '' : ` · ${format_bytes(node.metrics.storageAvailableBytes)} free on device`;
  return `${format_bytes(free_bytes(node))} remains inside the selected limit${device}. Partial uploads idle for 24 hours are removed automatically.`;
}
