// Which of the user's nodes can take another node's content, and how a move's progress reads.
import { byteSize } from '../lib/byteSize.ts';
import type { MoveProgress } from './storageMove.ts';
import type { NodeRecord, StorageSpace } from './records.ts';

/** Hosts from 0.2.6 on take part in moves; "0.2.6-beta" and "0.2.6+build" count, "0.2" does not. */
export function supports_storage_move(node: Pick<NodeRecord, 'metrics'>): boolean {
  const match = /^(\d+)\.(\d+)\.(\d+)(?:[-+.]|$)/.exec(node.metrics.appVersion ?? '');
  if (!match) return false;
  const [major, minor, patch] = [Number(match[1]), Number(match[2]), Number(match[3])];
  return major > 0 || minor > 2 || (minor === 2 && patch >= 6);
}

/** An over-full space has no room, not negative room. */
export function free_space_bytes(node: Pick<NodeRecord, 'spaces'>, space: StorageSpace): number {
  const { quotaBytes, usedBytes } = node.spaces[space];
  return Math.max(0, quotaBytes - usedBytes);
}

/** The source's content of each space fits the target's free room in the same space. */
export function content_fits(source: NodeRecord, target: NodeRecord): boolean {
  return (
    source.spaces.private.usedBytes <= free_space_bytes(target, 'private') &&
    source.spaces.public.usedBytes <= free_space_bytes(target, 'public')
  );
}

export function move_target_status(source: NodeRecord, node: NodeRecord): string {
  if (!source.online) return 'Source offline';
  if (!node.online) return 'Offline';
  if (!supports_storage_move(source) || !supports_storage_move(node)) return 'Update Dovrin to 0.2.6+';
  if (!source.policy.allowDownloads) return 'Downloads disabled on source';
  if (!node.policy.allowUploads) return 'Uploads disabled';
  if (!content_fits(source, node)) return 'Not enough space';
  return 'Available';
}

export function is_move_target_eligible(source: NodeRecord, node: NodeRecord): boolean {
  return node.id !== source.id && move_target_status(source, node) === 'Available';
}

/** A size below nothing (a node's figure gone wrong) reads as none. */
export function format_byte_size(bytes: number): string {
  return byteSize(Math.max(0, bytes));
}

export function move_progress_percent(progress: MoveProgress | undefined): number {
  if (!progress) return 0;
  if (progress.totalBytes <= 0) return progress.phase === 'copying' ? 0 : 100;
  const percent = Math.floor((progress.completedBytes / progress.totalBytes) * 100 + 0.5);
  return Math.min(100, Math.max(0, percent));
}

export function move_phase_text(progress: MoveProgress | undefined): string {
  if (!progress) return 'Preparing transfer…';
  if (progress.phase === 'committing') return 'Updating storage routes…';
  if (progress.phase === 'removing') return 'Removing source copies…';
  if (progress.currentItem >= progress.totalItems) return 'Content copied';
  if (progress.totalItems > 0) return `Copying item ${progress.currentItem + 1} of ${progress.totalItems}…`;
  return 'Preparing content transfer…';
}

export function move_bytes_text(progress: MoveProgress | undefined): string {
  if (!progress || progress.totalBytes <= 0) return 'Preparing content transfer…';
  return `${format_byte_size(progress.completedBytes)} of ${format_byte_size(progress.totalBytes)} copied`;
}
