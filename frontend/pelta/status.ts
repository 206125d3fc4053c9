import type { MessageStatus } from './types.ts';

const RANK: Record<MessageStatus, number> = { failed: 0, sending: 1, queued: 2, delivered: 3, read: 4 };

export function statusRank(status: MessageStatus): number {
  return RANK[status];
}

export function isStatus(value: unknown): value is MessageStatus {
  return typeof value === 'string' && Object.hasOwn(RANK, value);
}

/** A status only ever moves up: the higher of the two wins. */
export function mergeStatus(a: MessageStatus, b: MessageStatus): MessageStatus {
  return RANK[b] > RANK[a] ? b : a;
}
