// The split of one node's limit between its private and its public space.
import type { NodeRecord } from './records.ts';

export type SpaceMode = 'Private' | 'Public + Private' | 'Public';

export function space_mode(node: NodeRecord, publicQuota: number = node.spaces.public.quotaBytes): SpaceMode {
  if (publicQuota <= 0) return 'Private';
  if (publicQuota >= node.quotaBytes) return 'Public';
  return 'Public + Private';
}

/** Whole bytes within the node's limit, whatever a slider or a sum produced. */
export function clamp_public_quota(node: NodeRecord, value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(node.quotaBytes, Math.max(0, Math.floor(value)));
}

/**
 * "Public + Private": room for what the public space holds (at least half the limit),
 * never taking space the private content already uses.
 */
export function mixed_public_quota(node: NodeRecord): number {
  const wanted = Math.max(node.spaces.public.usedBytes, node.quotaBytes / 2);
  return clamp_public_quota(node, Math.min(node.quotaBytes - node.spaces.private.usedBytes, wanted));
}

/** Hosts from 0.1 on keep the two spaces apart. */
export function supports_separate_spaces(node: NodeRecord): boolean {
  const match = /^(\d+)\.(\d+)(?:\.|$)/.exec(node.metrics.appVersion ?? '');
  if (!match) return false;
  return Number(match[1]) > 0 || Number(match[2]) >= 1;
}

export function split_note(node: NodeRecord, publicQuota: number): string {
  if (!supports_separate_spaces(node)) return 'Install Dovrin 0.1.0 or newer on this host to enable separate spaces.';
  if (publicQuota === node.quotaBytes && node.spaces.private.usedBytes > 0) {
    return 'Private content will be moved into Public and become publicly writable under its author permissions.';
  }
  if (publicQuota === 0 && node.spaces.public.usedBytes > 0) {
    return 'Public content will be moved into Private; future writes will become owner-only.';
  }
  return 'Both spaces use separate directories, quotas and write permissions.';
}

/** Percent of an allocation filled; an empty allocation holding anything counts as full. */
export function filled_percent(used: number, allocation: number): number {
  if (allocation <= 0) return used > 0 ? 100 : 0;
  return Math.min(100, Math.max(0, (used / allocation) * 100));
}
